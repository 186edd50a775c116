/*
 * Drives the rectangle tool with synthetic mouse events and checks the preview shapes, the
 * committed item and the label text. A test builds a fixture, sends presses and moves or adds an
 * item from ready coordinates, then reads the scene and the manager. The settings, the tool
 * registry and the host hooks are shared by the whole process, so they are reset before every test
 * function and data row. The fixture has to be built after that reset and after hooks are
 * installed. A rectangle is two opposite corners, and measurements are expected in pixels.
 */
#include "annotationtestsupport.h"

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
#include "rectangleannotation.h"
#include "settingsmanager.h"

#include <QAction>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

// One scene, view, manager and tool for the length of a test. The tests compare viewport clicks
// directly with scene coordinates, so they depend on the one-to-one view set up in the
// constructor.
struct Fixture
{
    // The type number reaches the tool unchanged: 9 is the plain rectangle used by most tests
    // here, 26 the white balance region.
    explicit Fixture(int type = 9)
    {
        AnnotationTest::showOneToOne(scene, view);
        manager = std::make_unique<AnnotationManger>();
        manager->init(&view);
        tool = std::make_unique<RectangleAnnotationTool>(manager.get(),
                                                         ORVIK::MEASURE::SHAPE_TYPE(type));
    }
    ~Fixture()
    {
        // The tool was given a raw pointer to the manager, so it goes first. Both go while the
        // view and scene still exist.
        tool.reset();
        manager.reset();
    }

    void press(QPoint pos) { AnnotationTest::clickTool(*tool, pos); }
    // Sent with no button held, so it is the free cursor movement between two clicks and not a
    // drag.
    void move(QPoint pos) { AnnotationTest::sendToTool(*tool, QEvent::MouseMove, pos, Qt::NoButton); }
    // Collects top-level scene items of one type. Items with a parent are skipped, so a label that
    // is a child of an annotation is not mistaken for a drawing aid.
    template <typename T>
    QList<T *> aids() const
    {
        QList<T *> found;
        for (QGraphicsItem *item : scene.items())
            if (auto *t = dynamic_cast<T *>(item))
                if (!item->parentItem())
                    found << t;
        return found;
    }
    // Makes a finished rectangle without going through the tool. Returns null if the manager gives
    // back nothing or an item of another class, so callers check the result before they use it.
    RectangleQtAnnotation *addRectangle(QPointF p0, QPointF p1)
    {
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(9);
        annotation->setCoordinates({p0, p1});
        auto *item = qobject_cast<RectangleQtAnnotation *>(manager->addAnnotation(annotation));
        if (item)
            item->finish();
        return item;
    }

    QGraphicsScene scene;
    QGraphicsView view;
    std::unique_ptr<AnnotationManger> manager;
    std::unique_ptr<RectangleAnnotationTool> tool;
};

// Keeps the arguments of the hook calls in call order. Comparing a whole list checks the number of
// calls as well as their values.
struct HookRecord
{
    QList<QRect> rects;
    QList<bool> whiteBalance;
    QList<bool> buttons;
};

} // namespace

