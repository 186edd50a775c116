/*
 * Checks the angle tool and its item, type 11, from the first click to the finished annotation.
 * Each test builds its own Fixture with scene, view, manager and tool, then either drives the tool
 * with mouse events or puts a finished point list into the manager. The point order matters
 * throughout: vertex, end of the first arm, end of the second arm. init() resets the shared
 * settings and the tool registry before a Fixture is built.
 */
#include "annotationtestsupport.h"

#include "angleannotation.h"
#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"
#include "testkit.h"

#include <QAction>
#include <QGraphicsSceneHoverEvent>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

struct Fixture : AnnotationTest::ToolFixture<AngleAnnotationTool>
{
    Fixture() : ToolFixture(11) {}
    // Hides the base class template of the same name, which is why the call inside is qualified
    // with ToolFixture.
    AngleQtAnnotation *add(std::vector<QPointF> points)
    {
        return ToolFixture::add<AngleQtAnnotation>(11, points);
    }
};

} // namespace

class TestAngleAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        AnnotationTest::resetToolTestState();
    }

    void action()
    {
        Fixture f;
        QCOMPARE(f.tool->name(), QStringLiteral("rectanglementannotation"));
        QAction *action = f.tool->getToolAction();
        // A second call has to give the same QAction, not a new one.
        QCOMPARE(action, f.tool->getToolAction());
        QCOMPARE(action->text(), QStringLiteral("AngleAnnotation"));
        QCOMPARE(action->toolTip(), QStringLiteral("Angle"));
        QVERIFY(AnnotationItemFactory::instance().isRegistered(11));
    }

    // The first click sets the vertex, and moving 10 pixels right shows the arm's length. The
    // repeated click on (110, 100) adds no third point, so the tool is still drawing. Moving to
    // (100, 90), straight up from the vertex, switches the label to the angle, and the click there
    // completes the item and removes the drawing aids.
    void drawsARightAngle()
    {
        Fixture f;
        f.press({100, 100});
        f.move({110, 100});
        QCOMPARE(f.liveLabel(), QStringLiteral("10.00 pixels"));
        f.press({110, 100});
        f.press({110, 100});
        QVERIFY(f.tool->isDrawing());
        f.move({100, 90});
        QCOMPARE(f.liveLabel(), QStringLiteral("90.00 \u00b0"));
        QCOMPARE(f.aids<AngleAnnotationTool::CAngleGraphicsItem>().size(), 1);
        f.press({100, 90});
        QVERIFY(!f.tool->isDrawing());
        auto *item = qobject_cast<AngleQtAnnotation *>(f.manager->getItems().value(0));
        QVERIFY(item);
        QCOMPARE(item->composeLabel(), QStringLiteral("90.00 \u00b0"));
        QVERIFY(f.aids<AngleAnnotationTool::CAngleGraphicsItem>().isEmpty());
        QVERIFY(f.aids<QGraphicsTextItemWithBackground>().isEmpty());
    }

    void angles_data()
    {
        QTest::addColumn<QPointF>("first");
        QTest::addColumn<QPointF>("second");
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("label");
        // Vertex (100, 100); y points down.
        QTest::newRow("right, up") << QPointF(110, 100) << QPointF(100, 90) << 0.0 << "90.00 \u00b0";
        // Angles run counter-clockwise on screen from the first arm to the second: from up (90)
        // round to right (360) is 270, so swapping the arms of the row above gives the rest of the
        // circle.
        QTest::newRow("up, right") << QPointF(100, 90) << QPointF(110, 100) << 90.0 << "270.00 \u00b0";
        // Down is 270, and from there to right at 360 leaves 90.
        QTest::newRow("down arm") << QPointF(100, 110) << QPointF(110, 100) << 270.0 << "90.00 \u00b0";
        QTest::newRow("left arm") << QPointF(90, 100) << QPointF(100, 110) << 180.0 << "90.00 \u00b0";
    }
    void angles()
    {
        QFETCH(QPointF, first);
        QFETCH(QPointF, second);
        QFETCH(double, start);
        QFETCH(QString, label);
        Fixture f;
        AngleQtAnnotation *item = f.add({{100, 100}, first, second});
        QVERIFY(item);
        // The x of the first derived point holds the start angle in degrees, not a coordinate.
        QCOMPARE(item->getAnnotation()->derivedPoints()[0].x(), start);
        QCOMPARE(item->composeLabel(), label);
    }

    // The arms are 40 and 100 long, so the radius is 20 and the arc square spans 180 to 220 both
    // ways. Joined with the points this gives x 180 to 240 and y 100 to 220; grown by 14.5 it
    // starts at (165.5, 85.5) and measures 89 x 149.
    void arcRadiusIsHalfTheShorterArm()
    {
        Fixture f;
        AngleQtAnnotation *item = f.add({{200, 200}, {240, 200}, {200, 100}});
        QCOMPARE(item->getAnnotation()->radius(), 20.0);
        // The box of the points and the arc square, grown by 10 + 4.5.
        QCOMPARE(item->mapRectToScene(item->boundingRect()), QRectF(165.5, 85.5, 89, 149));
    }

    void hitNearTheArmsOnly_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("hit");
        // Both hits lie 3 pixels off an arm. The miss is 30 pixels from the nearer arm, though
        // within the item's bounding box.
        QTest::newRow("first arm") << QPoint(150, 203) << true;
        QTest::newRow("second arm") << QPoint(197, 150) << true;
        QTest::newRow("inside") << QPoint(230, 170) << false;
    }
    void hitNearTheArmsOnly()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, hit);
        Fixture f;
        AngleQtAnnotation *item = f.add({{200, 200}, {100, 200}, {200, 100}});
        QCOMPARE(f.tool->pickAnnotation(at) == item, hit);
    }

    // One placed point is too few: the finish position does not complete the angle, and the
    // started annotation is dropped.
    void finishAfterOneClickDiscards()
    {
        Fixture f;
        f.press({100, 100});
        f.tool->finishAnnotation(QPoint(150, 150));
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(f.manager->getItems().isEmpty());
    }

    void finishWithTwoPointsCompletes()
    {
        Fixture f;
        f.press({100, 100});
        f.move({150, 100});
        f.press({150, 100});
        // Finishing on the spot of the second point supplies no new point, so drawing goes on; the
        // next call, at (100, 50), supplies the third.
        f.tool->finishAnnotation(QPoint(150, 100));
        QVERIFY(f.tool->isDrawing());
        f.tool->finishAnnotation(QPoint(100, 50));
        QCOMPARE(f.manager->getItems().size(), 1);
        QCOMPARE(f.manager->getItems()[0]->getAnnotation()->angle(), 90.0);
        QVERIFY(f.aids<AngleAnnotationTool::CAngleGraphicsItem>().isEmpty());
    }

    // The manager still creates an item for two points, but without a third it has an empty box,
    // cannot be picked and draws no lines.
    void twoPointAnglePaintsNothing()
    {
        Fixture f;
        AngleQtAnnotation *item = f.add({{200, 200}, {240, 200}});
        QVERIFY(item);
        QVERIFY(item->boundingRect().isEmpty());
        QVERIFY(!f.tool->pickAnnotation(QPoint(220, 200)));
        AnnotationTest::RecordingDevice device;
        AnnotationTest::paintItem(item, &device);
        QVERIFY(device.engine.lines.isEmpty());
        QCOMPARE(device.engine.otherCalls, 0);
    }

    void hoverTheVertex()
    {
        Fixture f;
        AngleQtAnnotation *item = f.add({{200, 200}, {100, 200}, {200, 100}});
        QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverMove);
        // About 3.6 pixels from the vertex at (200, 200), which is point index 0. Just the scene
        // position is set, so the hit has to be found from that and not from the event's item
        // position.
        hover.setScenePos(QPointF(198, 197));
        f.scene.sendEvent(item, &hover);
        QCOMPARE(item->hoverIndexes().first, 0);
        QCOMPARE(f.view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    }
};

TV_TEST_MAIN(TestAngleAnnotation)
#include "tst_angleannotation.moc"
