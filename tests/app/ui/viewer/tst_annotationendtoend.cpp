/*
 * Runs annotations through the complete viewer: clicks create a shape, a menu action saves it, and
 * a second viewer loads it and must show and export the same values. Two further tests cover
 * rendering to a pixmap with an item that sticks out of the image, and passing a measure style on
 * to the grid and the annotation settings. Settings and the tool manager are shared across the
 * program, so they are put into a known state before each test and pointed at the tab in use
 * before drawing.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationlist.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "cgridlineitem.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "measurestyle.h"
#include "pictureviewer.h"
#include "uimanager.h"
#include "qtannotation.h"
#include "rectangleannotation.h"
#include "recordinguimanager.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::PictureViewer;

namespace {

// A shown tab with a grey 640 x 480 frame at 100 %, the program's current
// viewer (a viewer that becomes current later returns to the measure
// panel's tool).
void showFrame(PictureViewer &tab)
{
    tab.resize(900, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // The scene has the same size as the frame, and the zoom is set before any clicks so that
    // mapped positions fall on whole pixels.
    tab.SetSceneRect(QRectF(0, 0, 640, 480));
    tab.SetZoomMode(1);
    auto *frame = new KxData(640, 480, ORVIK::GENERAL::IMAGE_RGB24);
    // Filling each byte with the same value gives equal red, green and blue, hence grey.
    std::memset(frame->GetData(), 90, size_t(frame->m_len));
    tab.setData(frame, true);
    // Lets pending show, layout and data events run before the tab becomes current and a test maps
    // points in it.
    QCoreApplication::processEvents();
    // The program's current tab, as a click into it makes it: its first press
    // would otherwise make it current and re-arm the measure panel's tool.
    ORVIK::GLOBAL::UIManager::instance()->UpdateViewerActions(&tab);
}

// Finds the first top-level entry whose text matches exactly; submenus are not searched. The
// result is null when there is none, so callers check it before triggering.
QAction *menuAction(AnnotationManger *manager, const QString &text)
{
    for (QAction *action : manager->contextMenu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class TestAnnotationEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function. Without it the four decimals set by the style
    // test could reach other tests through the shared settings and change their expected texts.
    void init()
    {
        UiManagerRecord::instance().reset();
        resetAnnotationSettings();
        auto settings = SettingsManager::instance();
        settings->length_unit = 0;
        settings->scale = 1.0f;
        settings->keep_measure = true;
    }

    // Drawn with the real registry's tool by clicks on the view, saved by the
    // context menu, exported, and loaded into a second tab.
    void drawSaveExportAndLoad()
    {
        QTemporaryDir dir;
        PictureViewer tab;
        showFrame(tab);
        AnnotationManger *manager = tab.annotationManager();
        // The tool manager must point to this tab's manager before the tool is chosen, as the new
        // shape is expected in that manager's list.
        AnnotationToolManager::instance().setAnnotationManager(manager);
        tab.setAnnotationTool(ORVIK::MEASURE::SHAPE_RECTANGLE);
        QWidget *viewport = tab.view()->viewport();
        // The two clicks set opposite corners. mouseClick expects viewport coordinates, so the
        // scene points are mapped first.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                          tab.view()->mapFromScene(QPointF(100, 100)));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                          tab.view()->mapFromScene(QPointF(110, 120)));
        QCOMPARE(manager->getItems().size(), 1);
        QtAnnotation *item = manager->getItems().first();
        QCOMPARE(item->getAnnotation()->name(), QStringLiteral("Annotation 1"));
        QCOMPARE(item->getAnnotation()->getCoordinates(),
                 (std::vector<QPointF>{QPointF(100, 100), QPointF(110, 120)}));

        // The name is given without an extension to check that saving appends .json itself.
        const QString answer = dir.filePath(QStringLiteral("out"));
        {
            TvTest::ScriptedDialogs dialogs;
            // The answer has to be in place before the action is triggered, because the file
            // dialog is opened while trigger is still running.
            dialogs.answerFile(answer);
            QAction *save = menuAction(manager, QStringLiteral("Save"));
            QVERIFY(save);
            save->trigger();
            TV_VERIFY_DIALOGS(dialogs);
        }
        const QString written = answer + QStringLiteral(".json");
        QVERIFY(QFile::exists(written));
        QVERIFY(!manager->annotationList()->isModified());
        const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
        // Reading the file with jq is an extra check. Where it is not installed the test warns and
        // goes on, since the second viewer still reads the file.
        if (!jq.isEmpty()) {
            QProcess process;
            process.start(jq, {QStringLiteral("-c"), QStringLiteral(".Shapes[0].Coordinates"), written});
            QVERIFY(process.waitForFinished(30000));
            QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArray("[100,100,110,120]"));
        } else {
            qWarning("jq is not installed: the file's coordinates were not read by it");
        }
        // The rectangle is 10 wide and 20 high: 2 * (10 + 20) = 60.00 for the perimeter and 10 *
        // 20 = 200.00 for the area, followed by height and width.
        QCOMPARE(manager->exportMeasurements(),
                 QStringLiteral("Annotation 1,Rectangle,60.00,200.00,,,20.00,10.00,,,"));

        PictureViewer second;
        showFrame(second);
        {
            TvTest::ScriptedDialogs dialogs;
            // The path is passed in directly, so no file answer is scripted for loading.
            second.annotationManager()->onLoadButtonPressed(written);
            TV_VERIFY_DIALOGS(dialogs);
        }
        const QList<QtAnnotation *> loaded = second.annotationManager()->getItems();
        QCOMPARE(loaded.size(), 1);
        // The cast also proves that the loaded shape is a rectangle again and not merely some
        // annotation.
        auto *copy = qobject_cast<RectangleQtAnnotation *>(loaded.first());
        QVERIFY(copy);
        QCOMPARE(copy->getAnnotation()->name(), QStringLiteral("Annotation 1"));
        QCOMPARE(copy->composeLabel(), qobject_cast<RectangleQtAnnotation *>(item)->composeLabel());
        QCOMPARE(second.annotationManager()->exportMeasurements(), manager->exportMeasurements());
    }

    // The render draws a bar that sticks out inside the image, and puts it
    // and the line widths back afterwards.
    void renderStylesAndRestores()
    {
        PictureViewer tab;
        showFrame(tab);
        AnnotationManger *manager = tab.annotationManager();
        manager->onCreateScaleItem(100);
        QtAnnotation *bar = manager->getItems().first();
        const QRectF mapped = bar->mapRectToScene(bar->boundingRect());
        // Places the right edge of the bar 30 units beyond the image: with an edge at 200 the move
        // is 470 and the edge ends at 670. The bounding rectangle is used because the whole drawn
        // area has to fit, not only the end points.
        bar->moveBy(QPointF(640 + 30 - mapped.right(), 0));
        const std::vector<QPointF> before = bar->getAnnotation()->getCoordinates();
        const QPixmap image = tab.RenderToPixmap();
        QCOMPARE(image.size(), QSize(640, 480));
        // The shift used while rendering stays stored on the item, so it can be read after the
        // coordinates are back. About -30 is expected, with one unit of tolerance on each side.
        const QPointF offset = bar->data(AnnotationManger::kRenderOffsetKey).toPointF();
        QVERIFY2(offset.x() < -29 && offset.x() > -31, qPrintable(QString::number(offset.x())));
        QCOMPARE(bar->getAnnotation()->getCoordinates(), before);
        // Rendering may change the line width for the picture, so the width must be back at 3
        // afterwards.
        QCOMPARE(bar->lineWidth(), 3.0f);
    }

    void measureStyleReachesTheTab()
    {
        PictureViewer tab;
        MeasureStyle style;
        style.gridSize = 25;
        style.decimalDigits = 4;
        // One call has to reach two places: the grid item of this view, and the annotation
        // settings that are shared by the program. The tab need not be shown for this.
        tab.applyMeasureStyle(style);
        QCOMPARE(tab.view()->gridItem()->step(), 25);
        QCOMPARE(annotationSettings().decimals, 4);
    }
};

TV_TEST_MAIN(TestAnnotationEndToEnd)
#include "tst_annotationendtoend.moc"
