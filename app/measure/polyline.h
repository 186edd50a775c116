#pragma once

#include <QList>
#include <QPoint>

namespace ORVIK {
namespace MEASURE {

// Geometry shared by the polyline shapes (broken line, polygon, free-hand
// region). Points are image pixels; sums and products in double, so
// coordinates anywhere in the int range cannot overflow.
namespace Polyline {

// The centre of the points' bounding box, truncated toward zero; halfWidth
// (when given) gets half the box width. The origin for no points.
QPoint boxCentre(const QList<QPoint> &points, int *halfWidth = nullptr);

// The integer midpoint, each coordinate truncated toward zero.
QPoint midpoint(QPoint a, QPoint b);

// Squared distance, in double so that any two int points fit.
double squaredDistance(QPoint a, QPoint b);

// Even-odd crossing test over the closed polygon of the points (the last
// joins the first).
bool contains(const QList<QPoint> &points, QPoint p);

// Sum of the segment lengths between consecutive points, single precision.
float length(const QList<QPoint> &points);

// Shoelace area of the closed polygon: |sum y_i (x_(i-1) - x_(i+1))| / 2,
// products in 64-bit integers, summed in double; 0 below three points.
double area(const QList<QPoint> &points);

// Heron's area of the triangle p, q, r.
double triangleArea(QPoint p, QPoint q, QPoint r);

// Perimeter of the closed polygon (the last point joins the first),
// single-precision sum; 0 below two points.
float closedLength(const QList<QPoint> &points);

} // namespace Polyline
} // namespace MEASURE
} // namespace ORVIK
