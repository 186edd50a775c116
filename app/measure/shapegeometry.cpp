/*
 * Floating-point geometry for the shapes: circles, distances, regular polygons, arc angles, smooth
 * curves and ellipse perimeters. The functions keep no state and work on their arguments alone.
 * SmoothPath feeds CatmullRomSegment four neighbouring points at a time and strings the resulting
 * Bezier pieces together. Several steps round to single precision or use a shortened pi on
 * purpose, to reproduce stored shapes, so a more exact formula there would change results.
 */
#include "shapegeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ORVIK {
namespace MEASURE {

namespace {

constexpr double kPi = 3.141592653589793;

double distance(const QPointF &a, const QPointF &b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return std::sqrt(dx * dx + dy * dy);
}

// Degrees of atan(q) as the stored shapes have them: q and the arc tangent
// in single precision, the product with 180 too, the division by the
// truncated pi in double.
double atanDegrees(double q)
{
    const float f = static_cast<float>(q);
    const float scaled = std::atan(f) * 180;
    return scaled / 3.1415925;
}

// Gives the angle in degrees from the positive x axis, with up on screen (negative dy) at 90. Each
// quadrant takes the quotient that makes its arc tangent grow from 0 to 90, then adds the
// quadrant's start: (-1, -1) gives about 45 + 90 = 135. The axes are handled apart, which avoids
// dividing by zero, and a zero vector gives 0.
double direction(double dx, double dy)
{
    const double ax = std::fabs(dx);
    const double ay = std::fabs(dy);
    if (dx > 0 && dy == 0)
        return 0;
    if (dx > 0 && dy < 0)
        return atanDegrees(ay / ax);
    if (dx == 0 && dy < 0)
        return 90;
    if (dx < 0 && dy < 0)
        return atanDegrees(ax / ay) + 90;
    if (dx < 0 && dy == 0)
        return 180;
    if (dx < 0 && dy > 0)
        return atanDegrees(ay / ax) + 180;
    if (dx == 0 && dy > 0)
        return 270;
    if (dx > 0 && dy > 0)
        return atanDegrees(ax / ay) + 270;
    return 0;
}

// The value rounded to single precision, then widened. Rounded through memory
// on purpose: GCC 12 at -O2 drops a double -> float -> double round trip when
// its vectoriser pairs two of them (the x and y of a point), which changes
// the stored curves.
double roundedToFloat(double value)
{
    volatile float rounded = static_cast<float>(value);
    return rounded;
}

float floatDistance(const QPointF &a, const QPointF &b)
{
    return static_cast<float>(roundedToFloat(distance(a, b)));
}

// One control point of the segment: (ta*pb - tmid*pa + (2*ta + 3*sa*smid + tmid)*pc) / (3*sa*(sa + smid)).
double control(double ta, double tmid, double sa, double smid, double pa, double pb, double pc)
{
    // Since ta is sa squared, the weights ta, -tmid and k add up to the divisor, so moving all the
    // points moves the result equally. With ta = tmid = 10, pa = -10, pc = 0 and pb = 10, k is 60
    // and the result 200 / 60 = 3.33, a third of the way to pb.
    const double k = 2.0 * ta + 3.0 * sa * smid + tmid;
    return roundedToFloat((ta * pb - tmid * pa + k * pc) / (3.0 * sa * (sa + smid)));
}

} // namespace

void CircleFrom3Points(const QPointF &p1, const QPointF &p2, const QPointF &p3, QPointF &center, double &radius)
{
    const double c = 2 * (p2.x() - p1.x());
    const double d = 2 * (p2.y() - p1.y());
    const double f = 2 * (p3.x() - p2.x());
    const double g = 2 * (p3.y() - p2.y());
    const double h = p2.x() * p2.x() - p1.x() * p1.x() + p2.y() * p2.y() - p1.y() * p1.y();
    const double e = p3.x() * p3.x() - p2.x() * p2.x() + p3.y() * p3.y() - p2.y() * p2.y();
    // The centre is where the perpendicular bisectors of p1p2 and p2p3 meet, solved by
    // determinants. For (0,0), (2,0), (2,2) l is 16 and m is -16, giving the centre (1, 1). Points
    // on one line make both zero, so each is held at 1e-5 to avoid the division by zero.
    double l = g * c - f * d;
    if (std::fabs(l) < 1e-5)
        l = 1e-5;
    double m = f * d - g * c;
    if (std::fabs(m) < 1e-5)
        m = 1e-5;
    center = QPointF((g * h - e * d) / l, (f * h - e * c) / m);
    radius = distance(center, p2);
}

QPointF PerpendicularFoot(const QPointF &p, const QPointF &l1, const QPointF &l2)
{
    // A vertical line gets the slope 10000 in place of an infinite one, so its foot is slightly
    // off: for the line x = 5 and p = (8, 0), x comes out near 5.00000003. The shortcut for slopes
    // above 100000 serves lines that are nearly but not exactly vertical.
    const double k = (l1.x() == l2.x()) ? 10000.0 : (l2.y() - l1.y()) / (l2.x() - l1.x());
    if (std::fabs(k) < 1e-6)
        return QPointF(p.x(), l1.y());
    if (std::fabs(k) > 100000)
        return QPointF(l1.x(), p.y());
    const double n = l1.y() - k * l1.x();
    const double x = (p.x() + k * p.y() - n * k) / (k * k + 1);
    const double y = (k * k * p.y() + k * p.x() + n) / (k * k + 1);
    return QPointF(x, y);
}

double PointSegmentDistance(const QPointF &p, const QPointF &l1, const QPointF &l2)
{
    // The foot is not limited to the stretch between l1 and l2, so a point beyond either end is
    // still measured to the extended line.
    return distance(p, PerpendicularFoot(p, l1, l2));
}

double PointLineDistance(const QLineF &line, const QPointF &p)
{
    const double dx = line.x2() - line.x1();
    const double dy = line.y2() - line.y1();
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0)
        return distance(p, line.p1());
    // The cross product is the area of the parallelogram on the line and p; dividing by the base
    // leaves the height. For (0,0)-(10,0) and p = (3, 4) that is 40 / 10 = 4.
    return std::fabs(dx * (p.y() - line.y1()) - dy * (p.x() - line.x1())) / length;
}

