/*
 * Checks the plane geometry helpers used for measuring shapes in two ways: against tables of cases
 * worked out by hand, and against Python. The tables pin down degenerate input, such as coincident
 * points, lines without length, too few vertices and non-finite axes. In the two Python tests the
 * same input goes to a child process and to the C++ functions, and the answers are compared number
 * by number; both are skipped when no suitable interpreter is found. evaluate() and the reference
 * script must put out their values in the same order, since they are matched by position alone.
 */
#include "fixtures.h"
#include "testkit.h"

#include "shapegeometry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <random>

using namespace ORVIK::MEASURE;

namespace {

constexpr double kPiForTest = 3.141592653589793;

// Relative comparison with an absolute floor: the allowed gap is the tolerance times the larger
// magnitude, but not less than the tolerance itself. With 1e-9, two values near 500 may differ by
// 5e-7, two values near 0.001 by 1e-9. Two NaNs count as equal, so a result that is undefined on
// both sides passes.
bool near(double a, double b, double tolerance)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Without this an infinity would match any finite number, because the gap and the scaled
    // tolerance would both be infinite.
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= tolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
}

bool allFinite(const std::vector<double> &values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Everything the reference script computes for one case, in its order.
std::vector<double> evaluate(const QPointF &p1, const QPointF &p2, const QPointF &p3, const QPointF &p4, int count)
{
    // The list has 13 + 2 * count values: three for the circle, three for the foot and its
    // distance, one for the line distance, two per vertex, two angles and four control point
    // coordinates. With count 4 that makes 21, the polygon at index 7 to 14 and the angles at 15
    // and 16, which helps to read the value number in a failure message.
    std::vector<double> out;
    QPointF center;
    double radius = 0;
    CircleFrom3Points(p1, p2, p3, center, radius);
    out.insert(out.end(), {center.x(), center.y(), radius});
    const QPointF foot = PerpendicularFoot(p4, p1, p2);
    out.insert(out.end(), {foot.x(), foot.y(), PointSegmentDistance(p4, p1, p2)});
    out.push_back(PointLineDistance(QLineF(p1, p2), p4));
    for (const QPointF &v : RegularPolygonPoints(p1, p2, count))
        out.insert(out.end(), {v.x(), v.y()});
    double start = 0;
    double end = 0;
    AngleArc({p1, p2, p3}, start, end);
    out.insert(out.end(), {start, end});
    const std::array<QPointF, 4> segment = CatmullRomSegment(p1, p2, p3, p4);
    out.insert(out.end(), {segment[1].x(), segment[1].y(), segment[2].x(), segment[2].y()});
    return out;
}

QString pythonWithNumpy() { return TvTest::pythonWith(QStringLiteral("numpy")); }

} // namespace

// Qt Test runs the private slots as tests, except those ending in _data: it calls these first to
// fill a table, then runs the slot of the same name once per row. A renamed test therefore needs
// its _data slot renamed with it.
class TstShapeGeometry : public QObject
{
    Q_OBJECT

private slots:
    void circleFrom3Points_data();
    void circleFrom3Points();
    void perpendicularFoot_data();
    void perpendicularFoot();
    void pointLineDistance_data();
    void pointLineDistance();
    void regularPolygonPoints_data();
    void regularPolygonPoints();
    void angleArc_data();
    void angleArc();
    void angleArcNeedsThreePoints();
    void catmullRomDegenerate_data();
    void catmullRomDegenerate();
    void smoothPath_data();
    void smoothPath();
    void agreesWithNumpy();
    void ellipsePerimeterSpecialValues_data();
    void ellipsePerimeterSpecialValues();
    void ellipsePerimeterAgreesWithEllipticIntegral();
};

