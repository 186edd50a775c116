#pragma once

#include <QLineF>
#include <QPoint>
#include <QPainterPath>
#include <QPointF>

#include <array>
#include <vector>

namespace ORVIK {
namespace MEASURE {

// Geometry on image-pixel points shared by the annotation model, tools and
// items. Stored annotations are rebuilt from their points with these, so the
// arithmetic (the mix of single and double precision, the thresholds and
// special values) is part of the behaviour and must not be tidied up. No state.

// Circle through three points. Near-collinear points (|denominator| < 1e-5)
// give a very distant centre, never a division by zero. Radius = |centre P2|.
void CircleFrom3Points(const QPointF &p1, const QPointF &p2, const QPointF &p3, QPointF &center, double &radius);

// Foot of the perpendicular from p to the line through l1 and l2. A vertical
// line is taken as the slope 10000; |slope| < 1e-6 counts as horizontal and
// > 100000 as vertical.
QPointF PerpendicularFoot(const QPointF &p, const QPointF &l1, const QPointF &l2);

// The overlay shapes' integer foot of the perpendicular from a to the line
// through b and c: slope 10000 for a vertical line, no other special case,
// both coordinates truncated toward zero (a result beyond int saturates).
QPoint IntegerPerpendicularFoot(const QPoint &a, const QPoint &b, const QPoint &c);

// Distance from p to PerpendicularFoot(p, l1, l2): to the infinite line, not
// clamped to the segment.
double PointSegmentDistance(const QPointF &p, const QPointF &l1, const QPointF &l2);

// Distance from p to the infinite line carrying line; to its point when the
// line has no length.
double PointLineDistance(const QLineF &line, const QPointF &p);

// count vertices: first rotated about center in steps of 360 / count degrees
// (clockwise on screen, y down); vertex 0 is first. Empty when count <= 2.
std::vector<QPointF> RegularPolygonPoints(const QPointF &center, const QPointF &first, int count);

// Directions of V->A and V->B (points[0..2]) in degrees, counter-clockwise on
// screen from the positive x axis, in [0, 360); endAngle gains 360 when it is
// below startAngle. With fewer than three points both are left as they were.
void AngleArc(const std::vector<QPointF> &points, double &startAngle, double &endAngle);

// Cubic path through the points, one centripetal Catmull-Rom segment per
// neighbour pair, the ends extended by reflection. One point: a move only.
QPainterPath SmoothPath(const std::vector<QPointF> &points);

// The centripetal Catmull-Rom segment P1-P2 as a cubic Bezier:
// [P1, control 1, control 2, P2]. Distances are single precision, the
// controls are rounded to single precision. A zero distance on a side makes
// that control its end point (control 1 = P1 when |P0P1| or |P1P2| is 0,
// control 2 = P2 when |P2P3| or |P1P2| is 0).
std::array<QPointF, 4> CatmullRomSegment(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3);

// Perimeter of the ellipse with semi-axes a and b (either order), by
// Ramanujan's second approximation: relative error below 1e-6 up to a/b = 5,
// below 1e-4 up to a/b = 20, 4e-4 for a flat one (3.9984 a, not 4 a).
// A negative or non-finite axis gives 0.
double EllipsePerimeter(double a, double b);

} // namespace MEASURE
} // namespace ORVIK
