/*
 * Drives the tool that draws concentric circles and checks the annotation it commits. The first
 * three points fix a base circle; each further point adds a circle about the same centre that runs
 * through it, so n points give n - 2 circles once n is at least 3. Tests either send mouse and key
 * events through the fixture or add a finished item from points. Radius labels are read after a
 * render in every test here.
 */
#include "measuretoolfixture.h"

#include "annotation.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "cgraphicstextitem.h"
#include "tpconcentriccircleannotation.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QKeyEvent>
#include <QtTest>

#include <vector>

namespace {

struct Fixture
    : AnnotationTest::MeasureToolFixture<TpConcentricCircleAnnotationTool, TpConcentricCircleQtAnnotation>
{
    Fixture() : MeasureToolFixture(ORVIK::MEASURE::SHAPE_THREE_POINT_CONCENTRIC_CIRCLE) {}

    // Hides the base class's add and fixes the type to 33, the key under which initTestCase finds
    // both the tool and the item class.
    TpConcentricCircleQtAnnotation *add(const std::vector<QPointF> &points)
    {
        return MeasureToolFixture::add(33, points);
    }
    int aidCount() const
    {
        // Adds up the ellipses, lines and text boxes used as previews while drawing. Zero after a
        // commit or cancel means that none was left behind.
        return aids<QGraphicsEllipseItem>().size() + aids<QGraphicsLineItem>().size()
               + aids<QGraphicsTextItemWithBackground>().size();
    }
    // The texts of the shown radius labels.
    static QStringList shownLabels(const TpConcentricCircleQtAnnotation *item)
    {
        // Keeps the order of radiusLabels() and skips hidden labels, so the result is what a user
        // would see and not what exists.
        QStringList list;
        for (CGraphicsTextItem *label : item->radiusLabels())
            if (label->isVisible())
                list << label->toPlainText();
        return list;
    }
};

// The base circle about (105, 105) of radius 7.07.
const QPoint kA(100, 100);
// The angle at kA is a right angle, so kB to kC is a diameter: its midpoint is (105, 105) and half
// its length, 14.14 / 2, is 7.07.
const QPoint kB(110, 100);
const QPoint kC(100, 110);

} // namespace

class TestTpConcentricCircleAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dynamic_cast<TpConcentricCircleAnnotationTool *>(AnnotationToolManager::instance().tool(33).get()));
        QVERIFY(AnnotationItemFactory::instance().isRegistered(33));
    }

    void init()
    {
        // Runs before each test function, since the measuring state is shared:
        // labelsInMicrometres, for one, changes the scale.
        AnnotationTest::resetMeasureState();
    }

    void noAction()
    {
        Fixture f;
        QCOMPARE(f.tool->name(), QStringLiteral("threepointconcentriccircles"));
        QVERIFY(!f.tool->getToolAction());
    }

    void clicksAndDoubleClickCommit()
    {
        Fixture f;
        f.click(kA);
        f.move(kB);
        // With one point placed the live label shows the distance to the cursor, here from (100,
        // 100) to (110, 100).
        QCOMPARE(f.liveLabel(), QStringLiteral("10.00 pixels"));
        f.click(kB);
        f.move(kC);
        // With two points placed the cursor serves as the third: radius 7.07, perimeter 2 * pi *
        // 7.07 = 44.43, area pi * 50 = 157.08.
        QCOMPARE(f.liveLabel(), QStringLiteral("Radius:7.07  pixels\nPerimeter:44.43  pixels\n"
                                               "Area:157.08  pixels^2"));
        f.click(kC);
        // From the third point on: circle and radius previews, no values.
        QCOMPARE(f.aidCount(), 0);
        f.move({105, 108});
        QVERIFY(f.aids<QGraphicsTextItemWithBackground>().isEmpty());
        // The cursor is 3 below the centre (105, 105), so the circle preview spans 102 to 108 both
        // ways and the line runs from the centre to the cursor.
        QCOMPARE(f.aids<QGraphicsEllipseItem>().first()->rect(), QRectF(102, 102, 6, 6));
        QCOMPARE(f.aids<QGraphicsLineItem>().first()->line(), QLineF(105, 105, 105, 108));
        f.click({105, 108});
        f.move({105, 115});
        // The double click places its own point and then commits, which makes five points with the
        // four clicked before.
        f.doubleClick({105, 115});
        QCOMPARE(f.aidCount(), 0);
        QCOMPARE(f.points(), -1);
        QVERIFY(!f.tool->isDrawing());
        TpConcentricCircleQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->getAnnotation()->pointCount(), 5);
        f.render();
        // Numbered in the order of the clicks, not by size: the second circle, of radius 3, is
        // smaller than the base.
        QCOMPARE(Fixture::shownLabels(item), (QStringList{"1:7.07 pixels", "2:3.00 pixels", "3:10.00 pixels"}));
        QVERIFY(!item->labelItem() || !item->labelItem()->isVisible());
    }

    void doubleClickAsThirdPointGivesOneCircle()
    {
        Fixture f;
        f.click(kA);
        f.click(kB);
        // Three points are the least that commit, and they give the base circle alone.
        f.doubleClick(kC);
        TpConcentricCircleQtAnnotation *item = f.committed();
        QVERIFY(item);
        f.render();
        QCOMPARE(Fixture::shownLabels(item), QStringList{"1:7.07 pixels"});
    }

    void escapeThenShortDrawingCommitsNothing()
    {
        Fixture f;
        f.click(kA);
        f.click(kB);
        f.click(kC);
        f.click({105, 108});
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        f.tool->keyPressEvent(&escape);
        QCOMPARE(f.points(), -1);
        f.click({300, 300});
        // Click and double click make two points, one short of a circle. If Escape had left
        // earlier points behind, this would commit an item.
        f.doubleClick({350, 320});
        QVERIFY(f.manager->getItems().isEmpty());
        QCOMPARE(f.points(), -1);
        QCOMPARE(f.aidCount(), 0);
    }

    void finishAnnotationAddsACircle()
    {
        Fixture f;
        f.click(kA);
        // Called with one point placed, so kB makes only two: the drawing is dropped.
        f.tool->finishAnnotation(kB);
        QCOMPARE(f.points(), -1);
        f.click(kA);
        f.click(kB);
        // As the third point it completes the base circle but does not commit; the drawing goes on
        // until a double click or a cancel.
        f.tool->finishAnnotation(kC);
        QVERIFY(f.tool->isDrawing());
        QCOMPARE(f.points(), 3);
        f.tool->cancelAnnotation();
        QCOMPARE(f.aidCount(), 0);
        QVERIFY(f.manager->getItems().isEmpty());
    }

    void labelsInMicrometres()
    {
        // The factor 0.5 halves the lengths: 7.07 pixels become 3.54 and 10 pixels become 5.00.
        // init() resets the state before the next test.
        AnnotationTest::resetMeasureState(3, 0.5f);
        Fixture f;
        TpConcentricCircleQtAnnotation *item = f.add({kA, kB, kC, {105, 115}});
        f.render();
        QCOMPARE(Fixture::shownLabels(item), (QStringList{"1:3.54 µm", "2:5.00 µm"}));
    }

    void innerCircleKeepsTheBaseInBounds()
    {
        Fixture f;
        // Base circle about (300, 200) of radius 100, with an inner circle of radius 10. The
        // bounds must follow the larger base even though the inner circle was added last.
        TpConcentricCircleQtAnnotation *item = f.add({{200, 200}, {300, 100}, {400, 200}, {310, 200}});
        f.render();
        const double grow = 14.5;
        QCOMPARE(item->sceneBoundingRect(), QRectF(200, 100, 200, 200).adjusted(-grow, -grow, grow, grow));
        auto hits = [&](QPointF scene) { return item->contains(item->mapFromScene(scene)); };
        QVERIFY(hits({300, 105}));       // the base circle
        // The point is 18 from the centre, so 8 outside the inner circle, and still counts as a
        // hit. A point 11 outside the base misses, although it lies within the bounds, whose top
        // edge is at 85.5.
        QVERIFY(hits({318, 200}));       // the inner circle
        QVERIFY(hits({305, 200}));       // the centre
        QVERIFY(!hits({350, 200}));
        QVERIFY(!hits({300, 100 - 11}));
    }

    void fewerPointsHideTheirLabels()
    {
        Fixture f;
        TpConcentricCircleQtAnnotation *item = f.add({kA, kB, kC, {105, 108}, {105, 115}});
        f.render();
        QCOMPARE(Fixture::shownLabels(item).size(), 3);
        // Dropping the last point must take the third label off the view and leave the first two
        // as they were.
        item->setCoordinates({QPointF(kA), QPointF(kB), QPointF(kC), QPointF(105, 108)});
        f.render();
        QCOMPARE(Fixture::shownLabels(item), (QStringList{"1:7.07 pixels", "2:3.00 pixels"}));
        // Two points define no circle: the item shows no label, has empty bounds and cannot be hit
        // even at one of its own points.
        item->setCoordinates({QPointF(kA), QPointF(kB)});
        f.render();
        QVERIFY(Fixture::shownLabels(item).isEmpty());
        QVERIFY(item->boundingRect().isEmpty());
        QVERIFY(!item->contains(item->mapFromScene(QPointF(kA))));
    }

    void showLabelsAndStyle()
    {
        Fixture f;
        TpConcentricCircleQtAnnotation *item = f.add({kA, kB, kC, {105, 115}});
        f.render();
        annotationSettings().showLabels = false;
        // The setting is global and the item is not told of the change; the test renders again
        // before it reads the labels.
        f.render();
        QVERIFY(Fixture::shownLabels(item).isEmpty());
        annotationSettings().showLabels = true;
        f.render();
        QCOMPARE(Fixture::shownLabels(item).size(), 2);
        QFont font(QStringLiteral("DejaVu Sans"), 17);
        item->setLabelFont(font);
        item->setLabelColor(Qt::green);
        // Font and colour must reach every radius label, and the labels must keep their size on
        // screen when the view is zoomed.
        for (CGraphicsTextItem *label : item->radiusLabels()) {
            QCOMPARE(label->font().pointSize(), 17);
            QCOMPARE(label->defaultTextColor(), QColor(Qt::green));
            QVERIFY(label->flags() & QGraphicsItem::ItemIgnoresTransformations);
        }
    }

    void hoverTakesTheNearestPoint()
    {
        Fixture f;
        TpConcentricCircleQtAnnotation *item = f.add({{200, 200}, {300, 100}, {400, 200}, {300, 260}});
        f.render();
        // About 5.4 from the fourth point (300, 260), near enough to count as being on its handle.
        f.hover(item, {305, 262});
        QCOMPARE(item->hoverIndexes().first, 3);
        QVERIFY(item->isHandleHovered());
        QCOMPARE(f.view.viewport()->cursor().shape(), Qt::PointingHandCursor);
        // The fourth point is still the nearest, 45 away against 100 or more for the others, but
        // too far for its handle. The index is therefore set without a handle being hovered, and
        // the cursor shows a move.
        f.hover(item, {300, 215});
        QCOMPARE(item->hoverIndexes().first, 3);
        QVERIFY(!item->isHandleHovered());
        QCOMPARE(f.view.viewport()->cursor().shape(), Qt::SizeAllCursor);
    }
};

QTEST_MAIN(TestTpConcentricCircleAnnotation)
#include "tst_tpconcentriccircleannotation.moc"