class TestRectangleAnnotation : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row, so a row does not inherit
    // settings, tools or hooks from the one before.
    void init()
    {
        resetAnnotationSettings();
        AnnotationToolManager::instance().clear();
        AnnotationHostHooks::install({});
        // Unit 0 with scale 1 makes labels show plain pixel values, which the expected texts rely
        // on.
        SettingsManager::instance()->length_unit = 0;
        SettingsManager::instance()->scale = 1.0f;
    }

    void action()
    {
        Fixture f;
        QCOMPARE(f.tool->name(), QStringLiteral("rectanglementannotation"));
        QAction *action = f.tool->getToolAction();
        // A second call has to return the same action object and not a new one.
        QCOMPARE(action, f.tool->getToolAction());
        QCOMPARE(action->text(), QStringLiteral("RectangleAnnotation"));
        QCOMPARE(action->toolTip(), QStringLiteral("Rectangle"));
        QCOMPARE(action->objectName(), QStringLiteral("rectanglementannotation"));
    }

    // Both rows span the same rectangle of 10 by 20, so perimeter 2 * (10 + 20) = 60 and area 10 *
    // 20 = 200 must not depend on which corner comes first.
    void drawsWithLiveLabel_data()
    {
        QTest::addColumn<QPoint>("first");
        QTest::addColumn<QPoint>("second");
        QTest::newRow("top-left first") << QPoint(100, 100) << QPoint(110, 120);
        QTest::newRow("bottom-right first") << QPoint(110, 120) << QPoint(100, 100);
    }
    void drawsWithLiveLabel()
    {
        QFETCH(QPoint, first);
        QFETCH(QPoint, second);
        Fixture f;
        f.press(first);
        QVERIFY(f.tool->isDrawing());
        f.move(second);
        const QList<QGraphicsTextItemWithBackground *> labels =
            f.aids<QGraphicsTextItemWithBackground>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->toPlainText(),
                 QStringLiteral("Width:10.00  pixels\nHeight:20.00  pixels\n"
                                "Perimeter:60.00  pixels\nArea:200.00  pixels^2"));
        // The label follows the cursor at an offset of 20 in x and y, so for a cursor at (110,
        // 120) it sits at (130, 140).
        QCOMPARE(labels[0]->pos(), QPointF(second) + QPointF(20, 20));
        QCOMPARE(f.aids<QGraphicsRectItem>().size(), 1);
        // The preview is normalized: starting at the bottom-right corner still gives the origin
        // (100, 100) and a positive size.
        QCOMPARE(f.aids<QGraphicsRectItem>()[0]->rect(), QRectF(100, 100, 10, 20));

        f.press(second);
        QVERIFY(!f.tool->isDrawing());
        QCOMPARE(f.manager->getItems().size(), 1);
        auto *item = qobject_cast<RectangleQtAnnotation *>(f.manager->getItems()[0]);
        QVERIFY(item);
        // The committed label has a space after each colon, the live label has none. The two texts
        // are compared separately for that reason.
        QCOMPARE(item->composeLabel(),
                 QStringLiteral("Width: 10.00  pixels\nHeight: 20.00  pixels\n"
                                "Perimeter: 60.00  pixels\nArea: 200.00  pixels^2"));
        QVERIFY(f.aids<QGraphicsTextItemWithBackground>().isEmpty());
        QVERIFY(f.aids<QGraphicsRectItem>().isEmpty());
    }

    // A second click on the first corner would give a rectangle without size, so the tool keeps
    // drawing with one point stored.
    void secondClickOnTheFirstIsIgnored()
    {
        Fixture f;
        f.press({100, 100});
        f.press({100, 100});
        QVERIFY(f.tool->isDrawing());
        QCOMPARE(f.manager->generatingAnnotation()->getAnnotation()->pointCount(), 1);
        f.tool->cancelAnnotation();
        // Cancelling drops both the unfinished annotation and its preview rectangle.
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(f.aids<QGraphicsRectItem>().isEmpty());
    }

    // The label is composed from the settings at the time of the call, so changing a switch on an
    // existing item shows at once.
    void labelSwitches()
    {
        Fixture f;
        RectangleQtAnnotation *item = f.addRectangle({100, 100}, {110, 120});
        QVERIFY(item);
        auto settings = SettingsManager::instance();
        settings->show_rectanle_wid = false;
        settings->show_rectanle_perimeter = false;
        QCOMPARE(item->composeLabel(),
                 QStringLiteral("Height: 20.00  pixels\nArea: 200.00  pixels^2"));
        settings->show_rectanle_hei = false;
        settings->show_rectanle_area = false;
        // With the four switches off the result is an empty string, with no leftover line breaks.
        QVERIFY(item->composeLabel().isEmpty());
        // The settings object outlives the test, so the switches are turned on again at the end.
        settings->show_rectanle_wid = settings->show_rectanle_hei = true;
        settings->show_rectanle_perimeter = settings->show_rectanle_area = true;
    }

    // Zones 0 to 3 are the corners, 4 to 7 the middles of the edges, 8 the remaining outline, and
    // 9 means that nothing is hovered.
    void hoverZones_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("zone");
        QTest::newRow("top-left") << QPointF(100, 100) << 0;
        // One unit off the corner in x and in y, so the handle has to be matched with a tolerance.
        QTest::newRow("bottom-left") << QPointF(101, 199) << 2;
        QTest::newRow("bottom-right") << QPointF(200, 200) << 3;
        QTest::newRow("top-right") << QPointF(200, 100) << 1;
        QTest::newRow("top middle") << QPointF(150, 100) << 4;
        QTest::newRow("bottom middle") << QPointF(150, 200) << 7;
        QTest::newRow("left middle") << QPointF(100, 150) << 5;
        QTest::newRow("right middle") << QPointF(200, 150) << 6;
        // On the top edge, 30 from the corner and 20 from the middle, which is beyond the reach of
        // both handles.
        QTest::newRow("body") << QPointF(130, 100) << 8;
    }
    void hoverZones()
    {
        QFETCH(QPointF, at);
        QFETCH(int, zone);
        Fixture f;
        RectangleQtAnnotation *item = f.addRectangle({100, 100}, {200, 200});
        QVERIFY(item);
        QCOMPARE(item->handleZone(), 9);
        QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverMove);
        hover.setScenePos(at);
        // The event carries the position in scene and in item coordinates. Both are set so that
        // they describe the same place.
        hover.setPos(item->mapFromScene(at));
        f.scene.sendEvent(item, &hover);
        QCOMPARE(item->handleZone(), zone);
        // Zones below 8 are handles. The outline body is hovered without counting as one.
        QCOMPARE(item->isHandleHovered(), zone < 8);
    }

    void topRightHandleMovesTwoEdges()
    {
        Fixture f;
        RectangleQtAnnotation *item = f.addRectangle({100, 100}, {200, 200});
        QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverMove);
        hover.setScenePos(QPointF(200, 100));
        f.scene.sendEvent(item, &hover);
        QCOMPARE(item->handleZone(), 1);
        QSignalSpy changed(item, &QtAnnotation::annotationChanged);
        // Index -1 names no point, so the zone chosen by the hover decides what moves. The
        // top-right corner takes y from the first point and x from the second: (100, 100) becomes
        // (100, 90) and (200, 200) becomes (220, 200).
        item->setCoordinate(-1, QPointF(220, 90));
        // One change of the corner gives two signals, matching the two points that are altered.
        QCOMPARE(changed.size(), 2);
        const std::vector<QPointF> points = item->getAnnotation()->getCoordinates();
        QCOMPARE(points[0], QPointF(100, 90));
        QCOMPARE(points[1], QPointF(220, 200));
    }

    // Picking goes by the distance to the outline: 5 and 8 units inside an edge still hit, 20
    // units and the centre do not.
    void pickedNearTheOutlineOnly()
    {
        Fixture f;
        RectangleQtAnnotation *item = f.addRectangle({100, 100}, {400, 400});
        QVERIFY(item);
        QVERIFY(!f.tool->pickAnnotation(QPoint(250, 250)));
        QCOMPARE(f.tool->pickAnnotation(QPoint(105, 250)), item);
        QCOMPARE(f.tool->pickAnnotation(QPoint(250, 392)), item);
        QVERIFY(!f.tool->pickAnnotation(QPoint(250, 380)));
    }

    // A single point spans no rectangle. The item then has empty bounds, contains nothing and
    // leaves its coordinate as it was when asked to move it.
    void withoutTwoPointsNothingIsHit()
    {
        Fixture f;
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(9);
        annotation->setCoordinates({QPointF(100, 100)});
        RectangleQtAnnotation item(annotation, f.manager.get());
        QVERIFY(item.boundingRect().isEmpty());
        QVERIFY(!item.contains(QPointF(0, 0)));
        item.setCoordinate(0, QPointF(5, 5));
        QCOMPARE(annotation->getCoordinates()[0], QPointF(100, 100));
    }

    void whiteBalanceRegionGoesToTheCamera()
    {
        // The hooks hold shared copies of the record, so it stays alive for as long as one of them
        // is installed.
        auto record = std::make_shared<HookRecord>();
        AnnotationHostHooks hooks;
        hooks.setAWBAuxRect = [record](const QRect &r) { record->rects << r; };
        hooks.setAutoWhiteBalance = [record](bool on) { record->whiteBalance << on; };
        hooks.checkAWBRectButton = [record](bool on) { record->buttons << on; };
        AnnotationHostHooks::install(hooks);
        Fixture f(26);
        // The plain rectangle is selected before the region type so that there is an earlier type
        // to return to once the region is done.
        f.manager->setCurrentType(ORVIK::MEASURE::SHAPE_RECTANGLE);
        f.manager->setCurrentType(ORVIK::MEASURE::SHAPE_REGION_RECT);
        f.press({40, 20});
        f.move({10, 5});
        const QList<QGraphicsTextItemWithBackground *> labels =
            f.aids<QGraphicsTextItemWithBackground>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->toPlainText(), QStringLiteral("Auto White Balance Area"));
        QCOMPARE(f.aids<QGraphicsRectItem>()[0]->pen().color(), QColor(Qt::red));
        f.press({10, 5});
        // The corners (40, 20) and (10, 5) arrive normalized: origin (10, 5), width 30, height 15.
        QCOMPARE(record->rects, QList<QRect>{QRect(10, 5, 30, 15)});
        QCOMPARE(record->whiteBalance, QList<bool>{false});
        QCOMPARE(record->buttons, QList<bool>{false});
        // The region is used up by the hooks: no annotation is kept and the earlier type is
        // current again.
        QVERIFY(f.manager->getItems().isEmpty());
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(!f.tool->isDrawing());
        QCOMPARE(f.manager->currentType(), ORVIK::MEASURE::SHAPE_RECTANGLE);
        QVERIFY(f.aids<QGraphicsTextItemWithBackground>().isEmpty());
        QVERIFY(f.aids<QGraphicsRectItem>().isEmpty());
        AnnotationHostHooks::install({});
    }
};

QTEST_MAIN(TestRectangleAnnotation)
#include "tst_rectangleannotation.moc"