void TstShapeGeometry::circleFrom3Points_data()
{
    QTest::addColumn<QPointF>("p1");
    QTest::addColumn<QPointF>("p2");
    QTest::addColumn<QPointF>("p3");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<double>("radius");

    QTest::newRow("right angle") << QPointF(0, 0) << QPointF(2, 0) << QPointF(0, 2) << true << QPointF(1, 1)
                                 << std::sqrt(2.0);
    QTest::newRow("unit circle") << QPointF(1, 0) << QPointF(0, 1) << QPointF(-1, 0) << true << QPointF(0, 0) << 1.0;
    // Degenerate rows only need finite results.
    QTest::newRow("collinear") << QPointF(0, 0) << QPointF(1, 0) << QPointF(2, 0) << false << QPointF() << 0.0;
    QTest::newRow("two coincident") << QPointF(3, 3) << QPointF(3, 3) << QPointF(5, 1) << false << QPointF() << 0.0;
    QTest::newRow("all coincident") << QPointF(3, 3) << QPointF(3, 3) << QPointF(3, 3) << false << QPointF() << 0.0;
}

void TstShapeGeometry::circleFrom3Points()
{
    QFETCH(QPointF, p1);
    QFETCH(QPointF, p2);
    QFETCH(QPointF, p3);
    QFETCH(bool, exact);
    QFETCH(QPointF, center);
    QFETCH(double, radius);
    QPointF gotCenter(-7, -7);
    double gotRadius = -7;
    CircleFrom3Points(p1, p2, p3, gotCenter, gotRadius);
    QVERIFY(allFinite({gotCenter.x(), gotCenter.y(), gotRadius}));
    if (!exact)
        return;
    QVERIFY2(near(gotCenter.x(), center.x(), 1e-12) && near(gotCenter.y(), center.y(), 1e-12),
             qPrintable(QStringLiteral("centre (%1, %2)").arg(gotCenter.x()).arg(gotCenter.y())));
    QVERIFY(near(gotRadius, radius, 1e-12));
}

void TstShapeGeometry::perpendicularFoot_data()
{
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<QPointF>("l1");
    QTest::addColumn<QPointF>("l2");
    QTest::addColumn<QPointF>("foot");
    QTest::addColumn<double>("tolerance");

    QTest::newRow("horizontal") << QPointF(5, 5) << QPointF(0, 0) << QPointF(10, 0) << QPointF(5, 0) << 0.0;
    // Slope 10000 through (0, 0) puts the foot of (5, 5) at about (0.0005, 5.0005) instead of (0,
    // 5), hence the wide tolerance.
    QTest::newRow("vertical as slope 10000") << QPointF(5, 5) << QPointF(0, 0) << QPointF(0, 10) << QPointF(0, 5)
                                             << 0.01;
    QTest::newRow("diagonal") << QPointF(0, 2) << QPointF(0, 0) << QPointF(4, 4) << QPointF(1, 1) << 1e-12;
    // The slope is 5e-8. An exact foot would lie near (3.00000035, 2.00000015); zero tolerance
    // demands that the line is taken as horizontal at the height of its first point.
    QTest::newRow("nearly flat counts as flat") << QPointF(3, 9) << QPointF(0, 2) << QPointF(1e7, 2.5)
                                                << QPointF(3, 2) << 0.0;
    // Here x differs by 1e-6 over a height of 1, and the foot must take the x of the first point
    // exactly, unlike the truly vertical row above, which leaves room for the substitute slope.
    QTest::newRow("very steep counts as vertical") << QPointF(3, 9) << QPointF(1, 0) << QPointF(1.000001, 1)
                                                   << QPointF(1, 9) << 0.0;
    // Two equal ends act like a vertical line through them: the foot is level with the point, at
    // (2, 5), not at (2, 2).
    QTest::newRow("coincident ends") << QPointF(5, 5) << QPointF(2, 2) << QPointF(2, 2) << QPointF(2, 5) << 0.01;
}

void TstShapeGeometry::perpendicularFoot()
{
    QFETCH(QPointF, p);
    QFETCH(QPointF, l1);
    QFETCH(QPointF, l2);
    QFETCH(QPointF, foot);
    QFETCH(double, tolerance);
    const QPointF got = PerpendicularFoot(p, l1, l2);
    QVERIFY2(std::fabs(got.x() - foot.x()) <= tolerance && std::fabs(got.y() - foot.y()) <= tolerance,
             qPrintable(QStringLiteral("foot (%1, %2)").arg(got.x(), 0, 'g', 17).arg(got.y(), 0, 'g', 17)));
    // The distance goes to the foot on the unbounded line, not to the nearest end. In the very
    // steep row the foot (1, 9) is beyond both ends and the distance is 2, while the nearer end is
    // more than 8 away.
    QCOMPARE(PointSegmentDistance(p, l1, l2), QLineF(p, got).length());
}

