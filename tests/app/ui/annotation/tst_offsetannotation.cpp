/*
 * Drives two measuring tools, registered as types 37 and 38, with simulated clicks, moves and
 * hovers, and checks the annotations that result. Type 37 takes eight points as four pairs and
 * labels each pair with its distance along a single axis. Type 38 takes two points and adds a
 * normal to the segment at each end. Tests either click through the tool, which covers its cursor
 * guide, live label and working points, or add a finished item directly to check hits, painting
 * and bounds. Label positions are read after a render.
 */
#include "measuretoolfixture.h"

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationtoolmanager.h"
#include "cgraphicstextitem.h"
#include "ebrannotation.h"
#include "offsetannotation.h"

#include <QAction>
#include <QGraphicsLineItem>
#include <QtTest>

#include <cmath>

namespace {

using OffsetFixture = AnnotationTest::MeasureToolFixture<OffsetAnnotationTool, OffsetQtAnnotation>;
using EBRFixture = AnnotationTest::MeasureToolFixture<EBRAnnotationTool, EBRQtAnnotation>;

// Points 0 to 3 are measured along x and points 4 to 7 along y, two to a pair: 130 - 100 = 30, 260
// - 200 = 60, 140 - 100 = 40 and 290 - 200 = 90. The other coordinate of each point differs within
// its pair, so a plain point-to-point distance would give other numbers.
const QList<QPoint> kClicks{{100, 50}, {130, 300}, {200, 60}, {260, 70},
                            {10, 100}, {400, 140}, {20, 200}, {30, 290}};

} // namespace

class TestOffsetAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AnnotationToolManager &registry = AnnotationToolManager::instance();
        // The cast fails if the number is registered for another tool class, and the fixtures
        // below rely on these numbers.
        QVERIFY(dynamic_cast<OffsetAnnotationTool *>(registry.tool(37).get()));
        QVERIFY(dynamic_cast<EBRAnnotationTool *>(registry.tool(38).get()));
    }

    // Unit 0 and scale 1 make the labels read in pixels, equal to scene distances.
    void init() { AnnotationTest::resetMeasureState(0, 1.0f); }

    void actions()
    {
        OffsetFixture offset(37);
        QCOMPARE(offset.actionTexts(), (QStringList{"Offsetmentannotation", "OffsetAnnotation", "OFFSET",
                                                     "Offsetmentannotation", "kept"}));
        EBRFixture ebr(38);
        QCOMPARE(ebr.actionTexts(),
                 (QStringList{"EBRmentannotation", "EBRAnnotation", "EBR", "EBRmentannotation", "kept"}));
    }

    void eightClicksGivePairLabels()
    {
        OffsetFixture f(37);
        int dragShape = 0;
        AnnotationHostHooks hooks;
        hooks.dragShape = [&] { ++dragShape; };
        AnnotationHostHooks::install(hooks);
        f.move({90, 40});
        QVERIFY(f.tool->cursorGuide());
        QCOMPARE(static_cast<QGraphicsLineItem *>(f.tool->cursorGuide())->line().x1(), 90.0);
        OffsetQtAnnotation *item = nullptr;
        for (int i = 0; i < kClicks.size(); ++i) {
            f.click(kClicks[i]);
            // The item exists from the first click on. The pointer is kept so that the committed
            // annotation can later be shown to be this same object.
            if (i == 0)
                item = qobject_cast<OffsetQtAnnotation *>(f.manager->generatingAnnotation());
            QVERIFY(item);
            f.render();
            // The second click completes the first pair, and its label appears at that click.
            if (i == 1)
                QCOMPARE(item->pairLabels()[0]->pos(), QPointF(item->mapFromScene(QPointF(130, 300))));
        }
        QCOMPARE(f.points(), -1);
        QVERIFY(!f.tool->cursorGuide());
        // The hook fires once for the whole drawing, not once per click or per pair.
        QCOMPARE(dragShape, 1);
        QCOMPARE(f.committed(), item);
        f.render();
        QStringList texts;
        for (CGraphicsTextItem *label : item->pairLabels())
            texts << label->toPlainText();
        QCOMPARE(texts, (QStringList{"30.00 pixels", "60.00 pixels", "40.00 pixels", "90.00 pixels"}));
        // Kept where they were after the finish.
        item->setCoordinate(1, QPointF(150, 10));
        f.render();
        QCOMPARE(item->pairLabels()[0]->pos(), QPointF(item->mapFromScene(QPointF(130, 300))));
        // The text follows the moved point, 150 - 100 = 50, while the label stays at the old click
        // position.
        QCOMPARE(item->pairLabels()[0]->toPlainText(), QStringLiteral("50.00 pixels"));
    }

    void guidesCountByOneAxis()
    {
        OffsetFixture f(37);
        // Only one coordinate of a point places its guide: the 999 does not shift the vertical
        // guide at x = 130. So (101, 400) hits the guide at x = 100 and (600, 141) the one at y =
        // 140, while (115, 120) is at least 15 away from each guide.
        OffsetQtAnnotation *item = f.add(37, {{100, 0}, {130, 999}, {0, 0}, {0, 0},
                                              {0, 100}, {0, 140}, {0, 0}, {0, 0}});
        f.render();
        QVERIFY(item->contains(item->mapFromScene(QPointF(101, 400))));
        QVERIFY(item->contains(item->mapFromScene(QPointF(600, 141))));
        QVERIFY(!item->contains(item->mapFromScene(QPointF(115, 120))));
        QCOMPARE(item->pairLabels()[0]->pos(), QPointF(item->mapFromScene(QPointF(130, 999))));
    }

    void dragNearAGuideMovesItsPair()
    {
        OffsetFixture f(37);
        OffsetQtAnnotation *item = f.add(37, {{100, 0}, {130, 0}, {200, 0}, {260, 0},
                                              {0, 100}, {0, 140}, {0, 200}, {0, 290}});
        f.render();
        // The hover has to come before the move, since it picks the pair that moves. x = 202 is 2
        // away from the guide of point 2, so points 2 and 3 both shift by (10, 10) and point 0
        // stays.
        f.hover(item, QPointF(202, 400));
        QCOMPARE(item->hoveredGuide(), 2);
        item->moveBy(QPointF(10, 10));
        QCOMPARE(item->getAnnotation()->point(2), QPointF(210, 10));
        QCOMPARE(item->getAnnotation()->point(3), QPointF(270, 10));
        QCOMPARE(item->getAnnotation()->point(0), QPointF(100, 0));
    }

    void cancelEmptiesTheWorkingPoints()
    {
        OffsetFixture f(37);
        f.click({100, 50});
        f.click({130, 60});
        f.tool->cancelAnnotation();
        QVERIFY(!f.tool->cursorGuide());
        f.click({300, 50});
        // A count of 3 here would mean that the two cancelled points were still in the tool.
        QCOMPARE(f.points(), 1);
        f.click({310, 60});
        QCOMPARE(f.points(), 2);
    }

    void guideLeavesWithItsManager()
    {
        OffsetFixture f(37);
        f.move({90, 40});
        QVERIFY(f.tool->cursorGuide());
        QGraphicsItem *guide = f.tool->cursorGuide();
        QVERIFY(f.scene.items().contains(guide));
        // The guide sits in the scene while the tool keeps a pointer to it. The tool outlives the
        // manager here, so it has to drop that pointer; the local guide is not used after this
        // line.
        f.manager.reset();
        QVERIFY(!f.tool->cursorGuide());
    }

    void ebrLength()
    {
        EBRFixture f(38);
        f.click({100, 100});
        f.move({130, 140});
        // A 3-4-5 triangle: offsets of 30 and 40 give 50.
        QCOMPARE(f.liveLabel(), QStringLiteral("Length:50.00 pixels"));
        // Back on the first point the segment has no direction and so no normals. The two helper
        // lines are hidden rather than removed, and they go away once the second click commits.
        f.move({100, 100});
        QCOMPARE(f.aids<QGraphicsLimitLineItem>().size(), 2);
        for (QGraphicsLimitLineItem *line : f.aids<QGraphicsLimitLineItem>())
            QVERIFY(!line->isVisible());
        f.click({130, 140});
        EBRQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->composeLabel(), QStringLiteral("Length : 50.00 pixels"));
        QCOMPARE(f.aids<QGraphicsLimitLineItem>().size(), 0);
    }

    void ebrHits_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("hit");
        QTest::newRow("segment") << QPointF(115, 121) << true;
        // The segment runs along (30, 40), so (4, -3) is perpendicular to it; 20 steps from a lead
        // to (180, 40), 100 pixels away from the segment.
        QTest::newRow("far along the normal at a") << QPointF(100 + 4 * 20, 100 - 3 * 20) << true;
        QTest::newRow("normal at b") << QPointF(130 + 4 * 20, 140 - 3 * 20) << true;
        QTest::newRow("extension") << QPointF(160, 180) << false;
        // This point lies 10 pixels from the normal at b, which is too far to count as a hit.
        QTest::newRow("beside") << QPointF(200, 100) << false;
    }
    void ebrHits()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, hit);
        EBRFixture f(38);
        EBRQtAnnotation *item = f.add(38, {{100, 100}, {130, 140}});
        f.render();
        QCOMPARE(item->contains(item->mapFromScene(at)), hit);
    }

    void ebrPaintsInsideTheImageOnly()
    {
        EBRFixture f(38);
        EBRQtAnnotation *item = f.add(38, {{100, 100}, {130, 140}});
        QVERIFY(!item->isSelected());
        QImage image(640, 480, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        // Source and target rectangles are equal, so scene coordinates can be used as pixel
        // coordinates below.
        f.scene.render(&painter, QRectF(0, 0, 640, 480), QRectF(0, 0, 640, 480));
        painter.end();
        // Midpoint square (white, translucent) and a normal far from the segment.
        QVERIFY(image.pixelColor(115, 120) != QColor(Qt::black));
        // This is (20, 160), on the opposite side of the segment from the points in ebrHits_data,
        // so the normal has to run both ways.
        QVERIFY(image.pixelColor(100 - 4 * 20, 100 + 3 * 20) != QColor(Qt::black));
        QCOMPARE(image.pixelColor(400, 50), QColor(Qt::black));
    }

    void ebrWithEqualEndsDrawsTheSegmentOnly()
    {
        EBRFixture f(38);
        // Equal ends give no direction for a normal. The point itself can still be hit 1 pixel
        // away, but (100, 300) must miss.
        EBRQtAnnotation *item = f.add(38, {{100, 100}, {100, 100}});
        f.render();
        QVERIFY(item->contains(item->mapFromScene(QPointF(101, 100))));
        QVERIFY(!item->contains(item->mapFromScene(QPointF(100, 300))));
        QCOMPARE(item->composeLabel(), QStringLiteral("Length : 0.00 pixels"));
    }

    void sceneRectangleChangeMovesTheBounds()
    {
        EBRFixture f(38);
        EBRQtAnnotation *item = f.add(38, {{100, 100}, {130, 140}});
        // The item covers the whole scene rectangle, so its bounds must follow a change made after
        // it was added. The lookup near (1900, 900) also shows that the scene finds the item in
        // the new area.
        f.scene.setSceneRect(0, 0, 2000, 1000);
        QCOMPARE(item->boundingRect(), item->mapRectFromScene(QRectF(0, 0, 2000, 1000)));
        QVERIFY(f.scene.items(QRectF(1900, 900, 10, 10)).contains(item));
    }
};

QTEST_MAIN(TestOffsetAnnotation)
#include "tst_offsetannotation.moc"
