/*
 * Checks a tool that measures the distance between full-length lines through clicked points:
 * vertical lines for type 34, horizontal lines for type 35, and one pair of each for type 36. An
 * item's mode is 0, 1 or 2 in the same order, and its points come in pairs, one pair for the first
 * two modes and two pairs for the last. Drawing tests click through the tool and read the live
 * label, the guide line and the committed item; the others add an item directly and probe hits,
 * hovering, dragging and bounds. The lines span the scene rectangle, so the expected values depend
 * on its size of 640 by 480.
 */
#include "measuretoolfixture.h"

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "cdannotation.h"
#include "cgraphicstextitem.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"

#include <QAction>
#include <QGraphicsLineItem>
#include <QGraphicsSceneHoverEvent>
#include <QImage>
#include <QKeyEvent>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

struct Fixture : AnnotationTest::MeasureToolFixture<CDAnnotationTool, CDQtAnnotation>
{
    explicit Fixture(int type = 34) : MeasureToolFixture(type) {}

    QList<QGraphicsLineItem *> lines() const { return aids<QGraphicsLineItem>(); }
};

} // namespace

class TestCDAnnotation : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other tests. The dynamic_cast gives null for a missing tool as well as
    // for one of another class, so one check covers both.
    void initTestCase()
    {
        for (int type : {34, 35, 36}) {
            QVERIFY(dynamic_cast<CDAnnotationTool *>(AnnotationToolManager::instance().tool(type).get()));
            QVERIFY(AnnotationItemFactory::instance().isRegistered(type));
        }
    }

    void init()
    {
        AnnotationTest::resetMeasureState(0, 1.0f);
    }

    void action()
    {
        Fixture f;
        QCOMPARE(f.actionTexts(), (QStringList{"cdmentannotation", "CDAnnotation", "CD", "cdmentannotation", "kept"}));
    }

    void guideLineFollowsTheCursor_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QLineF>("line");
        // QLineF compares its end points in order, so the direction counts: the vertical guide
        // runs from the bottom (480) up to 0, the horizontal one from 0 to the right edge (640).
        QTest::newRow("34") << 34 << QLineF(120, 480, 120, 0);
        QTest::newRow("35") << 35 << QLineF(0, 90, 640, 90);
        QTest::newRow("36") << 36 << QLineF(120, 480, 120, 0);
    }
    void guideLineFollowsTheCursor()
    {
        QFETCH(int, type);
        QFETCH(QLineF, line);
        Fixture f(type);
        f.move({50, 60});
        // The second move must shift the existing guide, leaving one line at the new position and
        // none at (50, 60).
        f.move({120, 90});
        QCOMPARE(f.lines().size(), 1);
        QCOMPARE(f.tool->guideLine(), f.lines()[0]);
        QCOMPARE(f.lines()[0]->line(), line);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        f.tool->keyPressEvent(&escape);
        QVERIFY(f.lines().isEmpty());
        QVERIFY(!f.tool->guideLine());
    }

    void guideLineLeavesWithItsManager()
    {
        Fixture f;
        f.move({120, 90});
        QCOMPARE(f.lines().size(), 1);
        // Another tab's manager: the line stays in no scene of this tool.
        QGraphicsScene otherScene;
        QGraphicsView otherView;
        AnnotationTest::showOneToOne(otherScene, otherView);
        AnnotationManger other;
        other.init(&otherView);
        // Switching managers takes the guide out of the old scene at once, without waiting for a
        // mouse move.
        f.tool->setAnnotationManager(&other);
        QVERIFY(f.lines().isEmpty());
        // The tool has to be back on the fixture's manager before the next move can draw a guide
        // in f.scene.
        f.tool->setAnnotationManager(f.manager.get());
        f.move({130, 90});
        QCOMPARE(f.lines().size(), 1);
        // Destroying the manager must remove the guide from the scene and also clear the tool's
        // pointer to it, or guideLine() would be left dangling.
        f.manager.reset();
        QVERIFY(f.lines().isEmpty());
        QVERIFY(!f.tool->guideLine());
    }

    void horizontalDistance()
    {
        // The lambda holds its own share of the counter, so the counter stays valid even when a
        // failing check returns from the test while the hook is still installed.
        auto dragged = std::make_shared<int>(0);
        AnnotationHostHooks hooks;
        hooks.dragShape = [dragged] { ++*dragged; };
        AnnotationHostHooks::install(hooks);
        Fixture f(34);
        f.click({100, 50});
        f.move({300, 80});
        // Only x counts for type 34: 300 - 100 = 200, and the 30 pixels of height are ignored. The
        // live text has different spacing from the committed label checked further down.
        QCOMPARE(f.liveLabel(), QStringLiteral("Length:200.00 pixels"));
        // Guide and second line.
        QCOMPARE(f.lines().size(), 2);
        f.click({300, 80});
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(f.lines().isEmpty());
        QVERIFY(f.liveLabel().isNull());
        CDQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->mode(), 0);
        QCOMPARE(item->getAnnotation()->length(), 200.0);
        f.render();
        QCOMPARE(item->labelText(), QStringLiteral("Length: 200.00  pixels"));
        // The label sits halfway between the lines, (100 + 300) / 2 = 200, at the height of the
        // second point.
        QCOMPARE(item->labelPos(), item->mapFromScene(QPointF(200, 80)));
        // The hook must have run exactly once over the whole sequence of clicks, move and render.
        QCOMPARE(*dragged, 1);
        AnnotationHostHooks::install({});
    }

    void verticalDistance()
    {
        Fixture f(35);
        f.click({100, 50});
        f.click({300, 170});
        CDQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->mode(), 1);
        QCOMPARE(item->getAnnotation()->length(), 120.0);
        // (500, 52) lies far to the right of both points but 2 from the line y = 50, which spans
        // the scene. (300, 110) is on the connector, which runs at the second point's x from y =
        // 50 to 170. (300, 300) is on the connector's extension, 130 past its end, and must miss.
        QVERIFY(item->contains(item->mapFromScene(QPointF(500, 52))));
        QVERIFY(item->contains(item->mapFromScene(QPointF(300, 110))));
        QVERIFY(!item->contains(item->mapFromScene(QPointF(300, 300))));
    }

    void shiftConstrainsBeforeUse()
    {
        Fixture f(34);
        f.click({100, 50});
        f.move({300, 80}, Qt::ShiftModifier);
        QCOMPARE(f.lines().size(), 2);
        f.click({300, 80}, Qt::ShiftModifier);
        CDQtAnnotation *item = f.committed();
        QVERIFY(item);
        // With Shift the second point is pulled level with the first before it is stored: the
        // offset (200, 30) is mostly horizontal, so y becomes 50.
        QCOMPARE(item->getAnnotation()->point(1), QPointF(300, 50));
    }

    void bothDistances()
    {
        Fixture f(36);
        f.click({100, 50});
        f.move({250, 60});
        QCOMPARE(f.liveLabel(), QStringLiteral("Length:150.00 pixels"));
        // The second click completes only the vertical pair (250 - 100 = 150). The tool keeps
        // drawing, and the next two clicks measure along y instead: 160 - 100 = 60.
        f.click({250, 60});
        QVERIFY(f.tool->isDrawing());
        f.click({400, 100});
        f.move({410, 160});
        QCOMPARE(f.liveLabel(), QStringLiteral("Length:60.00 pixels"));
        f.click({410, 160});
        QVERIFY(!f.tool->isDrawing());
        CDQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->mode(), 2);
        f.render();
        QCOMPARE(item->labelText(), QStringLiteral("Length: 150.00  pixels"));
        // In this mode each label sits at the second point of its pair, not halfway between the
        // lines as in mode 0.
        QCOMPARE(item->labelPos(), item->mapFromScene(QPointF(250, 60)));
        QVERIFY(item->secondLabel());
        QCOMPARE(item->secondLabel()->toPlainText(), QStringLiteral("Length: 60.00  pixels"));
        QCOMPARE(item->secondLabel()->pos(), item->mapFromScene(QPointF(410, 160)));
        QVERIFY(item->secondLabel()->isVisible());
    }

    void sameXTwiceGivesZero()
    {
        Fixture f(34);
        CDQtAnnotation *item = f.add(34, {QPointF(100, 50), QPointF(100, 200)});
        QCOMPARE(item->getAnnotation()->length(), 0.0);
        f.render();
        QCOMPARE(item->labelText(), QStringLiteral("Length: 0.00  pixels"));
        // Both points share x = 100, so the two lines coincide and the connector has no length.
        // (103, 300) is 3 from the lines and hits; (150, 200) is level with the second point but
        // 50 away, so the empty connector must not act as an endless horizontal line.
        QVERIFY(item->contains(item->mapFromScene(QPointF(103, 300))));
        QVERIFY(!item->contains(item->mapFromScene(QPointF(150, 200))));
    }

    void horizontalHits_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("hit");
        QTest::newRow("first line") << QPointF(104, 400) << true;
        QTest::newRow("second line") << QPointF(297, 5) << true;
        QTest::newRow("connector") << QPointF(200, 84) << true;
        // The connector ends at x = 300. This point is at its height but 150 past the end, and
        // unlike the two measuring lines the connector is not extended.
        QTest::newRow("connector line, beyond") << QPointF(450, 80) << false;
        QTest::newRow("between") << QPointF(200, 200) << false;
    }
    void horizontalHits()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, hit);
        Fixture f(34);
        CDQtAnnotation *item = f.add(34, {QPointF(100, 50), QPointF(300, 80)});
        QCOMPARE(item->contains(item->mapFromScene(at)), hit);
    }

    void draggingAPointMovesItsLine()
    {
        Fixture f(34);
        CDQtAnnotation *item = f.add(34, {QPointF(100, 50), QPointF(300, 80)});
        f.hover(item, QPointF(302, 81));
        QCOMPARE(item->hoverIndexes().first, 1);
        QVERIFY(item->isHandleHovered());
        // Moving point 1 to x = 340 takes its line along: 340 - 100 = 240.
        item->setCoordinate(1, QPointF(340, 120));
        QCOMPARE(item->getAnnotation()->length(), 240.0);
        f.hover(item, QPointF(200, 300));
        QCOMPARE(item->hoverIndexes().first, -1);
        QVERIFY(!item->isHandleHovered());
    }

    void bodyDragOfBothMovesOnePair()
    {
        Fixture f(36);
        CDQtAnnotation *item =
            f.add(36, {QPointF(100, 50), QPointF(250, 60), QPointF(400, 100), QPointF(410, 160)});
        QCOMPARE(item->mode(), 2);
        // The hover decides what moveBy() shifts, so it has to come first. (104, 300) is 4 from
        // the line of point 0, which selects the first pair; points 2 and 3 stay where they are.
        f.hover(item, QPointF(104, 300));
        QCOMPARE(item->nearestLine(), 0);
        item->moveBy(QPointF(20, 5));
        QCOMPARE(item->getAnnotation()->getCoordinates(),
                 (std::vector<QPointF>{{120, 55}, {270, 65}, {400, 100}, {410, 160}}));
        // (500, 158) is 2 from the horizontal line of point 3, so now the second pair moves and
        // the first keeps its place.
        f.hover(item, QPointF(500, 158));
        QCOMPARE(item->nearestLine(), 3);
        item->moveBy(QPointF(0, 10));
        QCOMPARE(item->getAnnotation()->point(2), QPointF(400, 110));
        QCOMPARE(item->getAnnotation()->point(0), QPointF(120, 55));
    }

    void wrongCountIsNeverHit()
    {
        Fixture f(36);
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(36);
        // Mode 2 needs four points and gets two. Bounds and painting must cope with that, and even
        // (100, 300), right on what would be the first line, is no hit.
        annotation->setCoordinates({QPointF(100, 50), QPointF(250, 60)});
        auto *item = new CDQtAnnotation(annotation, f.manager.get());
        item->setMode(2);
        f.scene.addItem(item);
        QCOMPARE(item->mapRectToScene(item->boundingRect()), f.scene.sceneRect());
        QVERIFY(!item->contains(item->mapFromScene(QPointF(100, 300))));
        f.render();
        QVERIFY(!item->secondLabel());
        // Deleting the item also takes it out of the scene, and it happens while the fixture's
        // manager and scene still exist.
        delete item;
    }

    void boundsFollowTheSceneRectangle()
    {
        Fixture f(34);
        CDQtAnnotation *item = f.add(34, {QPointF(100, 50), QPointF(300, 80)});
        QVERIFY(f.scene.items(QPointF(100, 400)).contains(item));
        // The item is not touched here; its bounds must follow the enlarged scene by themselves,
        // and its lines must reach down to the new bottom edge.
        f.scene.setSceneRect(0, 0, 1280, 960);
        QCOMPARE(item->mapRectToScene(item->boundingRect()), QRectF(0, 0, 1280, 960));
        QVERIFY(f.scene.items(QPointF(100, 900)).contains(item));
        QVERIFY(f.scene.items(QPointF(302, 950)).contains(item));
        // (700, 900) is inside the bounding rectangle but on no line. The scene looks items up by
        // shape, so wide bounds alone must not make the item selectable everywhere.
        QVERIFY(!f.scene.items(QPointF(700, 900)).contains(item));
    }
};

// The .moc include has to stay below: the Q_OBJECT class is defined in a .cpp, so its generated
// code must be compiled into the same unit.
QTEST_MAIN(TestCDAnnotation)
#include "tst_cdannotation.moc"