void TstShapeGeometry::pointLineDistance_data()
{
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<double>("distance");

    QTest::newRow("above a horizontal line") << QLineF(0, 0, 10, 0) << QPointF(3, -4) << 4.0;
    QTest::newRow("beyond the segment's end") << QLineF(0, 0, 10, 0) << QPointF(50, 4) << 4.0;
    QTest::newRow("on the line") << QLineF(0, 0, 2, 2) << QPointF(7, 7) << 0.0;
    QTest::newRow("diagonal") << QLineF(0, 0, 1, 1) << QPointF(0, 2) << std::sqrt(2.0);
    // With no direction to measure against, the result is the distance to the point itself:
    // offsets 3 and 4 give 5. PerpendicularFoot() treats coincident ends differently.
    QTest::newRow("zero-length line") << QLineF(1, 1, 1, 1) << QPointF(4, 5) << 5.0;
}

void TstShapeGeometry::pointLineDistance()
{
    QFETCH(QLineF, line);
    QFETCH(QPointF, p);
    QFETCH(double, distance);
    const double got = PointLineDistance(line, p);
    QVERIFY2(near(got, distance, 1e-12), qPrintable(QString::number(got, 'g', 17)));
}

void TstShapeGeometry::regularPolygonPoints_data()
{
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<QPointF>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<QPointF>>("vertices");

    QTest::newRow("count 2 is empty") << QPointF(0, 0) << QPointF(1, 0) << 2 << QVector<QPointF>();
    QTest::newRow("count 0 is empty") << QPointF(0, 0) << QPointF(1, 0) << 0 << QVector<QPointF>();
    QTest::newRow("negative count is empty") << QPointF(0, 0) << QPointF(1, 0) << -5 << QVector<QPointF>();
    QTest::newRow("square, clockwise on screen")
        << QPointF(0, 0) << QPointF(1, 0) << 4
        << QVector<QPointF>{QPointF(1, 0), QPointF(0, 1), QPointF(-1, 0), QPointF(0, -1)};
    // The first vertex is 3 above the centre. A quarter turn maps the offset (0, -3) to (3, 0),
    // giving (13, 20), and so on round.
    QTest::newRow("square round an offset centre")
        << QPointF(10, 20) << QPointF(10, 17) << 4
        << QVector<QPointF>{QPointF(10, 17), QPointF(13, 20), QPointF(10, 23), QPointF(7, 20)};
}

void TstShapeGeometry::regularPolygonPoints()
{
    QFETCH(QPointF, center);
    QFETCH(QPointF, first);
    QFETCH(int, count);
    QFETCH(QVector<QPointF>, vertices);
    const std::vector<QPointF> got = RegularPolygonPoints(center, first, count);
    // Must come before the loop: a failed QCOMPARE leaves the function, so the loop can't index
    // past the end of a shorter result.
    QCOMPARE(int(got.size()), vertices.size());
    for (int i = 0; i < vertices.size(); ++i) {
        QVERIFY2(std::fabs(got[i].x() - vertices[i].x()) < 1e-12 && std::fabs(got[i].y() - vertices[i].y()) < 1e-12,
                 qPrintable(QStringLiteral("vertex %1: (%2, %3)").arg(i).arg(got[i].x()).arg(got[i].y())));
    }
    if (!got.empty())
        QCOMPARE(got.front(), first);
}

