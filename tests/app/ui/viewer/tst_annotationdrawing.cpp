// Annotations drawn by mouse on a viewer tab, written to an annotation file
// and read into a new tab.
#include "testkit.h"

#include "angleannotation.h"
#include "annotation.h"
#include "annotationmanger.h"
#include "annotationservice.h"
#include "annotationtoolmanager.h"
#include "brokenlineannotation.h"
#include "flagannotation.h"
#include "kxdataviewer.h"
#include "lineannotation.h"
#include "pictureviewer.h"
#include "uimanager.h"
#include "qtannotation.h"
#include "recordinguimanager.h"
#include "settingsmanager.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::PictureViewer;

namespace {

// Delivers one left-button mouse event at a scene position. Tools are driven through the viewport,
// the widget that receives mouse input in a graphics view, so the point is first mapped to whole
// viewport pixels.
void send(KxDataViewer *view, QEvent::Type type, QPointF scenePos, Qt::MouseButtons buttons)
{
    const QPoint at = view->mapFromScene(scenePos);
    // Qt reports no causing button for a move; the held buttons travel separately in buttons,
    // which no longer includes the left one on release.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), view->viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event may live on the stack and its effect is
    // visible to the next statement.
    QApplication::sendEvent(view->viewport(), &event);
}

// Moves to the point before pressing, as a real mouse would, so that a tool following the pointer
// has the right position.
void click(KxDataViewer *view, QPointF at)
{
    send(view, QEvent::MouseMove, at, Qt::NoButton);
    send(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Follows Qt's own sequence of press, release, double click, release. The point is thus pressed
// twice, yet the broken line below must hold it only once.
void doubleClick(KxDataViewer *view, QPointF at)
{
    click(view, at);
    send(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// A shown viewer at a fixed scene size and zoom, made the target of the shared tool manager. That
// manager is a single instance, so constructing another Tab redirects it to the new one.
struct Tab
{
    Tab()
    {
        tab.resize(700, 560);
        tab.show();
        tab.SetSceneRect(QRectF(0, 0, 640, 480));
        tab.SetZoomMode(1);
        // The program's current tab, as a click into it makes it: its first
        // press would otherwise make it current and re-arm the panel's tool.
        ORVIK::GLOBAL::UIManager::instance()->UpdateViewerActions(&tab);
        AnnotationToolManager::instance().setAnnotationManager(tab.annotationManager());
    }
    void use(int type) { tab.view()->setAnnotationTool(type); }

    PictureViewer tab;
};

// The label an item shows for its values.
QString labelOf(QtAnnotation *item)
{
    if (auto *line = qobject_cast<LineQtAnnotation *>(item))
        return line->composeLabel();
    if (auto *angle = qobject_cast<AngleQtAnnotation *>(item))
        return angle->composeLabel();
    if (auto *broken = qobject_cast<BrokenLineQtAnnotation *>(item))
        return broken->composeLabel();
    if (qobject_cast<FlagQtAnnotation *>(item))
        return QStringLiteral("flag");
    return QStringLiteral("?");
}

} // namespace

class TestAnnotationDrawing : public QObject
{
    Q_OBJECT

private slots:
    void drawnSavedAndLoaded()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("jq")).isEmpty())
            QSKIP("jq is not installed");
        auto settings = SettingsManager::instance();
        // These settings are shared by the whole program and decide the unit and scale of the
        // labels; the expected texts are in pixels.
        settings->length_unit = 0;
        settings->scale = 1.0f;
        settings->screen_pixels_per_cm = 38;
        settings->keep_measure = true;

        QStringList labels;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("drawn.json"));
        {
            Tab first;
            QVERIFY(QTest::qWaitForWindowExposed(&first.tab));
            KxDataViewer *view = first.tab.view();
            // Makes sure that 100 scene units are 100 viewport pixels. Otherwise rounding in send
            // would move the points and the exact coordinates below would not hold.
            QCOMPARE(view->mapFromScene(QPointF(110, 10)) - view->mapFromScene(QPointF(10, 10)), QPoint(100, 0));

            first.use(3);
            click(view, {10, 10});
            send(view, QEvent::MouseMove, {110, 10}, Qt::NoButton);
            click(view, {110, 10});
            first.use(11);
            // The first click is the corner of the angle: from (200, 200) one arm goes right and
            // the other up, giving 90 degrees. With the second point as corner it would be 45.
            click(view, {200, 200});
            click(view, {250, 200});
            click(view, {200, 150});
            first.use(18);
            // The two segments are 100 and 70 long, hence the label of 170.00 pixels.
            click(view, {300, 50});
            click(view, {400, 50});
            doubleClick(view, {400, 120});
            first.use(14);
            click(view, {500, 300});
            first.use(0);

            AnnotationManger *manager = first.tab.annotationManager();
            QCOMPARE(manager->getItems().size(), 4);
            for (QtAnnotation *item : manager->getItems())
                labels << labelOf(item);
            QCOMPARE(labels, (QStringList{"Length : 100.00 pixels", "90.00 \u00b0", "170.00 pixels", "flag"}));
            QCOMPARE(manager->exportMeasurements().split(QStringLiteral("\r\n")).first(),
                     QStringLiteral("Annotation 1,Line,,,,,,,100.00,,"));
            QVERIFY(manager->service()->save(path, 1, 1));
        }

        QProcess jq;
        // An independent program reads the file, so an error shared by saving and loading cannot
        // hide. The order of shapes must be the order of drawing.
        jq.start(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("[.Shapes[] | [.Type, .Coordinates]]"), path});
        QVERIFY(jq.waitForFinished(10000));
        QCOMPARE(jq.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(jq.readAllStandardOutput()).trimmed(),
                 QStringLiteral("[[3,[10,10,110,10]],[11,[200,200,250,200,200,150]],"
                                "[18,[300,50,400,50,400,120]],[14,[500,300]]]"));

        // The first tab is already destroyed here, so the items can come only from the file. The
        // labels were kept as text and do not depend on it.
        Tab second;
        second.tab.annotationManager()->onLoadButtonPressed(path);
        QStringList loaded;
        for (QtAnnotation *item : second.tab.annotationManager()->getItems())
            loaded << labelOf(item);
        QCOMPARE(loaded, labels);
    }
};

TV_TEST_MAIN(TestAnnotationDrawing)
#include "tst_annotationdrawing.moc"
