/*
 * Drives PictureViewer tabs with synthetic mouse and key events and checks the annotations that
 * come out, from live preview to saved file. Each test shows a tab with scene and viewport
 * coordinates aligned, hands its manager to the AnnotationToolManager singleton, picks a tool by
 * number and clicks points. Settings and tool manager are process-wide, so init() and cleanup()
 * put them back around every test. Finished label texts are read after render(), which runs the
 * items' paint code.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationservice.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "cgraphicstextitem.h"
#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "qgraphicstextitemwithbackground.h"
#include "qtannotation.h"
#include "scaleqtannotation.h"
#include "settingsmanager.h"
#include "viewermouse.h"
#include "threepointcdannotation.h"
#include "threepointcircleannotation.h"
#include "tpconcentriccircleannotation.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGraphicsScene>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::PictureViewer;

namespace {

using ViewerMouse::showOneToOne;

void send(PictureViewer &tab, QEvent::Type type, QPoint pos)
{
    // In a Qt mouse event, button is the one that caused it and buttons are those held afterwards.
    // A release therefore carries LeftButton and NoButton, and a move carries neither.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
                                         ? Qt::LeftButton
                                         : Qt::NoButton;
    QMouseEvent event(type, QPointF(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(tab.view()->viewport(), &event);
}

// The move comes first, so the viewer has seen the pointer at pos before the press arrives there.
void click(PictureViewer &tab, QPoint pos)
{
    send(tab, QEvent::MouseMove, pos);
    send(tab, QEvent::MouseButtonPress, pos);
    send(tab, QEvent::MouseButtonRelease, pos);
}

// As Qt delivers one.
void doubleClick(PictureViewer &tab, QPoint pos)
{
    // The sequence is press, release, double-click, release: the second press is replaced by the
    // double-click event, so the viewer also handles one ordinary click at pos.
    click(tab, pos);
    send(tab, QEvent::MouseButtonDblClick, pos);
    send(tab, QEvent::MouseButtonRelease, pos);
}

// Paints the scene at once into a throwaway image instead of waiting for a paint event. The pixels
// are not examined; the call matters for what painting does to the labels.
void render(PictureViewer &tab)
{
    QImage image(640, 480, QImage::Format_ARGB32);
    QPainter painter(&image);
    tab.view()->scene()->render(&painter, QRectF(0, 0, 640, 480), QRectF(0, 0, 640, 480));
}

// Returns the topmost such item, or nullptr when the scene holds none; the tests take its presence
// as the sign that a preview is showing.
QGraphicsTextItemWithBackground *liveLabel(PictureViewer &tab)
{
    for (QGraphicsItem *item : tab.view()->scene()->items())
        if (auto *label = dynamic_cast<QGraphicsTextItemWithBackground *>(item))
            return label;
    return nullptr;
}

// Each item's texts: its label, its radius labels, a bar's length.
QStringList labels(AnnotationManger *manager)
{
    QStringList texts;
    for (QtAnnotation *item : manager->getItems()) {
        if (auto *bar = qobject_cast<ScaleQtAnnotation *>(item)) {
            texts << bar->lengthText();
        } else if (auto *circles = qobject_cast<TpConcentricCircleQtAnnotation *>(item)) {
            QStringList radii;
            for (CGraphicsTextItem *label : circles->radiusLabels())
                radii << label->toPlainText();
            // Joining the radii keeps one string per item, so indexes in the result match those in
            // getItems().
            texts << radii.join(QLatin1Char('|'));
        } else {
            texts << item->labelText();
        }
    }
    return texts;
}

// Expected for the circle through (0, 0), (10, 0) and (0, 10). The right angle at (0, 0) makes the
// opposite side the diameter: sqrt(200) = 14.14, radius 7.07, perimeter 44.43, area 50 * pi =
// 157.08.
const char kCircleLabel[] = "Radius: 7.07  pixels\nDiameter: 14.14  pixels\nPerimeter: 44.43  pixels\n"
                            "Area: 157.08  pixels^2";

} // namespace

class TestViewerThreePointShapes : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        resetAnnotationSettings();
        auto settings = SettingsManager::instance();
        // Unit 0 with scale 1 makes the labels read in plain pixels.
        settings->length_unit = 0;
        settings->scale = 1.0f;
        settings->adjustments_active = false;
        settings->histogram_visible = false;
        // threePointCircleByMouse() leaves these four switches off, so they must be turned on
        // again before the next test.
        settings->show_circle_rad = settings->show_circle_diameter = true;
        settings->show_circle_permeter = settings->show_circle_area = true;
    }
    void cleanup()
    {
        // QtTest calls this even after a failed check has returned early. The test's local tab is
        // gone by then, so the singleton must not keep the manager taken from it.
        AnnotationToolManager::instance().setAnnotationManager(nullptr);
    }

    void threePointCircleByMouse()
    {
        PictureViewer tab;
        showOneToOne(tab);
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        AnnotationToolManager::instance().setAnnotationManager(tab.annotationManager());
        tab.setAnnotationTool(6);

        click(tab, {0, 0});
        click(tab, {10, 0});
        // Two points are fixed, and this move supplies a provisional third, enough for the preview
        // to show a radius.
        send(tab, QEvent::MouseMove, {0, 10});
        QGraphicsTextItemWithBackground *preview = liveLabel(tab);
        QVERIFY(preview);
        QVERIFY(preview->toPlainText().startsWith(QStringLiteral("Radius:7.07  pixels\n")));
        // The label stands 20 right of and 20 below the pointer: (0, 10) gives (20, 30).
        QCOMPARE(tab.view()->mapFromScene(preview->pos()), QPoint(20, 30));
        click(tab, {0, 10});
        QVERIFY(!liveLabel(tab));

        AnnotationManger *manager = tab.annotationManager();
        QCOMPARE(manager->getItems().size(), 1);
        auto *item = qobject_cast<ThreePointCircleQtAnnotation *>(manager->getItems()[0]);
        QVERIFY(item);
        QCOMPARE(item->getAnnotation()->name(), QStringLiteral("Annotation 1"));
        QCOMPARE(item->getAnnotation()->typeString(), QStringLiteral("Three Point Circle"));
        render(tab);
        QCOMPARE(item->labelText(), QString::fromUtf8(kCircleLabel));

        SettingsManager::instance()->length_unit = 3;
        SettingsManager::instance()->scale = 0.5f;
        render(tab);
        // The scale applies to the pixel radius: 7.07 * 0.5 gives 3.54.
        QVERIFY(item->labelText().startsWith(QStringLiteral("Radius: 3.54  µm\n")));

        auto settings = SettingsManager::instance();
        settings->show_circle_rad = settings->show_circle_diameter = false;
        settings->show_circle_permeter = settings->show_circle_area = false;
        item->moveBy(QPointF(1, 1));
        render(tab);
        QVERIFY(item->labelText().isEmpty());
        QVERIFY(!item->labelItem()->isVisible());
    }

    void escapeOnTheViewer()
    {
        PictureViewer tab;
        showOneToOne(tab);
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        AnnotationToolManager::instance().setAnnotationManager(tab.annotationManager());
        tab.setAnnotationTool(6);
        click(tab, {100, 100});
        click(tab, {110, 100});
        send(tab, QEvent::MouseMove, {100, 110});
        QVERIFY(liveLabel(tab));
        // Counted while the preview is still up, as the baseline for the drop after Escape.
        const int before = tab.view()->scene()->items().size();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(tab.view()->viewport(), &escape);
        QVERIFY(!liveLabel(tab));
        QVERIFY(!tab.annotationManager()->generatingAnnotation());
        // The three previews; the generating item goes later.
        QVERIFY(tab.view()->scene()->items().size() <= before - 3);
        // Had the two earlier points survived Escape, one more click would complete a circle, so
        // the empty list also shows that they were dropped.
        doubleClick(tab, {200, 200});
        QVERIFY(tab.annotationManager()->getItems().isEmpty());
    }

    void theFourSavedAndLoaded()
    {
        PictureViewer tab;
        showOneToOne(tab);
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        AnnotationManger *manager = tab.annotationManager();
        AnnotationToolManager::instance().setAnnotationManager(manager);
        tab.setAnnotationTool(6);
        for (QPoint p : {QPoint(0, 0), QPoint(10, 0), QPoint(0, 10)})
            click(tab, p);
        tab.setAnnotationTool(31);
        // Two circles of three points each, centred at (205, 205) and (225, 205); the distance
        // between the centres is the expected length of 20.00.
        for (QPoint p : {QPoint(200, 200), QPoint(210, 200), QPoint(200, 210), QPoint(220, 200),
                         QPoint(230, 200), QPoint(220, 210)})
            click(tab, p);
        tab.setAnnotationTool(33);
        // The first three points give centre (405, 105) and radius 7.07. The next lies 3 below the
        // centre, and the double-click at (405, 115) adds radius 10 and ends the shape.
        for (QPoint p : {QPoint(400, 100), QPoint(410, 100), QPoint(400, 110), QPoint(405, 108)})
            click(tab, p);
        doubleClick(tab, {405, 115});
        manager->onCreateScaleItem(100);
        QCOMPARE(manager->getItems().size(), 4);
        render(tab);
        const QStringList drawn = labels(manager);
        QCOMPARE(drawn, (QStringList{QString::fromUtf8(kCircleLabel), "Length: 20.00  pixels",
                                     "1:7.07 pixels|2:3.00 pixels|3:10.00 pixels", "100.00 pixels"}));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shapes.json"));
        QVERIFY(manager->service()->save(path, 1, 1));
        // Reads the types with a parser other than Qt's. Without jq only this step is skipped,
        // with a warning; the reload below still runs.
        const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
        if (!jq.isEmpty()) {
            QProcess process;
            process.start(jq, {QStringLiteral("-c"), QStringLiteral("[.Shapes[].Type]"), path});
            QVERIFY(process.waitForFinished(30000));
            QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArray("[6,31,33,24]"));
        } else {
            qWarning("jq is not installed: the file's types were not read by it");
        }
        // Detached before the second tab appears; loading goes straight to that tab's own manager.
        AnnotationToolManager::instance().setAnnotationManager(nullptr);

        PictureViewer loaded;
        showOneToOne(loaded);
        QVERIFY(QTest::qWaitForWindowExposed(&loaded));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(loaded.annotationManager()->loadFromFile(QJsonDocument::fromJson(file.readAll()).object(), 1, 1));
        render(loaded);
        // Compares count, order and text of the labels with those drawn before saving.
        QCOMPARE(labels(loaded.annotationManager()), drawn);
    }
};

TV_TEST_MAIN(TestViewerThreePointShapes)
#include "tst_viewerthreepointshapes.moc"