void TstShapeGeometry::angleArc_data()
{
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");

    // Screen coordinates (y down): angles run counter-clockwise on screen.
    QTest::newRow("right then up") << QPointF(1, 0) << QPointF(0, -1) << 0.0 << 90.0;
    // The end direction is 0 degrees, below the start of 90, so a full turn is added and the arc
    // runs forward from 90 to 360.
    QTest::newRow("up then right wraps") << QPointF(0, -1) << QPointF(1, 0) << 90.0 << 360.0;
    QTest::newRow("up-right") << QPointF(1, 0) << QPointF(1, -1) << 0.0 << 45.0;
    QTest::newRow("up-left") << QPointF(1, 0) << QPointF(-1, -1) << 0.0 << 135.0;
    QTest::newRow("left") << QPointF(1, 0) << QPointF(-1, 0) << 0.0 << 180.0;
    QTest::newRow("down-left") << QPointF(1, 0) << QPointF(-1, 1) << 0.0 << 225.0;
    QTest::newRow("down") << QPointF(1, 0) << QPointF(0, 1) << 0.0 << 270.0;
    QTest::newRow("down-right") << QPointF(1, 0) << QPointF(1, 1) << 0.0 << 315.0;
    // A point on the vertex has no direction and counts as 0 degrees, which then wraps to 360 as
    // above. With both points there, start and end are equal and nothing is added.
    QTest::newRow("end on the vertex") << QPointF(0, -1) << QPointF(0, 0) << 90.0 << 360.0;
    QTest::newRow("both on the vertex") << QPointF(0, 0) << QPointF(0, 0) << 0.0 << 0.0;
}

void TstShapeGeometry::angleArc()
{
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(double, start);
    QFETCH(double, end);
    double gotStart = -1;
    double gotEnd = -1;
    AngleArc({QPointF(0, 0), a, b}, gotStart, gotEnd);
    // The single-precision arc tangent and the truncated pi leave a few 1e-6.
    QVERIFY2(std::fabs(gotStart - start) < 1e-4 && std::fabs(gotEnd - end) < 1e-4,
             qPrintable(QStringLiteral("%1 / %2").arg(gotStart, 0, 'g', 12).arg(gotEnd, 0, 'g', 12)));
}

void TstShapeGeometry::angleArcNeedsThreePoints()
{
    // Arbitrary values that must survive: with two points, AngleArc() returns without touching its
    // outputs, so a caller has to initialise them.
    double start = 12;
    double end = 34;
    AngleArc({QPointF(0, 0), QPointF(1, 0)}, start, end);
    QCOMPARE(start, 12.0);
    QCOMPARE(end, 34.0);
}

void TstShapeGeometry::catmullRomDegenerate_data()
{
    QTest::addColumn<QPointF>("p0");
    QTest::addColumn<QPointF>("p1");
    QTest::addColumn<QPointF>("p2");
    QTest::addColumn<QPointF>("p3");
    // These flags are true when the control point next to that end is expected to collapse onto
    // it, which happens when the end coincides with a neighbouring point.
    QTest::addColumn<bool>("b1IsP1");
    QTest::addColumn<bool>("b2IsP2");

    QTest::newRow("P0 on P1") << QPointF(1, 1) << QPointF(1, 1) << QPointF(4, 5) << QPointF(8, 5) << true << false;
    QTest::newRow("P3 on P2") << QPointF(0, 0) << QPointF(1, 1) << QPointF(4, 5) << QPointF(4, 5) << false << true;
    QTest::newRow("P2 on P1") << QPointF(0, 0) << QPointF(1, 1) << QPointF(1, 1) << QPointF(4, 5) << true << true;
    QTest::newRow("all on one point") << QPointF(2, 2) << QPointF(2, 2) << QPointF(2, 2) << QPointF(2, 2) << true
                                      << true;
    QTest::newRow("regular") << QPointF(0, 0) << QPointF(1, 1) << QPointF(4, 5) << QPointF(8, 5) << false << false;
}

void TstShapeGeometry::catmullRomDegenerate()
{
    QFETCH(QPointF, p0);
    QFETCH(QPointF, p1);
    QFETCH(QPointF, p2);
    QFETCH(QPointF, p3);
    QFETCH(bool, b1IsP1);
    QFETCH(bool, b2IsP2);
    const std::array<QPointF, 4> segment = CatmullRomSegment(p0, p1, p2, p3);
    QCOMPARE(segment[0], p1);
    QCOMPARE(segment[3], p2);
    QVERIFY(allFinite({segment[1].x(), segment[1].y(), segment[2].x(), segment[2].y()}));
    QCOMPARE(segment[1] == p1, b1IsP1);
    QCOMPARE(segment[2] == p2, b2IsP2);
}

