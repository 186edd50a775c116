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

// Even-odd crossing test over the closed polygon of the points (the last
// joins the first).
bool contains(const QList<QPoint> &points, QPoint p);

// Sum of the segment lengths between consecutive points, single precision.
float length(const QList<QPoint> &points);

} // namespace Polyline
} // namespace MEASURE
} // namespace ORVIK
