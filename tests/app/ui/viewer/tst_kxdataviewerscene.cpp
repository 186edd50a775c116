/*
 * Drives a KxDataViewer with hand-built mouse, wheel and key events and checks how it zooms,
 * scrolls, reads out pixels and passes input on. The helpers build an event and send it
 * synchronously, so a test can read the outcome on the next line from the viewer's transform, its
 * scroll bars or the counters of a RecordingTool. What the viewer reports to the application is
 * read back from the shared UiManagerRecord. That record, the tool registry and the settings
 * outlive a single test, so init() has to put them back before the next one starts.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationtool.h"
#include "annotationtoolmanager.h"
#include "ccrossitem.h"
#include "cgridlineitem.h"
#include "cimageitem.h"
#include "fixtures.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "pantool.h"
#include "recordingoverlaymanager.h"
#include "recordinguimanager.h"
#include "settingsmanager.h"

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>
#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::KxDataViewer;

namespace {

// Counts the events the viewer hands to the active tool.
class RecordingTool : public AnnotationTool
{
public:
    // There is no manager behind this tool, so the overrides must not reach for one. They also
    // skip the base class, which leaves counting as their sole effect.
    RecordingTool() : AnnotationTool(nullptr, ORVIK::MEASURE::SHAPE_NONE) {}
    QString name() const override { return QStringLiteral("recording"); }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
    void mouseDoubleClickEvent(QMouseEvent *) override { ++doubleClicks; }
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    // Public because the tests keep their own shared pointer to the tool after registering it and
    // read the counts directly.
    int presses = 0, moves = 0, releases = 0, doubleClicks = 0, keys = 0;
};

// The event goes to the viewport, because a scroll area receives its mouse input there and passes
// it to its own handlers. The default for buttons suits a release or a plain hover; a press or a
// drag must pass the held buttons too.
void sendMouse(KxDataViewer &viewer, QEvent::Type type, Qt::MouseButton button, QPoint pos,
               Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(type, QPointF(pos), QPointF(viewer.viewport()->mapToGlobal(pos)), button,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer.viewport(), &event);
}

// The delta travels as the vertical angle delta, where 120 is one notch of an ordinary wheel. The
// pixel delta stays null, so the angle is the one source of movement.
void sendWheel(KxDataViewer &viewer, int delta, QPoint pos)
{
    QWheelEvent wheel(QPointF(pos), QPointF(viewer.viewport()->mapToGlobal(pos)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewer.viewport(), &wheel);
}

// A viewport position whose scene point lies in the same pixel as target.
QPoint viewportPointFor(const KxDataViewer &viewer, QPointF target)
{
    // mapFromScene rounds to whole viewport pixels, so the guess may map back into a neighbouring
    // scene pixel. Trying the guess and its eight neighbours corrects an error of one pixel either
    // way.
    const QPoint guess = viewer.mapFromScene(target);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = guess + QPoint(dx, dy);
            const QPointF s = viewer.mapToScene(p);
            // Floor is used instead of a cast to int because a cast rounds towards zero: -0.5
            // belongs to pixel -1, but a cast would put it in pixel 0.
            if (std::floor(s.x()) == std::floor(target.x())
                && std::floor(s.y()) == std::floor(target.y()))
                return p;
        }
    // Reached when none of the nine candidates fits, so the result is not guaranteed to hit the
    // pixel. pixelReadout() therefore checks the column again before it relies on the point.
    return guess;
}

// m11 is the horizontal factor of the transform. It equals the zoom as long as the view is neither
// rotated nor sheared, which holds for these tests.
double scaleOf(const KxDataViewer &viewer)
{
    return viewer.transform().m11();
}

// Returns a heap frame filled with the same pattern that the readout test later recomputes as its
// expected colours. The tests hand it straight to setData() and do not delete it.
KxData *patternStill(int width, int height)
{
    auto *frame = new KxData(width, height, ORVIK::GENERAL::IMAGE_RGB24);
    const QImage pattern = TvTest::patternImage(QSize(width, height));
    // Rows are copied one by one because QImage pads each scan line to a multiple of four bytes,
    // while the frame is filled without gaps. At width 5 that is 16 bytes against 15, so a single
    // block copy would shift every row after the first.
    for (int y = 0; y < height; ++y)
        std::memcpy(frame->GetData() + y * width * 3, pattern.constScanLine(y), size_t(width) * 3);
    return frame;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the test of the same name, and the row's values are fetched there by column name.
class TestKxDataViewerScene : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and before each row of a data-driven one. Without it, recorded presses
    // or registered tools from an earlier row would spoil the exact counts below.
    void init()
    {
        UiManagerRecord::instance().reset();
        AnnotationToolManager::instance().clear();
        SettingsManager::instance()->keep_measure = true;
    }

    // Pins the state right after construction, before the widget is shown or given a frame. Other
    // tests build on these defaults, such as the 1000 by 1000 scene.
    void construction()
    {
        KxDataViewer viewer;
        QCOMPARE(viewer.objectName(), QStringLiteral("KxDataViewer"));
        QCOMPARE(viewer.size(), QSize(585, 531));
        QCOMPARE(viewer.sceneRect(), QRectF(0, 0, 1000, 1000));
        QCOMPARE(viewer.zoomMode(), 2);
        QCOMPARE(viewer.minScale(), 0.1);
        QCOMPARE(viewer.contextMenuPolicy(), Qt::CustomContextMenu);
        QVERIFY(viewer.acceptDrops());
        const QList<QGraphicsItem *> items = viewer.scene()->items(Qt::AscendingOrder);
        // The image, the grid and the cross. An extra item created in the constructor would break
        // this count.
        QCOMPARE(items.size(), 3);
        QVERIFY(items.contains(viewer.imageItem()));
        // The largest 32-bit signed integer, which keeps the grid and the cross above items with
        // ordinary stacking values.
        QCOMPARE(viewer.gridItem()->zValue(), 2147483647.0);
        QCOMPARE(viewer.crossItem()->zValue(), 2147483647.0);
        QCOMPARE(viewer.gridItem()->rect(), QRectF(0, 0, 1000, 1000));
        QCOMPARE(viewer.gridItem()->step(), 50);
        QVERIFY(viewer.levelTables().isIdentity());
        QVERIFY(!viewer.isAdjustActive());
    }

    void sceneRectFollowsItemsAndMinScale()
    {
        KxDataViewer viewer;
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.scene()->setSceneRect(0, 0, 2000, 500);
        QCoreApplication::processEvents();
        QCOMPARE(viewer.crossItem()->rect(), QRectF(0, 0, 2000, 500));
        // The smallest zoom shows the whole scene at 60 percent of the viewport, taken from the
        // tighter side. A viewport of 580 by 530 would give 0.174 for the width and 0.636 for the
        // height, so 0.174 would win.
        const double expected = std::min(viewer.viewport()->width() * 0.6 / 2000,
                                         viewer.viewport()->height() * 0.6 / 500);
        QCOMPARE(viewer.minScale(), expected);
    }

    void wheelZoomLimits()
    {
        KxDataViewer viewer;
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        const QPoint at(200, 150);

        // One notch multiplies the scale by 1.2, so 4.5 would become 5.4 and has to be cut to the
        // upper limit of 5. A second notch at the limit must change nothing.
        viewer.setTransform(QTransform::fromScale(4.5, 4.5));
        sendWheel(viewer, 120, at);
        // Compared with == on purpose: QCOMPARE treats nearly equal doubles as equal, and the
        // limit has to be hit exactly.
        QVERIFY(scaleOf(viewer) == 5.0);
        QCOMPARE(viewer.zoomMode(), 0);
        sendWheel(viewer, 120, at);
        QVERIFY(scaleOf(viewer) == 5.0);

        // Read from the viewer instead of being written as a number, because the lower limit
        // depends on the viewport and scene sizes.
        const double floor = viewer.minScale();
        // One notch down divides by 1.2, and 1.1 / 1.2 is about 0.92 of the limit, so this step
        // would undershoot and must stop at the limit.
        viewer.setTransform(QTransform::fromScale(floor * 1.1, floor * 1.1));
        sendWheel(viewer, -120, at);
        QVERIFY(scaleOf(viewer) == floor);
        sendWheel(viewer, -120, at);
        QVERIFY(scaleOf(viewer) == floor);

        // Away from both limits, a notch up and a notch down cancel out: 1.0 to 1.2 and back to
        // 1.0.
        viewer.setTransform(QTransform::fromScale(1.0, 1.0));
        sendWheel(viewer, 120, at);
        QCOMPARE(scaleOf(viewer), 1.2);
        sendWheel(viewer, -120, at);
        QCOMPARE(scaleOf(viewer), 1.0);
    }

    void wheelZoomKeepsPointUnderPointer()
    {
        KxDataViewer viewer;
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        // At scale 1 the 1000 by 1000 scene is larger than the default window, so both scroll bars
        // have room to move and hold the point in place.
        viewer.SetZoomMode(1);
        const QPoint at(300, 200);
        const QPointF before = viewer.mapToScene(at);
        QSignalSpy fov(&viewer, &KxDataViewer::fieldOfViewChanged);
        sendWheel(viewer, 120, at);
        const QPointF after = viewer.mapToScene(at);
        // Scroll bars take whole pixels, so the point under the pointer can drift by a fraction of
        // a scene unit. The message prints both positions if the drift grows beyond one unit.
        QVERIFY2(std::abs(after.x() - before.x()) <= 1.0 && std::abs(after.y() - before.y()) <= 1.0,
                 qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(before.x()).arg(before.y())
                                .arg(after.x()).arg(after.y())));
        // One notch must announce one change, even though zooming alters the scale and the scroll
        // position together.
        QCOMPARE(fov.count(), 1);
    }

    void resizeKeepsFreeZoomAndRefitsFit()
    {
        KxDataViewer viewer;
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.SetZoomMode(2);
        const double fitted = scaleOf(viewer);
        // A 1000 unit scene fitted into a window 531 pixels high gives a scale near 0.53. The wide
        // range leaves room for frames and margins that differ between platforms.
        QVERIFY(fitted > 0.3 && fitted < 0.6);
        viewer.resize(900, 900);
        QCoreApplication::processEvents();
        // In mode 2 a resize fits the scene again. Growing to 900 by 900 raises the scale to about
        // 0.9, well above 1.2 times the old value.
        QVERIFY(scaleOf(viewer) > fitted * 1.2);

        // A wheel step leaves the fit mode for mode 0. From then on a resize must keep the scale
        // the user chose.
        sendWheel(viewer, 120, QPoint(50, 50));
        const double free = scaleOf(viewer);
        QCOMPARE(viewer.zoomMode(), 0);
        viewer.resize(400, 300);
        QCoreApplication::processEvents();
        QCOMPARE(viewer.zoomMode(), 0);
        QCOMPARE(scaleOf(viewer), free);

        viewer.SetZoomMode(1);
        QCOMPARE(scaleOf(viewer), 1.0);
        // Checked first because last() must not be called on an empty list.
        QVERIFY(!UiManagerRecord::instance().scales.isEmpty());
        QCOMPARE(UiManagerRecord::instance().scales.last(), 1.0f);
    }

    // A left press reaches the plugin side with or without an annotation manager, but the tool
    // hears of it only through the manager. Right and middle presses reach neither.
    void pressRouting_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("withManager");
        QTest::addColumn<int>("toolPresses");
        QTest::addColumn<int>("pluginPresses");
        QTest::newRow("right") << int(Qt::RightButton) << true << 0 << 0;
        QTest::newRow("middle") << int(Qt::MiddleButton) << true << 0 << 0;
        QTest::newRow("left") << int(Qt::LeftButton) << true << 1 << 1;
        QTest::newRow("left without manager") << int(Qt::LeftButton) << false << 0 << 1;
    }

    void pressRouting()
    {
        QFETCH(int, button);
        QFETCH(bool, withManager);
        QFETCH(int, toolPresses);
        QFETCH(int, pluginPresses);
        auto tool = std::make_shared<RecordingTool>();
        AnnotationToolManager::instance().addTool(tool);
        KxDataViewer viewer;
        RecordingOverlayManager overlay;
        viewer.setOverlayerManager(&overlay);
        AnnotationManger manager;
        manager.init(&viewer);
        if (withManager)
            viewer.setAnnotationManager(&manager);
        QSignalSpy active(&viewer, &KxDataViewer::active);
        sendMouse(viewer, QEvent::MouseButtonPress, Qt::MouseButton(button), QPoint(40, 30),
                  Qt::MouseButtons(button));
        // The viewer reports itself active for every button in the table, including those that are
        // not passed on.
        QCOMPARE(active.count(), 1);
        QCOMPARE(tool->presses, toolPresses);
        const auto &presses = UiManagerRecord::instance().presses;
        QCOMPARE(presses.size(), pluginPresses);
        if (pluginPresses) {
            QCOMPARE(presses.first().overlay, &overlay);
            QCOMPARE(presses.first().pos, QPoint(40, 30));
        }
        // The middle button starts a pan, which is why its press is withheld from the tool.
        QCOMPARE(viewer.isPanning(), button == int(Qt::MiddleButton));
    }

    // Points lie at half units, in the middle of a pixel, so rounding cannot move them over an
    // edge. For a 64 pixel frame the last valid index is 63, hence 63.5 is reported and 64.5 is
    // not.
    void pixelReadout_data()
    {
        QTest::addColumn<QPointF>("scenePoint");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<bool>("reported");
        QTest::newRow("inside") << QPointF(10.5, 20.5) << false << true;
        QTest::newRow("last pixel") << QPointF(63.5, 63.5) << false << true;
        QTest::newRow("x = width") << QPointF(64.5, 5.5) << false << false;
        QTest::newRow("y = height") << QPointF(5.5, 64.5) << false << false;
        // Guards against truncation: turning -0.5 into an int gives 0, which would wrongly report
        // the first column.
        QTest::newRow("left of frame") << QPointF(-0.5, 5.5) << false << false;
        QTest::newRow("consuming back end") << QPointF(10.5, 20.5) << true << false;
    }

    void pixelReadout()
    {
        QFETCH(QPointF, scenePoint);
        QFETCH(bool, consumed);
        QFETCH(bool, reported);
        auto tool = std::make_shared<RecordingTool>();
        AnnotationToolManager::instance().addTool(tool);
        KxDataViewer viewer;
        AnnotationManger manager;
        manager.init(&viewer);
        viewer.setAnnotationManager(&manager);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.setData(patternStill(64, 64), false);
        viewer.scene()->setSceneRect(0, 0, 64, 64);
        viewer.SetZoomMode(1);
        // The recorded back end answers false when it has consumed the move, and the viewer then
        // leaves out the pixel report.
        UiManagerRecord::instance().moveAnswer = !consumed;
        const QPoint at = viewportPointFor(viewer, scenePoint);
        QCOMPARE(std::floor(viewer.mapToScene(at).x()), std::floor(scenePoint.x()));
        sendMouse(viewer, QEvent::MouseMove, Qt::NoButton, at);
        // The tool and the back end see the move in every row, even outside the frame. Only the
        // pixel report depends on position and answer.
        QCOMPARE(tool->moves, 1);
        QCOMPARE(UiManagerRecord::instance().moves.size(), 1);
        const auto &pixels = UiManagerRecord::instance().pixels;
        QCOMPARE(pixels.size(), reported ? 1 : 0);
        if (reported) {
            // The plain cast is enough here, since the rows that expect a report have positive
            // coordinates.
            const int x = int(scenePoint.x()), y = int(scenePoint.y());
            const QRgb expected = TvTest::patternImage(QSize(64, 64)).pixel(x, y);
            QCOMPARE(pixels.first().x, x);
            QCOMPARE(pixels.first().y, y);
            QCOMPARE(pixels.first().red, qRed(expected));
            QCOMPARE(pixels.first().green, qGreen(expected));
            QCOMPARE(pixels.first().blue, qBlue(expected));
            QCOMPARE(pixels.first().extra, 0);
        }
    }

    // While the merge overlay is visible, the readout comes from it and not from the frame
    // beneath. Red and blue differ in the fill colour, so swapped channels would show.
    void pixelReadoutOfMergeOverlay()
    {
        KxDataViewer viewer;
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.setData(patternStill(16, 16), false);
        QImage overlay(16, 16, QImage::Format_RGB888);
        overlay.fill(QColor(1, 2, 3));
        viewer.setFluoMergeImage(overlay);
        viewer.setMergeOverlayVisible(true);
        viewer.scene()->setSceneRect(0, 0, 16, 16);
        viewer.SetZoomMode(1);
        sendMouse(viewer, QEvent::MouseMove, Qt::NoButton, viewer.mapFromScene(QPointF(4.5, 4.5)));
        const auto &pixels = UiManagerRecord::instance().pixels;
        QCOMPARE(pixels.size(), 1);
        QCOMPARE(pixels.first().red, 1);
        QCOMPARE(pixels.first().blue, 3);
    }

    // Dragging 30 pixels to the right pulls the content along: from 1000 the bar goes to 970. In a
    // right-to-left layout the horizontal bar runs the other way, so it goes to 1030.
    void middleDragScrolls_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("expectedChange");
        QTest::newRow("left to right") << int(Qt::LeftToRight) << -30;
        QTest::newRow("right to left") << int(Qt::RightToLeft) << 30;
    }

    void middleDragScrolls()
    {
        QFETCH(int, direction);
        QFETCH(int, expectedChange);
        KxDataViewer viewer;
        viewer.setLayoutDirection(Qt::LayoutDirection(direction));
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        // The scene must be much larger than the viewport, or the bars would clamp the starting
        // value of 1000.
        viewer.scene()->setSceneRect(0, 0, 4000, 4000);
        viewer.SetZoomMode(1);
        viewer.horizontalScrollBar()->setValue(1000);
        viewer.verticalScrollBar()->setValue(1000);
        sendMouse(viewer, QEvent::MouseButtonPress, Qt::MiddleButton, QPoint(100, 100),
                  Qt::MiddleButton);
        sendMouse(viewer, QEvent::MouseMove, Qt::NoButton, QPoint(130, 100), Qt::MiddleButton);
        QCOMPARE(viewer.horizontalScrollBar()->value(), 1000 + expectedChange);
        QCOMPARE(viewer.verticalScrollBar()->value(), 1000);
        QVERIFY(UiManagerRecord::instance().moves.isEmpty()); // moves only scroll while panning
        // Released where the last move ended, so the position must stay as it is. The release that
        // ends a pan is kept from the back end as well.
        sendMouse(viewer, QEvent::MouseButtonRelease, Qt::MiddleButton, QPoint(130, 100));
        QVERIFY(!viewer.isPanning());
        QCOMPARE(viewer.horizontalScrollBar()->value(), 1000 + expectedChange);
        QVERIFY(UiManagerRecord::instance().releases.isEmpty());
    }

    // The events go straight to the tool, past the viewer's own routing. The tool finds the viewer
    // through the manager, so init() has to come before the press.
    void panToolDragsTheViewer()
    {
        KxDataViewer viewer;
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.scene()->setSceneRect(0, 0, 4000, 4000);
        viewer.SetZoomMode(1);
        viewer.horizontalScrollBar()->setValue(1000);
        AnnotationManger manager;
        manager.init(&viewer);
        PanTool tool(&manager, ORVIK::MEASURE::SHAPE_NONE);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton,
                          Qt::LeftButton, Qt::AltModifier);
        tool.mousePressEvent(&press);
        QVERIFY(viewer.isPanning());
        QMouseEvent move(QEvent::MouseMove, QPointF(130, 100), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        tool.mouseMoveEvent(&move);
        QCOMPARE(viewer.horizontalScrollBar()->value(), 970);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(130, 100), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        tool.mouseReleaseEvent(&release);
        QVERIFY(!viewer.isPanning());
        QCOMPARE(viewer.horizontalScrollBar()->value(), 970);
    }

    void panOperations()
    {
        KxDataViewer viewer;
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.scene()->setSceneRect(0, 0, 4000, 4000);
        viewer.SetZoomMode(1);
        viewer.verticalScrollBar()->setValue(500);
        // The pan starts at y = 50. Had the second call replaced that start with (0,0), the move
        // to y = 40 would scroll back to 460 instead of on to 510.
        viewer.SetPanning(true, QPoint(50, 50));
        viewer.SetPanning(true, QPoint(0, 0)); // already panning: ignored
        viewer.PanTo(QPoint(50, 40));
        QCOMPARE(viewer.verticalScrollBar()->value(), 510);
        // Ending a pan first applies the last stretch, from y = 40 to y = 30, which takes the bar
        // from 510 to 520.
        viewer.SetPanning(false, QPoint(50, 30));
        QCOMPARE(viewer.verticalScrollBar()->value(), 520);
        QVERIFY(!viewer.isPanning());
    }

    // With keep measure off, a finished release asks the application once to go back to dragging.
    // With it on, the chosen tool stays active.
    void releaseReturnsToDragging_data()
    {
        QTest::addColumn<bool>("keepMeasure");
        QTest::addColumn<int>("dragCalls");
        QTest::newRow("keep measure off") << false << 1;
        QTest::newRow("keep measure on") << true << 0;
    }

    void releaseReturnsToDragging()
    {
        QFETCH(bool, keepMeasure);
        QFETCH(int, dragCalls);
        // Overrides the value set by init(), which runs before each row, so the change does not
        // leak into the next one.
        SettingsManager::instance()->keep_measure = keepMeasure;
        auto tool = std::make_shared<RecordingTool>();
        AnnotationToolManager::instance().addTool(tool);
        KxDataViewer viewer;
        AnnotationManger manager;
        manager.init(&viewer);
        viewer.setAnnotationManager(&manager);
        sendMouse(viewer, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(5, 6));
        QCOMPARE(tool->releases, 1);
        QCOMPARE(UiManagerRecord::instance().dragShapeCalls, dragCalls);
        QCOMPARE(UiManagerRecord::instance().releases.size(), 1);
    }

    void doubleClickAndKeysReachTool()
    {
        auto tool = std::make_shared<RecordingTool>();
        AnnotationToolManager::instance().addTool(tool);
        KxDataViewer viewer;
        AnnotationManger manager;
        manager.init(&viewer);
        viewer.setAnnotationManager(&manager);
        sendMouse(viewer, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(5, 6),
                  Qt::LeftButton);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Keys are sent to the viewer itself, unlike mouse events, which enter through the
        // viewport.
        QCoreApplication::sendEvent(&viewer, &key);
        QCOMPARE(tool->doubleClicks, 1);
        QCOMPARE(tool->keys, 1);
    }

    void annotationToolAndCursor()
    {
        KxDataViewer viewer;
        AnnotationManger manager;
        manager.init(&viewer);
        viewer.setAnnotationManager(&manager);
        // Choosing a shape type sets the manager's type, its label hint and the cursor together.
        // Type 0 must undo the hint and the cursor again.
        viewer.setAnnotationTool(17);
        QCOMPARE(int(manager.currentType()), 17);
        QVERIFY(manager.labelHint());
        QCOMPARE(viewer.viewport()->cursor().shape(), Qt::CrossCursor);
        viewer.setAnnotationTool(0);
        QVERIFY(!manager.labelHint());
        QCOMPARE(viewer.viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    void gridStepAndCenterVisibility()
    {
        KxDataViewer viewer;
        viewer.onGridLineChanged(25);
        QCOMPARE(viewer.gridItem()->step(), 25);
        AnnotationManger manager;
        manager.init(&viewer);
        viewer.setAnnotationManager(&manager);
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(19);
        annotation->setCoordinates({QPointF(1, 1), QPointF(5, 5)});
        manager.addAnnotation(annotation);
        // Hiding the centre image also empties the manager, so the annotation added above must be
        // gone.
        viewer.setCenterImgVis(false);
        QVERIFY(manager.getItems().isEmpty());
        QVERIFY(!viewer.isVisible());
    }

    void zoomActualSizeAtCentres()
    {
        KxDataViewer viewer;
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.scene()->setSceneRect(0, 0, 4000, 4000);
        // Starts from the fitted view, so both the mode and the scale have to change for the
        // checks below to pass.
        viewer.SetZoomMode(2);
        viewer.ZoomActualSizeAt(QPointF(3000, 1000));
        QCOMPARE(viewer.zoomMode(), 1);
        QCOMPARE(scaleOf(viewer), 1.0);
        // The target lies 1000 units from the nearest scene edges, more than half a viewport, so
        // the bars can centre it. One unit of tolerance covers whole-pixel scrolling.
        const QPointF centre = viewer.mapToScene(viewer.viewport()->rect().center());
        QVERIFY(std::abs(centre.x() - 3000) <= 1 && std::abs(centre.y() - 1000) <= 1);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included here, after the definition.
TV_TEST_MAIN(TestKxDataViewerScene)
#include "tst_kxdataviewerscene.moc"
