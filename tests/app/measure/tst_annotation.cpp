/*
 * Checks the geometry, editing rules, change flags and JSON entry of an annotation. A type number
 * and a list of points go in, and area, length, derived points, derived values and handles are
 * compared with figures worked out by hand. Table rows are fetched by the test that follows each
 * table, which builds its annotation through make(). The later tests edit an existing annotation
 * and check which state is kept, such as a polygon's centre or the modified flag. Settings are
 * global, so init() resets them before each run.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationsettings.h"
#include "shapegeometry.h"

#include <QJsonArray>

#include <cmath>
#include <functional>

using Points = QVector<QPointF>;
using Values = QVector<double>;

// Lets the type travel through QVariant, which the test table of modifiedFlag() needs. The macro
// specialises a template and so has to stand outside any namespace.
Q_DECLARE_METATYPE(std::function<void(Annotation &)>)

namespace {

constexpr double kPi = 3.141592653589793;

std::vector<QPointF> toStd(const Points &points)
{
    return std::vector<QPointF>(points.begin(), points.end());
}

Points toQt(const std::vector<QPointF> &points)
{
    return Points(points.begin(), points.end());
}

// The type goes in before the points, so the geometry is computed for the right type. Both flags,
// modified and label dirty, are set on return; tests of a flag clear it first.
std::shared_ptr<Annotation> make(int type, const Points &points)
{
    auto a = std::make_shared<Annotation>();
    a->setType(type);
    a->setCoordinates(toStd(points));
    return a;
}

bool samePoints(const std::vector<QPointF> &a, const Points &b, double tolerance = 1e-9)
{
    // The sizes are compared first because the loop indexes both lists by the length of b.
    if (int(a.size()) != b.size())
        return false;
    for (int i = 0; i < b.size(); ++i)
        if (std::fabs(a[std::size_t(i)].x() - b[i].x()) > tolerance ||
            std::fabs(a[std::size_t(i)].y() - b[i].y()) > tolerance)
            return false;
    return true;
}

QString describe(const std::vector<QPointF> &points)
{
    QStringList parts;
    for (const QPointF &p : points)
        parts << QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
    return parts.join(QLatin1Char(' '));
}

Points hexagon(QPointF center, QPointF first)
{
    // Vertex 0 is the given first point, and the others follow in the order the library itself
    // uses.
    return toQt(ORVIK::MEASURE::RegularPolygonPoints(center, first, 6));
}

} // namespace

class TstAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void emptyAnnotation_data();
    void emptyAnnotation();
    void areaAndLength_data();
    void areaAndLength();
    void derivedValues_data();
    void derivedValues();
    void handles_data();
    void handles();
    void boundingBox_data();
    void boundingBox();
    void curveNeedsTwoPoints();
    void polygonCentreIsDerivedOnce();
    void polygonVertexKeepsItsIndex_data();
    void polygonVertexKeepsItsIndex();
    void polygonMovesWithItsCentre();
    void insertPoint_data();
    void insertPoint();
    void point_data();
    void point();
    void outOfRangeIndexesChangeNothing();
    void modifiedFlag_data();
    void modifiedFlag();
    void everyRecomputationDirtiesTheLabel();
    void appendPointWidensSinglePrecision();
    void colorFallsBackToTheLineColour();
    void fileEntry();
};

void TstAnnotation::init()
{
    // Qt Test calls init() before every row, so a line colour changed by one test does not reach
    // the next.
    resetAnnotationSettings();
}

void TstAnnotation::emptyAnnotation_data()
{
    QTest::addColumn<int>("type");
    for (int type : {0, 3, 5, 6, 8, 9, 10, 11, 12, 16, 17, 20, 30, 31, 33, 99})
        QTest::newRow(qPrintable(QStringLiteral("type %1").arg(type))) << type;
}

void TstAnnotation::emptyAnnotation()
{
    QFETCH(int, type);
    const auto a = make(type, {});
    QCOMPARE(a->area(), 0.0);
    QCOMPARE(a->length(), 0.0);
    QCOMPARE(a->pointCount(), 0);
    // No points give a box of two zero points, so width, height and centre are plain zeros as
    // well.
    QCOMPARE(a->boundingPoints(), std::make_pair(QPointF(0, 0), QPointF(0, 0)));
    QCOMPARE(a->boxWidth(), 0.0);
    QCOMPARE(a->boxHeight(), 0.0);
    QCOMPARE(a->boxCenter(), QPointF(0, 0));
}

void TstAnnotation::areaAndLength_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Points>("points");
    QTest::addColumn<double>("area");
    QTest::addColumn<double>("length");

    const Points triangle{QPointF(0, 0), QPointF(3, 0), QPointF(0, 4)};
    QTest::newRow("line") << 3 << Points{QPointF(0, 0), QPointF(3, 4)} << 0.0 << 5.0;
    // Centre (1, 1) and rim point (4, 5) are 3 and 4 apart, so the radius is 5, the area 25 pi and
    // the circumference 10 pi.
    QTest::newRow("circle") << 5 << Points{QPointF(1, 1), QPointF(4, 5)} << 25 * kPi << 10 * kPi;
    // A circle is measured only with exactly two points; a third gives zeros, not the circle of
    // the first two.
    QTest::newRow("circle, three points") << 5 << triangle << 0.0 << 0.0;
    // The right angle lies at (0, 0), so the side from (2, 0) to (0, 2) is the diameter. The
    // radius is sqrt(2), which gives an area of 2 pi.
    QTest::newRow("three-point circle") << 6 << Points{QPointF(0, 0), QPointF(2, 0), QPointF(0, 2)} << 2 * kPi
                                        << 2 * kPi * std::sqrt(2.0);
    QTest::newRow("three-point circle, two points") << 6 << Points{QPointF(0, 0), QPointF(2, 0)} << 0.0 << 0.0;
    // The foot of (5, 5) on the line is (5, 0), so the length is 5. The area is that of the
    // triangle of all three points, 10 * 5 / 2 = 25.
    QTest::newRow("parallel: foot to third point") << 7 << Points{QPointF(0, 0), QPointF(10, 0), QPointF(5, 5)}
                                                   << 25.0 << 5.0;
    QTest::newRow("rectangle TL-BR") << 9 << Points{QPointF(0, 0), QPointF(4, 3)} << 12.0 << 14.0;
    // The other diagonal of the same rectangle; the result must not depend on which corners were
    // given.
    QTest::newRow("rectangle BL-TR") << 9 << Points{QPointF(0, 3), QPointF(4, 0)} << 12.0 << 14.0;
    QTest::newRow("rectangle, three points") << 9 << triangle << 0.0 << 0.0;
    QTest::newRow("regular polygon, six points")
        << 10 << hexagon(QPointF(0, 0), QPointF(10, 0)) << 1.5 * std::sqrt(3.0) * 100 << 60.0;
    // Length needs all six points and is 0 here, while the area still covers the five present: the
    // full 150 sqrt(3) less one corner triangle of 25 sqrt(3).
    QTest::newRow("regular polygon, five points") << 10 << hexagon(QPointF(0, 0), QPointF(10, 0)).mid(0, 5)
                                                  << 125 * std::sqrt(3.0) << 0.0;
    QTest::newRow("curve through two points") << 12 << Points{QPointF(0, 0), QPointF(10, 0)} << 0.0 << 10.0;
    // Perimeter by Ramanujan's approximation (the elliptic integral gives 19.3768964411).
    QTest::newRow("ellipse") << 16 << Points{QPointF(0, 0), QPointF(4, 2)} << 8 * kPi << 19.37689643226017;
    // The second point is an offset from the centre, and its sign does not count: half axes 2 and
    // 4 give the same area and perimeter as 4 and 2.
    QTest::newRow("ellipse, upright") << 16 << Points{QPointF(0, 0), QPointF(2, -4)} << 8 * kPi
                                      << 19.37689643226017;
    // Closed adds the side back to the start: 3 + 5 + 4 = 12.
    QTest::newRow("polyline 17 is closed") << 17 << triangle << 6.0 << 12.0;
    QTest::newRow("region 20 is closed") << 20 << triangle << 6.0 << 12.0;
    QTest::newRow("region 20, one point") << 20 << Points{QPointF(2, 2)} << 0.0 << 0.0;
    // Open leaves out the closing side, 3 + 5 = 8, but the area is still taken as if the outline
    // were closed.
    QTest::newRow("free line is open") << 19 << triangle << 6.0 << 8.0;
    QTest::newRow("broken line is open") << 18 << triangle << 6.0 << 8.0;
    // The first and third points are the centres, (0, 0) and (6, 8), which are 10 apart; the
    // second and fourth lie on the rims.
    QTest::newRow("centre distance")
        << 30 << Points{QPointF(0, 0), QPointF(1, 0), QPointF(6, 8), QPointF(7, 8)} << 0.0 << 10.0;
    QTest::newRow("centre distance, three points") << 30 << triangle << 0.0 << 0.0;
    // Each group of three points fixes one circle, here with centres (0, 0) and (10, 0).
    QTest::newRow("three-point centre distance")
        << 31
        << Points{QPointF(-1, 0), QPointF(0, 1), QPointF(1, 0), QPointF(9, 0), QPointF(10, 1), QPointF(11, 0)}
        << 0.0 << 10.0;
    // Only the x difference counts, without its sign: |-3| = 3. The vertical row below takes |4|
    // in the same way.
    QTest::newRow("CD horizontal") << 34 << Points{QPointF(0, 0), QPointF(-3, 4)} << 0.0 << 3.0;
    QTest::newRow("CD vertical") << 35 << Points{QPointF(0, 0), QPointF(-3, 4)} << 0.0 << 4.0;
    QTest::newRow("CD both is a line") << 36 << Points{QPointF(0, 0), QPointF(-3, 4)} << 0.0 << 5.0;
    QTest::newRow("scale bar is a line") << 24 << Points{QPointF(0, 0), QPointF(0, 7)} << 0.0 << 7.0;
    // The defaults are the area of the outline and the length of the open path.
    QTest::newRow("unknown type keeps the defaults") << 99 << triangle << 6.0 << 8.0;
    QTest::newRow("one point") << 3 << Points{QPointF(5, 5)} << 0.0 << 0.0;
}

void TstAnnotation::areaAndLength()
{
    QFETCH(int, type);
    QFETCH(Points, points);
    QFETCH(double, area);
    QFETCH(double, length);
    const auto a = make(type, points);
    // An absolute tolerance is used because QCOMPARE compares doubles relatively, which leaves no
    // room for rounding around an expected 0.
    QVERIFY2(std::fabs(a->area() - area) < 1e-9, qPrintable(QString::number(a->area(), 'g', 17)));
    QVERIFY2(std::fabs(a->length() - length) < 1e-9, qPrintable(QString::number(a->length(), 'g', 17)));
}

void TstAnnotation::derivedValues_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Points>("points");
    QTest::addColumn<Points>("derivedPoints");
    // Values need not line up with the derived points: in the row for type 8 the distances 3, 1
    // and 2 are sorted to 1, 2, 3, while the feet keep the order of their points.
    QTest::addColumn<Values>("derivedValues");

    QTest::newRow("line end bars") << 3 << Points{QPointF(0, 0), QPointF(3, 4)} << Points{QPointF(-8, -6)}
                                   << Values{};
    QTest::newRow("auto line end bars") << 4 << Points{QPointF(3, 4), QPointF(0, 0)} << Points{QPointF(8, 6)}
                                        << Values{};
    // With no direction to work from, the offset is zero and not the result of a division by zero.
    QTest::newRow("line with coincident ends") << 3 << Points{QPointF(2, 2), QPointF(2, 2)} << Points{QPointF(0, 0)}
                                               << Values{};
    QTest::newRow("parallel foot") << 7 << Points{QPointF(0, 0), QPointF(10, 0), QPointF(5, 5)}
                                   << Points{QPointF(5, 0)} << Values{};
    // Feet in the order of their points, distances sorted.
    QTest::newRow("point-line distance, five points")
        << 8 << Points{QPointF(0, 0), QPointF(10, 0), QPointF(1, 3), QPointF(2, -1), QPointF(3, 2)}
        << Points{QPointF(1, 0), QPointF(2, 0), QPointF(3, 0)} << Values{1, 2, 3};
    // The derived point is not a position but a pair of angles in degrees: start 0 and span 90.
    // With y pointing down, (0, -1) lies a quarter turn upwards from (1, 0).
    QTest::newRow("angle") << 11 << Points{QPointF(0, 0), QPointF(1, 0), QPointF(0, -1)} << Points{QPointF(0, 90)}
                           << Values{};
    // The radii come in the order of the circles: (0, 0) to (3, 4) is 5, (9, 9) to (9, 11) is 2.
    QTest::newRow("centre distance") << 30 << Points{QPointF(0, 0), QPointF(3, 4), QPointF(9, 9), QPointF(9, 11)}
                                     << Points{} << Values{5, 2};
    // The derived points are the two centres and the values are their radii, 1 and 2.
    QTest::newRow("three-point centre distance")
        << 31 << Points{QPointF(-1, 0), QPointF(0, 1), QPointF(1, 0), QPointF(8, 0), QPointF(10, 2), QPointF(12, 0)}
        << Points{QPointF(0, 0), QPointF(10, 0)} << Values{1, 2};
    // The first point is the shared centre. The radii keep the order of the rim points and are not
    // sorted, so 5 stays before 2.
    QTest::newRow("concentric circles") << 32 << Points{QPointF(0, 0), QPointF(3, 4), QPointF(0, 2)} << Points{}
                                        << Values{5, 2};
    QTest::newRow("three-point concentric, three points")
        << 33 << Points{QPointF(-1, 0), QPointF(0, 1), QPointF(1, 0)} << Points{} << Values{1};
    // The first three points fix the centre (0, 0) and radius 1; each further point adds its
    // distance from that centre, 3 and 5.
    QTest::newRow("three-point concentric, five points")
        << 33 << Points{QPointF(-1, 0), QPointF(0, 1), QPointF(1, 0), QPointF(3, 0), QPointF(0, -5)} << Points{}
        << Values{1, 3, 5};
}

void TstAnnotation::derivedValues()
{
    QFETCH(int, type);
    QFETCH(Points, points);
    QFETCH(Points, derivedPoints);
    QFETCH(Values, derivedValues);
    const auto a = make(type, points);
    QVERIFY2(samePoints(a->derivedPoints(), derivedPoints, 1e-4), qPrintable(describe(a->derivedPoints())));
    const std::vector<double> values = a->derivedValues();
    QCOMPARE(int(values.size()), derivedValues.size());
    for (int i = 0; i < derivedValues.size(); ++i)
        QVERIFY2(std::fabs(values[std::size_t(i)] - derivedValues[i]) < 1e-9,
                 qPrintable(QString::number(values[std::size_t(i)], 'g', 17)));
    QCOMPARE(a->geometry().derivedPoints, a->derivedPoints());
}

void TstAnnotation::handles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Points>("points");
    QTest::addColumn<Points>("handles");

    QTest::newRow("line: its points") << 3 << Points{QPointF(0, 0), QPointF(3, 4)}
                                      << Points{QPointF(0, 0), QPointF(3, 4)};
    // The centre is a stored point but not a handle.
    QTest::newRow("circle: the rim point") << 5 << Points{QPointF(1, 1), QPointF(4, 5)} << Points{QPointF(4, 5)};
    // Corners run down the left side first, while the edge middles run top, right, bottom, left.
    // Middle 0 therefore does not lie between corners 0 and 1.
    QTest::newRow("rectangle: corners and edge middles")
        << 9 << Points{QPointF(0, 0), QPointF(4, 2)}
        << Points{QPointF(0, 0), QPointF(0, 2), QPointF(4, 2), QPointF(4, 0),
                  QPointF(2, 0), QPointF(4, 1), QPointF(2, 2), QPointF(0, 1)};
    // Handle 0 is the first point as drawn, even when that is the bottom right corner.
    QTest::newRow("picture, drawn backwards, not normalised")
        << 15 << Points{QPointF(4, 2), QPointF(0, 0)}
        << Points{QPointF(4, 2), QPointF(4, 0), QPointF(0, 0), QPointF(0, 2),
                  QPointF(2, 2), QPointF(0, 1), QPointF(2, 0), QPointF(4, 1)};
    // Half axes 4 and 3 around (10, 10) give the left, right, top and bottom ends, in that order.
    QTest::newRow("ellipse: axis ends") << 16 << Points{QPointF(10, 10), QPointF(14, 7)}
                                        << Points{QPointF(6, 10), QPointF(14, 10), QPointF(10, 7), QPointF(10, 13)};
    QTest::newRow("free line: first and last") << 19 << Points{QPointF(0, 0), QPointF(1, 1), QPointF(2, 0)}
                                               << Points{QPointF(0, 0), QPointF(2, 0)};
    // The only point is both first and last, so it appears twice; code that reads two handles
    // still finds them.
    QTest::newRow("region, one point") << 20 << Points{QPointF(3, 3)} << Points{QPointF(3, 3), QPointF(3, 3)};
}

void TstAnnotation::handles()
{
    QFETCH(int, type);
    QFETCH(Points, points);
    QFETCH(Points, handles);
    const auto a = make(type, points);
    QVERIFY2(samePoints(a->handles(), handles), qPrintable(describe(a->handles())));
}

void TstAnnotation::boundingBox_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<QPointF>("lo");
    QTest::addColumn<QPointF>("hi");

    // A box that started from zero instead of from the first point would reach up to (0, 0) here.
    QTest::newRow("all negative") << Points{QPointF(-5, -3), QPointF(-2, -7)} << QPointF(-5, -7) << QPointF(-2, -3);
    QTest::newRow("one point") << Points{QPointF(4, 9)} << QPointF(4, 9) << QPointF(4, 9);
    QTest::newRow("spread") << Points{QPointF(1, 5), QPointF(-1, 2), QPointF(3, -4)} << QPointF(-1, -4)
                            << QPointF(3, 5);
}

void TstAnnotation::boundingBox()
{
    QFETCH(Points, points);
    QFETCH(QPointF, lo);
    QFETCH(QPointF, hi);
    const auto a = make(17, points);
    QCOMPARE(a->boundingPoints(), std::make_pair(lo, hi));
    QCOMPARE(a->boxWidth(), hi.x() - lo.x());
    QCOMPARE(a->boxHeight(), hi.y() - lo.y());
    QCOMPARE(a->boxCenter(), (lo + hi) / 2);
    const QPointF half = (hi - lo) / 2;
    // The local box is relative to its own centre: corners (-5, -7) and (-2, -3) become (-1.5, -2)
    // and (1.5, 2).
    QCOMPARE(a->localBoundingPoints(), std::make_pair(-half, half));
}

void TstAnnotation::curveNeedsTwoPoints()
{
    const auto a = make(12, {QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)});
    QVERIFY(a->derivedPoints().size() > 3);
    // The old curve must go when too few points remain, or drawing and length would go on using
    // it.
    a->setCoordinates({QPointF(4, 4)});
    QVERIFY(a->derivedPoints().empty());
    QCOMPARE(a->length(), 0.0);
    a->setCoordinates({});
    QVERIFY(a->derivedPoints().empty());
}

void TstAnnotation::polygonCentreIsDerivedOnce()
{
    auto a = make(10, {});
    QVERIFY(a->derivedPoints().empty());
    a->appendPoint(QPointF(2, 4));
    QCOMPARE(toQt(a->derivedPoints()), (Points{QPointF(2, 4), QPointF(2, 4)}));
    a->appendPoint(QPointF(6, 8));
    // The centre was taken from the first point, and a second point does not change it.
    QCOMPARE(toQt(a->derivedPoints()), (Points{QPointF(2, 4), QPointF(2, 4)}));
    QCOMPARE(a->center(), QPointF(2, 4));
}

void TstAnnotation::polygonVertexKeepsItsIndex_data()
{
    QTest::addColumn<unsigned int>("index");
    for (unsigned int i = 0; i < 6; ++i)
        QTest::newRow(qPrintable(QStringLiteral("vertex %1").arg(i))) << i;
}

void TstAnnotation::polygonVertexKeepsItsIndex()
{
    QFETCH(unsigned int, index);
    // The tool gives the centre first and then the six vertices.
    auto a = make(10, {QPointF(100, 100)});
    // The six vertices replace the single centre point. The centre has to survive from the earlier
    // state, otherwise vertex 0 at (110, 100) would take its place.
    a->setCoordinates(toStd(hexagon(QPointF(100, 100), QPointF(110, 100))));
    const QPointF center = a->derivedPoints().front();
    QCOMPARE(center, QPointF(100, 100));

    // This lies 20 from the centre instead of 10, so dragging one vertex doubles the radius and
    // the length becomes 6 * 20 = 120.
    const QPointF moved(100, 80);
    a->setPoint(index, moved);
    const std::vector<QPointF> rebuilt = a->getCoordinates();
    QCOMPARE(rebuilt[index], moved);
    const Points expected = hexagon(center, moved);
    for (unsigned int i = 0; i < 6; ++i) {
        // The expected polygon starts at the dragged vertex, so the index is shifted and wraps:
        // for vertex 4, expected point 2 is compared with rebuilt point (4 + 2) % 6 = 0.
        const QPointF p = rebuilt[(index + i) % 6];
        QVERIFY2(std::fabs(p.x() - expected[int(i)].x()) < 1e-9 && std::fabs(p.y() - expected[int(i)].y()) < 1e-9,
                 qPrintable(describe(rebuilt)));
    }
    QVERIFY(std::fabs(a->length() - 120) < 1e-9);
}

void TstAnnotation::polygonMovesWithItsCentre()
{
    auto a = make(10, {QPointF(0, 0)});
    a->setCoordinates(toStd(hexagon(QPointF(0, 0), QPointF(10, 0))));
    a->moveBy(QPointF(5, 7));
    QCOMPARE(a->derivedPoints().front(), QPointF(5, 7));
    // (5, 17) lies 10 from the moved centre (5, 7), so the radius stays 10. A centre left behind
    // at (0, 0) would give a larger polygon.
    a->setPoint(0, QPointF(5, 17));
    for (const QPointF &p : a->getCoordinates())
        QVERIFY(std::fabs(QLineF(p, QPointF(5, 7)).length() - 10) < 1e-9);

    // Fewer than six points: only the one point changes.
    auto partial = make(10, {QPointF(0, 0), QPointF(1, 1), QPointF(2, 2)});
    partial->setPoint(1, QPointF(9, 9));
    QCOMPARE(toQt(partial->getCoordinates()), (Points{QPointF(0, 0), QPointF(9, 9), QPointF(2, 2)}));
}

void TstAnnotation::insertPoint_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<Points>("result");

    const QPointF a(1, 1), b(2, 2), c(3, 3), p(9, 9);
    // A negative index counts from the end: -1 + 3 = 2, so the new point goes before the old index
    // 2.
    QTest::newRow("-1: before the last") << -1 << Points{a, b, p, c};
    QTest::newRow("0: first") << 0 << Points{p, a, b, c};
    QTest::newRow("1") << 1 << Points{a, p, b, c};
    QTest::newRow("3: appends") << 3 << Points{a, b, c, p};
    QTest::newRow("beyond the end appends") << 99 << Points{a, b, c, p};
    QTest::newRow("-3: before the first") << -3 << Points{p, a, b, c};
    // -99 + 3 is still negative and is clamped to 0, just as 99 above is clamped to the size, 3.
    QTest::newRow("before the start goes first") << -99 << Points{p, a, b, c};
}

void TstAnnotation::insertPoint()
{
    QFETCH(int, index);
    QFETCH(Points, result);
    auto annotation = make(17, {QPointF(1, 1), QPointF(2, 2), QPointF(3, 3)});
    annotation->insertPoint(index, QPointF(9, 9));
    QCOMPARE(toQt(annotation->getCoordinates()), result);
    // For this type the handles are the points, so this shows that they are rebuilt after the
    // insertion.
    QCOMPARE(toQt(annotation->handles()), result);
}

void TstAnnotation::point_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QPointF>("point");

    QTest::newRow("-1: the last") << -1 << QPointF(3, 3);
    QTest::newRow("-3: the first") << -3 << QPointF(1, 1);
    QTest::newRow("0") << 0 << QPointF(1, 1);
    QTest::newRow("2") << 2 << QPointF(3, 3);
    // Out of range gives (0, 0), which a caller cannot tell from a real point at the origin; none
    // of the stored points is there.
    QTest::newRow("3: out of range") << 3 << QPointF();
    QTest::newRow("-4: out of range") << -4 << QPointF();
}

void TstAnnotation::point()
{
    QFETCH(int, index);
    QFETCH(QPointF, point);
    const auto annotation = make(17, {QPointF(1, 1), QPointF(2, 2), QPointF(3, 3)});
    QCOMPARE(annotation->point(index), point);
}

void TstAnnotation::outOfRangeIndexesChangeNothing()
{
    const Points points{QPointF(1, 1), QPointF(2, 2)};
    auto a = make(10, points);
    a->setModified(false);
    a->setPoint(2, QPointF(7, 7));
    // Becomes the largest unsigned value. Unlike point() and insertPoint(), these two calls do not
    // count from the end.
    a->setPoint(unsigned(-1), QPointF(7, 7));
    a->movePoint(2, QPointF(7, 7));
    a->movePoint(unsigned(-1), QPointF(7, 7));
    QCOMPARE(toQt(a->getCoordinates()), points);
    QVERIFY(!a->isModified());
}

void TstAnnotation::modifiedFlag_data()
{
    QTest::addColumn<std::function<void(Annotation &)>>("operation");
    QTest::addColumn<bool>("modified");

    using Op = std::function<void(Annotation &)>;
    // The lambda is wrapped in Op because a table cell must have exactly the type of its column.
    QTest::newRow("setType") << Op([](Annotation &a) { a.setType(5); }) << true;
    QTest::newRow("setCoordinates") << Op([](Annotation &a) { a.setCoordinates({QPointF(1, 1)}); }) << true;
    QTest::newRow("appendPoint floats") << Op([](Annotation &a) { a.appendPoint(1.0f, 2.0f); }) << true;
    QTest::newRow("appendPoint") << Op([](Annotation &a) { a.appendPoint(QPointF(1, 2)); }) << true;
    QTest::newRow("insertPoint") << Op([](Annotation &a) { a.insertPoint(0, QPointF(1, 2)); }) << true;
    // Moving points, here and in the next two rows, leaves the flag alone. A caller that wants a
    // finished drag to count as a change calls setModified() itself.
    QTest::newRow("setPoint") << Op([](Annotation &a) { a.setPoint(0, QPointF(1, 2)); }) << false;
    QTest::newRow("movePoint") << Op([](Annotation &a) { a.movePoint(0, QPointF(1, 2)); }) << false;
    QTest::newRow("moveBy (dragging)") << Op([](Annotation &a) { a.moveBy(QPointF(1, 2)); }) << false;
    QTest::newRow("updateGeometry") << Op([](Annotation &a) { a.updateGeometry(); }) << false;
    QTest::newRow("setName") << Op([](Annotation &a) { a.setName(QStringLiteral("x")); }) << false;
    QTest::newRow("setColor") << Op([](Annotation &a) { a.setColor(Qt::blue); }) << false;
    QTest::newRow("setTypeString") << Op([](Annotation &a) { a.setTypeString(QStringLiteral("x")); }) << false;
    QTest::newRow("setVariant") << Op([](Annotation &a) { a.setVariant(QStringLiteral("x")); }) << false;
}

void TstAnnotation::modifiedFlag()
{
    QFETCH(std::function<void(Annotation &)>, operation);
    QFETCH(bool, modified);
    auto a = make(3, {QPointF(0, 0), QPointF(5, 5)});
    QVERIFY(a->isModified());
    // make() has already set the flag, so it is cleared to show what the operation alone does.
    a->setModified(false);
    operation(*a);
    QCOMPARE(a->isModified(), modified);
}

void TstAnnotation::everyRecomputationDirtiesTheLabel()
{
    auto a = make(3, {QPointF(0, 0), QPointF(5, 5)});
    QVERIFY(a->isLabelDirty());
    a->clearLabelDirty();
    QVERIFY(!a->isLabelDirty());
    // The same call leaves the modified flag alone, so the two flags cannot stand in for each
    // other.
    a->moveBy(QPointF(1, 1));
    QVERIFY(a->isLabelDirty());
}

void TstAnnotation::appendPointWidensSinglePrecision()
{
    Annotation a;
    a.appendPoint(0.1f, 0.2f);
    // 0.1f widened to double is about 0.1000000015. The float overload keeps that error, while the
    // QPointF overload below stores 0.1 itself.
    QCOMPARE(a.point(0), QPointF(double(0.1f), double(0.2f)));
    a.appendPoint(QPointF(0.1, 0.2));
    QCOMPARE(a.point(1), QPointF(0.1, 0.2));
}

void TstAnnotation::colorFallsBackToTheLineColour()
{
    annotationSettings().lineColor = QColor(Qt::blue);
    auto a = std::make_shared<Annotation>();
    // storedColor() only looks, while the color() call on the next line also stores the fallback.
    // The order of the two checks matters.
    QVERIFY(!a->storedColor().isValid());
    QCOMPARE(a->color(), QColor(Qt::blue));
    // Stored once asked, so a later style change does not recolour it.
    annotationSettings().lineColor = QColor(Qt::green);
    QCOMPARE(a->color(), QColor(Qt::blue));
    a->setColor(QColor(Qt::yellow));
    QCOMPARE(a->color(), QColor(Qt::yellow));
}

void TstAnnotation::fileEntry()
{
    auto group = std::make_shared<AnnotationGroup>();
    group->setName(QStringLiteral("G"));
    auto text = make(13, {QPointF(1.5, 2), QPointF(3, 4)});
    text->setName(QStringLiteral("a"));
    text->setTypeString(QStringLiteral("Text"));
    text->setColor(QColor(0x12, 0xAB, 0xEF));
    text->setVariant(QStringLiteral("hi"));
    QVERIFY(text->setParentGroup(group));

    const QJsonObject entry = text->toJson(2, 3);
    // QJsonObject returns its keys sorted, so this list does not depend on the order in which they
    // were written.
    QCOMPARE(entry.keys(), (QStringList{"Color", "Coordinates", "Name", "PartOfGroup", "Type", "TypeString", "Variant"}));
    QCOMPARE(entry.value("Color").toString(), QStringLiteral("#12abef"));
    // One flat list with x times the first factor and y times the second: 1.5 * 2, 2 * 3, 3 * 2, 4
    // * 3.
    QCOMPARE(entry.value("Coordinates").toArray(), (QJsonArray{3, 6, 6, 12}));
    QCOMPARE(entry.value("PartOfGroup").toString(), QStringLiteral("G"));
    QCOMPARE(entry.value("Type").toInt(), 13);
    QCOMPARE(entry.value("Variant").toString(), QStringLiteral("hi"));

    // Only text annotations carry "Variant"; an invalid colour is black.
    auto line = make(3, {QPointF(1, 1), QPointF(2, 2)});
    line->setVariant(QStringLiteral("ignored"));
    const QJsonObject lineEntry = line->toJson(1, 1);
    QVERIFY(!lineEntry.contains("Variant"));
    // color() was never called on this line, so no colour is stored, and writing the entry does
    // not fall back to the line colour.
    QCOMPARE(lineEntry.value("Color").toString(), QStringLiteral("#000000"));
    QCOMPARE(lineEntry.value("PartOfGroup").toString(), QStringLiteral("None"));

    // A non-finite product is written as 0, never as null.
    const QJsonObject huge = make(3, {QPointF(1e300, 1), QPointF(2, 2)})->toJson(1e300, 1);
    // 1e300 * 1e300 overflows to infinity and becomes 0, while 2 * 1e300 is still finite and is
    // kept.
    QCOMPARE(huge.value("Coordinates").toArray(), (QJsonArray{0, 1, 2e300, 2}));
}

TV_TEST_MAIN(TstAnnotation)
#include "tst_annotation.moc"