void TstShapeGeometry::smoothPath_data()
{
    QTest::addColumn<QVector<QPointF>>("points");
    QTest::addColumn<int>("elements");

    QTest::newRow("none") << QVector<QPointF>() << 0;
    QTest::newRow("one point moves only") << QVector<QPointF>{QPointF(3, 4)} << 1;
    // One move plus one cubic curve, which a QPainterPath stores as three elements: 1 + 3 = 4.
    QTest::newRow("two points") << QVector<QPointF>{QPointF(0, 0), QPointF(10, 0)} << 4;
    // The zero-length first segment adds nothing to the path.
    QTest::newRow("repeated point") << QVector<QPointF>{QPointF(0, 0), QPointF(0, 0), QPointF(5, 5)} << 4;
}

void TstShapeGeometry::smoothPath()
{
    QFETCH(QVector<QPointF>, points);
    QFETCH(int, elements);
    const QPainterPath path = SmoothPath(std::vector<QPointF>(points.begin(), points.end()));
    QCOMPARE(path.elementCount(), elements);
    for (int i = 0; i < path.elementCount(); ++i)
        QVERIFY(std::isfinite(path.elementAt(i).x) && std::isfinite(path.elementAt(i).y));
    if (!points.isEmpty()) {
        QCOMPARE(QPointF(path.elementAt(0)), points.front());
        QCOMPARE(path.currentPosition(), points.back());
    }
}

void TstShapeGeometry::agreesWithNumpy()
{
    const QString python = pythonWithNumpy();
    if (python.isEmpty())
        QSKIP("python3 with numpy is not installed");
    const QString script = TvTest::testSourceDir() + QStringLiteral("/app/measure/geometry_reference.py");
    QVERIFY(QFile::exists(script));

    // Three kinds of case: spread-out points, small integers (zeros, equal
    // coordinates, vertical lines, coincident points) and nearly coincident
    // or collinear points.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> wide(-1000, 1000);
    std::uniform_int_distribution<int> small(-3, 3);
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<int> counts(3, 12);
    struct Case
    {
        QPointF p[4];
        int count;
    };
    std::vector<Case> cases(1000);
    for (Case &c : cases) {
        const int k = kind(random);
        for (QPointF &p : c.p)
            p = (k == 3) ? QPointF(small(random), small(random)) : QPointF(wide(random), wide(random));
        if (k == 4) {
            // Nearly coincident and collinear: P2 and P3 a hair beside P1.
            c.p[1] = c.p[0] + QPointF(wide(random) * 1e-10, 0);
            // Doubling the stored offset, not the drawn one, takes the rounding of P2 into
            // account. P2 is at most about 1e-7 from P1, and P3 at most about 1e-9 off their line.
            c.p[2] = c.p[0] + QPointF(2 * (c.p[1].x() - c.p[0].x()), wide(random) * 1e-12);
        }
        c.count = counts(random);
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("cases.txt"));
    const QString output = dir.filePath(QStringLiteral("reference.txt"));
    {
        // The block ends before the script starts: the stream is destroyed first and flushes its
        // text, then the file closes. Otherwise the script could read a partial file.
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream out(&file);
        // Nine numbers per line, four points and the count. 17 significant digits are enough to
        // read a double back unchanged, so both sides compute from identical input.
        for (const Case &c : cases) {
            for (const QPointF &p : c.p)
                out << QString::number(p.x(), 'g', 17) << ' ' << QString::number(p.y(), 'g', 17) << ' ';
            out << c.count << '\n';
        }
    }

    QProcess process;
    process.start(python, {script, input, output});
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());

    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    int index = 0;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        // Stops on surplus lines before they index past the cases; the count after the loop
        // catches missing ones.
        QVERIFY(index < int(cases.size()));
        const Case &c = cases[std::size_t(index)];
        const std::vector<double> ours = evaluate(c.p[0], c.p[1], c.p[2], c.p[3], c.count);
        QCOMPARE(fields.size(), int(ours.size()));
        for (int i = 0; i < fields.size(); ++i) {
            const double reference = std::strtod(fields[i].constData(), nullptr);
            QVERIFY2(near(ours[std::size_t(i)], reference, 1e-9),
                     qPrintable(QStringLiteral("case %1 value %2: %3, numpy %4")
                                    .arg(index)
                                    .arg(i)
                                    .arg(ours[std::size_t(i)], 0, 'g', 17)
                                    .arg(reference, 0, 'g', 17)));
        }
        ++index;
    }
    QCOMPARE(index, int(cases.size()));
}