std::vector<QPointF> RegularPolygonPoints(const QPointF &center, const QPointF &first, int count)
{
    std::vector<QPointF> points;
    if (count <= 2)
        return points;
    points.reserve(static_cast<std::size_t>(count));
    const double rx = first.x() - center.x();
    const double ry = first.y() - center.y();
    for (int i = 0; i < count; ++i) {
        // Turns the offset of the first vertex by equal steps, so point 0 is that vertex itself.
        // Centre (0,0), first (10,0) and count 4 give (10,0), (0,10), (-10,0), (0,-10), up to
        // rounding.
        const double a = 360.0 / count * kPi / 180 * i;
        const double c = std::cos(a);
        const double s = std::sin(a);
        points.emplace_back(rx * c - ry * s + center.x(), rx * s + ry * c + center.y());
    }
    return points;
}

void AngleArc(const std::vector<QPointF> &points, double &startAngle, double &endAngle)
{
    // With too few points both outputs keep the caller's values, so the caller must have set them.
    // points[0] is the vertex of the angle.
    if (points.size() < 3)
        return;
    const QPointF &v = points[0];
    startAngle = direction(points[1].x() - v.x(), points[1].y() - v.y());
    endAngle = direction(points[2].x() - v.x(), points[2].y() - v.y());
    // Keeps the end at or after the start, so that their difference is the sweep: 350 and 10
    // become 350 and 370, a sweep of 20.
    if (endAngle < startAngle)
        endAngle += 360;
}

QPainterPath SmoothPath(const std::vector<QPointF> &points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    const std::size_t n = points.size();
    // One element for the move and three for each cubic: four points need 10. The empty list has
    // returned already, so n - 1 cannot wrap.
    path.reserve(int(std::min<std::size_t>(1 + 3 * (n - 1), std::size_t(INT_MAX))));
    path.moveTo(points[0]);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const QPointF &p1 = points[i];
        const QPointF &p2 = points[i + 1];
        // The first and last segments lack an outer neighbour, so one is made by mirroring: for
        // (0,0) and (10,0) it is (-10,0). Two points alone thus give a straight piece.
        const QPointF p0 = (i > 0) ? points[i - 1] : p1 - (p2 - p1);
        const QPointF p3 = (i + 2 < n) ? points[i + 2] : p2 + (p2 - p1);
        const std::array<QPointF, 4> segment = CatmullRomSegment(p0, p1, p2, p3);
        path.cubicTo(segment[1], segment[2], segment[3]);
    }
    return path;
}

std::array<QPointF, 4> CatmullRomSegment(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3)
{
    const float t1 = floatDistance(p0, p1);
    const float t2 = floatDistance(p1, p2);
    const float t3 = floatDistance(p2, p3);
    const float s1 = std::sqrt(t1);
    const float s2 = std::sqrt(t2);
    const float s3 = std::sqrt(t3);

    QPointF b1 = p1;
    // When neighbouring points coincide the control point stays on the curve point; a zero t1
    // would also make the divisor in control zero. The second control point is the same formula
    // seen from p2 backwards.
    if (t1 != 0 && t2 != 0)
        b1 = QPointF(control(t1, t2, s1, s2, p0.x(), p2.x(), p1.x()), control(t1, t2, s1, s2, p0.y(), p2.y(), p1.y()));
    QPointF b2 = p2;
    if (t3 != 0 && t2 != 0)
        b2 = QPointF(control(t3, t2, s3, s2, p3.x(), p1.x(), p2.x()), control(t3, t2, s3, s2, p3.y(), p1.y(), p2.y()));
    return {p1, b1, b2, p2};
}

double EllipsePerimeter(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b) || a < 0 || b < 0)
        return 0;
    const double sum = a + b;
    if (sum == 0)
        return 0;
    // Ramanujan's second approximation. Non-negative half-axes keep h within 0 to 1, so the root
    // below is real. Equal axes give h = 0 and exactly the circle's formula; a = 1, b = 0 gives
    // about 3.998 where the true value is 4.
    const double ratio = (a - b) / sum;
    const double h = ratio * ratio;
    return kPi * sum * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
}

QPoint IntegerPerpendicularFoot(const QPoint &a, const QPoint &b, const QPoint &c)
{
    // Projects a onto the line through b and c, with the same substitute slope for a vertical line
    // as PerpendicularFoot but without its shortcuts. For a = (5, 0) and the line (0,0)-(10,10)
    // the foot is (2.5, 2.5), returned as (2, 2).
    const double k = b.x() == c.x() ? 10000.0 : (double(c.y()) - b.y()) / (double(c.x()) - b.x());
    const double g = b.y() - b.x() * k;
    const double x = (a.x() + k * a.y() - k * g) / (k * k + 1);
    const double y = (k * a.x() + k * k * a.y() + g) / (k * k + 1);
    const auto toInt = [](double v) {
        if (!std::isfinite(v))
            return 0;
        return int(qBound(double(INT_MIN), std::trunc(v), double(INT_MAX)));
    };
    return QPoint(toInt(x), toInt(y));
}

} // namespace MEASURE
} // namespace ORVIK
