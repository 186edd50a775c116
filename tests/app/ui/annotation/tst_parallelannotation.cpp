/*
 * Checks two tools that measure how far points lie from a base line: type 7 takes one point beside
 * the base, type 8 takes one or more and labels each distance. Tests either click an annotation
 * into being or insert a finished one with add(), then read its points, labels and hit areas.
 * While drawing, points() gives the number of points so far, and -1 means that no drawing is under
 * way. Unit and scale are reset before each test, so the expected labels are plain pixel
 * distances.
 */
#include "measuretoolfixture.h"

#include "annotation.h"
#include "annotationtoolmanager.h"
#include "cgraphicstextitem.h"
#include "parallelannotation.h"
#include "settingsmanager.h"

#include <QAction>
#include <QGraphicsLineItem>
#include <QtTest>

#include <cmath>

using ORVIK::GLOBAL::SettingsManager;

namespace {

using ParallelFixture = AnnotationTest::MeasureToolFixture<ParallelAnnotationTool, ParallelQtAnnotation>;
using GroupFixture =
    AnnotationTest::MeasureToolFixture<ParallelGroupAnnotationTool, ParallelGroupQtAnnotation>;

// Compares each axis on its own, so a point may be off by just under eps in both x and y.
bool near(const QPointF &a, const QPointF &b, double eps = 0.01)
{
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

// Keeps the list order and skips hidden labels, so a label left over from a removed point does not
// count. The list must hold no null entries.
QStringList visibleTexts(const QList<CGraphicsTextItem *> &labels)
{
    QStringList texts;
    for (CGraphicsTextItem *label : labels)
        if (label->isVisible())
            texts << label->toPlainText();
    return texts;
}

} // namespace

class TestParallelAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AnnotationToolManager &registry = AnnotationToolManager::instance();
        // Runs before any fixture exists, so both tools must already be registered under their
        // numbers; a missing tool or another class makes the cast null.
        QVERIFY(dynamic_cast<ParallelAnnotationTool *>(registry.tool(7).get()));
        QVERIFY(dynamic_cast<ParallelGroupAnnotationTool *>(registry.tool(8).get()));
    }

    void init()
    {
        AnnotationTest::resetMeasureState(0, 1.0f);
        // The settings object is shared between tests, so this is set again each time.
        SettingsManager::instance()->show_centerline = false;
    }

    void actions()
    {
        ParallelFixture parallel(7);
        QCOMPARE(parallel.actionTexts(), (QStringList{"linementannotation", "LineAnnotation", "Line",
                                                       "linementannotation", "kept"}));
        GroupFixture group(8);
        QCOMPARE(group.actionTexts(), (QStringList{"rectanglementannotation", "BrokenLineAnnotation",
                                                    "BrokenLine", "rectanglementannotation", "kept"}));
    }

    void parallelCompletesOnTheThirdClick()
    {
        ParallelFixture f(7);
        f.click({100, 100});
        f.click({200, 100});
        // The base runs along y = 100, so the pointer at y = 130 is 30 away and the live label
        // shows that before the third click.
        f.move({150, 130});
        QCOMPARE(f.liveLabel(), QStringLiteral("30.00 pixels"));
        QCOMPARE(f.aids<QGraphicsLineItem>().size(), 4);
        f.click({150, 130});
        // The third click ends the drawing by itself, without a double click.
        QCOMPARE(f.points(), -1);
        ParallelQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->getAnnotation()->pointCount(), 3);
        QCOMPARE(item->composeLabel(), QStringLiteral("Distance : 30.00 pixels"));
        QCOMPARE(f.aids<QGraphicsLineItem>().size(), 0);
        QCOMPARE(f.liveLabel(), QString());
        // No fourth point: the next click starts a new annotation.
        f.click({300, 300});
        QCOMPARE(f.points(), 1);
        // The extra click went to the new annotation and left the finished one alone.
        QCOMPARE(item->getAnnotation()->pointCount(), 3);
    }

    void parallelFollowsItsPoints()
    {
        ParallelFixture f(7);
        ParallelQtAnnotation *item = f.add(7, {{100, 100}, {200, 100}, {150, 130}});
        // From (120, 150) straight down to the base at y = 100 gives a length of 50, with its foot
        // at (120, 100).
        item->setCoordinate(2, QPointF(120, 150));
        QCOMPARE(item->getAnnotation()->length(), 50.0);
        QVERIFY(near(item->getAnnotation()->derivedPoints().front(), QPointF(120, 100)));
        // Turning the base line turns the parallel through p2.
        item->setCoordinate(0, QPointF(100, 0));
        // The base now runs from (100, 0) to (200, 100). For the unchanged p2 at (120, 150) the
        // foot is (185, 85), so o is (-65, 65) and its dot product with (100, 100) is 0.
        const QPointF foot = item->getAnnotation()->derivedPoints().front();
        const QPointF o = item->getAnnotation()->point(2) - foot;
        const QPointF base = item->getAnnotation()->point(1) - item->getAnnotation()->point(0);
        QVERIFY(std::abs(QPointF::dotProduct(o, base)) < 1e-6);
        f.render();
        // (150, 50) is the middle of the turned base and (120, 150) is p2 itself. (300, 300) is
        // about 21 away from the parallel y = x + 30 even if that is extended.
        QVERIFY(item->contains(item->mapFromScene(QPointF(150, 50))));
        QVERIFY(item->contains(item->mapFromScene(QPointF(120, 150))));
        QVERIFY(!item->contains(item->mapFromScene(QPointF(300, 300))));
    }

    void finishWithOnePointDiscards()
    {
        ParallelFixture f(7);
        f.click({100, 100});
        // Even if the finishing position counted as a point there would be two, and the annotation
        // needs three.
        f.tool->finishAnnotation({150, 150});
        QCOMPARE(f.points(), -1);
        QVERIFY(!f.committed());
        QVERIFY(!f.tool->isDrawing());
    }

    void wrongPointCountIsInert_data()
    {
        // One point too few and one too many for an annotation that takes exactly three.
        QTest::addColumn<int>("count");
        QTest::newRow("two") << 2;
        QTest::newRow("four") << 4;
    }
    void wrongPointCountIsInert()
    {
        QFETCH(int, count);
        ParallelFixture f(7);
        std::vector<QPointF> points;
        for (int i = 0; i < count; ++i)
            points.emplace_back(100 + 10 * i, 100 + 7 * i);
        ParallelQtAnnotation *item = f.add(7, points);
        f.render();
        QVERIFY(item->boundingRect().isEmpty());
        // (100, 100) is the first point of the item, so a miss here comes from the wrong count and
        // not from the distance.
        QVERIFY(!item->contains(item->mapFromScene(QPointF(100, 100))));
    }

    void pointLineDistances()
    {
        // The first two points form the base at y = 100. The third lies 30 below it and the
        // fourth, at (120, 100), on it, which gives the labels 30.00 and 0.00 in point order.
        GroupFixture f(8);
        f.click({100, 100});
        f.move({150, 100});
        f.click({200, 100});
        f.move({150, 130});
        f.click({150, 130});
        f.move({120, 100});
        // The double click both adds the fourth point and ends the drawing.
        f.doubleClick({120, 100});
        QCOMPARE(f.points(), -1);
        ParallelGroupQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->getAnnotation()->pointCount(), 4);
        f.render();
        QCOMPARE(visibleTexts(item->pointLabels()), (QStringList{"30.00 pixels", "0.00 pixels"}));
        // The distances are shown at the points, so the common label may be absent or hidden, but
        // not visible.
        QVERIFY(!item->labelItem() || !item->labelItem()->isVisible());
    }

    void fewerThanThreePointsDiscard()
    {
        GroupFixture f(8);
        f.click({100, 100});
        f.move({150, 100});
        // The double click brings the count to two, which is a base line without any point to
        // measure.
        f.doubleClick({200, 100});
        QCOMPARE(f.points(), -1);
        QVERIFY(!f.committed());
    }

    void doubleClickOnTheBaseLineAddsAPoint()
    {
        GroupFixture f(8);
        ParallelGroupQtAnnotation *item = f.add(8, {{100, 100}, {200, 100}, {150, 140}});
        f.render();
        // One pixel off the base still counts as hovering. The double click then lands on the same
        // spot and raises the count from 3 to 4, while (130, 160) is 60 away and clears the hover.
        f.hover(item, QPointF(130, 101));
        QVERIFY(item->isBaseLineHovered());
        AnnotationTest::sendToTool(*f.tool, QEvent::MouseButtonDblClick, {130, 101});
        QCOMPARE(item->getAnnotation()->pointCount(), 4);
        f.hover(item, QPointF(130, 160));
        QVERIFY(!item->isBaseLineHovered());
    }

    void staleLabelsAreHidden()
    {
        GroupFixture f(8);
        // The points beyond the base are 40 and 50 away from it. After the last one is dropped,
        // its label must no longer show, which leaves 40.00 alone.
        ParallelGroupQtAnnotation *item = f.add(8, {{100, 100}, {200, 100}, {150, 140}, {160, 150}});
        f.render();
        QCOMPARE(visibleTexts(item->pointLabels()).size(), 2);
        item->setCoordinates({{100, 100}, {200, 100}, {150, 140}});
        f.render();
        QCOMPARE(visibleTexts(item->pointLabels()), QStringList{"40.00 pixels"});
    }
};

QTEST_MAIN(TestParallelAnnotation)
#include "tst_parallelannotation.moc"