void TstShapeGeometry::ellipsePerimeterSpecialValues_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("perimeter");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("circle") << 3.0 << 3.0 << 6 * kPiForTest;
    QTest::newRow("point") << 0.0 << 0.0 << 0.0;
    // Ramanujan's formula pi (a + b)(1 + 3h / (10 + sqrt(4 - 3h))) has h = 1 here, which leaves 3
    // / 11. The result is about 39.984, while the true length is 40, so the row pins the formula
    // and not the ellipse.
    QTest::newRow("flat") << 10.0 << 0.0 << 10 * kPiForTest * (1 + 3.0 / 11);
    QTest::newRow("negative axis") << -2.0 << 1.0 << 0.0;
    QTest::newRow("NaN axis") << nan << 1.0 << 0.0;
    QTest::newRow("infinite axis") << 1.0 << inf << 0.0;
}

void TstShapeGeometry::ellipsePerimeterSpecialValues()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, perimeter);
    QVERIFY2(near(EllipsePerimeter(a, b), perimeter, 1e-12), qPrintable(QString::number(EllipsePerimeter(a, b), 'g', 17)));
    // Runs each row with the axes exchanged too, so a bad axis is tested in both places.
    QCOMPARE(EllipsePerimeter(b, a), EllipsePerimeter(a, b));
}

// The reference is 4 a E(1 - (b/a)^2), E the complete elliptic integral of
// the second kind, from scipy.
void TstShapeGeometry::ellipsePerimeterAgreesWithEllipticIntegral()
{
    const QString python = TvTest::pythonWith(QStringLiteral("scipy"));
    if (python.isEmpty())
        QSKIP("python3 with scipy is not installed");
    std::vector<std::pair<double, double>> axes;
    for (double ratio = 1; ratio <= 20; ratio += 0.25)
        axes.emplace_back(ratio * 7.5, 7.5);
    axes.emplace_back(1, 2);
    axes.emplace_back(1e-3, 4e-3);
    axes.emplace_back(2e4, 1e4);

    QString input;
    for (const auto &ab : axes)
        input += QString::number(ab.first, 'g', 17) + QLatin1Char(' ') + QString::number(ab.second, 'g', 17) +
                 QLatin1Char('\n');
    // ellipe() takes the squared modulus, so the longer axis must come first to keep it between 0
    // and 1; hence the descending sort. float() makes the printed repr a bare number.
    const QString program = QStringLiteral(
        "import sys\n"
        "from scipy.special import ellipe\n"
        "for line in sys.stdin:\n"
        "    a, b = sorted(float(v) for v in line.split())[::-1]\n"
        "    print(repr(4 * a * float(ellipe(1 - (b / a) ** 2))))\n");
    QProcess process;
    process.start(python, {QStringLiteral("-c"), program});
    QVERIFY(process.waitForStarted(30000));
    process.write(input.toLatin1());
    // The script reads until the end of its input; with the channel left open it would go on
    // waiting and the next call would time out.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), int(axes.size()));
    for (int i = 0; i < lines.size(); ++i) {
        const double a = axes[std::size_t(i)].first;
        const double b = axes[std::size_t(i)].second;
        const double reference = std::strtod(lines[i].constData(), nullptr);
        const double ratio = std::max(a, b) / std::min(a, b);
        // The approximation gets worse as the ellipse flattens, so up to a ratio of 5 it must hold
        // to one part in a million, beyond that to one in ten thousand.
        const double tolerance = ratio <= 5 ? 1e-6 : 1e-4;
        const double ours = EllipsePerimeter(a, b);
        // Purely relative, unlike near(), whose floor of 1 would loosen the check for the pair in
        // thousandths with its perimeter of about 0.017.
        QVERIFY2(std::fabs(ours - reference) <= tolerance * reference,
                 qPrintable(QStringLiteral("a %1 b %2: %3, elliptic integral %4")
                                .arg(a)
                                .arg(b)
                                .arg(ours, 0, 'g', 17)
                                .arg(reference, 0, 'g', 17)));
    }
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file;
// without it the meta-object code is missing at link time.
TV_TEST_MAIN(TstShapeGeometry)
#include "tst_shapegeometry.moc"
