/*
 * Measures lists of points for the shapes: box centre, lengths, areas and hit testing. No function
 * here keeps state, so the results depend on the arguments alone and the calls may come in any
 * order. Coordinates are widened to 64-bit integers or to double before they are added or
 * subtracted, because the sum or difference of two ints may not fit an int.
 */
#include "polyline.h"

#include <algorithm>
#include <cmath>

namespace ORVIK {
namespace MEASURE {
namespace Polyline {

QPoint boxCentre(const QList<QPoint> &points, int *halfWidth)
{
    if (points.isEmpty()) {
        if (halfWidth)
            *halfWidth = 0;
        return QPoint();
    }
    int minX = points.first().x(), maxX = minX, minY = points.first().y(), maxY = minY;
    for (const QPoint &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    if (halfWidth)
        *halfWidth = int((qint64(maxX) - minX) / 2);
    return QPoint(int((qint64(minX) + maxX) / 2), int((qint64(minY) + maxY) / 2));
}

QPoint midpoint(QPoint a, QPoint b)
{
    return QPoint(int((qint64(a.x()) + b.x()) / 2), int((qint64(a.y()) + b.y()) / 2));
}

double squaredDistance(QPoint a, QPoint b)
{
    const double dx = double(a.x()) - b.x();
    const double dy = double(a.y()) - b.y();
    return dx * dx + dy * dy;
}

bool contains(const QList<QPoint> &points, QPoint p)
{
    bool inside = false;
    const int n = points.size();
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const double xi = points.at(i).x(), yi = points.at(i).y();
        const double xj = points.at(j).x(), yj = points.at(j).y();
        // One end must lie strictly below p.y() in value and the other at or above it, so a vertex
        // exactly level with p is not counted twice. The two ends therefore differ in y, which
        // keeps the division below from dividing by zero.
        const bool straddles = (yi < p.y() && yj >= p.y()) || (yj < p.y() && yi >= p.y());
        if (straddles && (xi <= p.x() || xj <= p.x())) {
            if (xi + (p.y() - yi) / (yj - yi) * (xj - xi) < p.x())
                inside = !inside;
        }
    }
    return inside;
}

float length(const QList<QPoint> &points)
{
    float total = 0.0f;
    for (int i = 1; i < points.size(); ++i) {
        const double dx = double(points.at(i).x()) - points.at(i - 1).x();
        const double dy = double(points.at(i).y()) - points.at(i - 1).y();
        total += float(std::sqrt(dx * dx + dy * dy));
    }
    return total;
}

double area(const QList<QPoint> &points)
{
    const int n = points.size();
    if (n < 3)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const QPoint &prev = points.at((i + n - 1) % n), &next = points.at((i + 1) % n);
        // For the square (0,0), (10,0), (10,10), (0,10) the terms are 0, 0, 100 and 100, so the
        // area is 200 / 2 = 100. The sign of the sum depends on the direction of the points, hence
        // the fabs.
        sum += double(qint64(points.at(i).y()) * (qint64(prev.x()) - next.x()));
    }
    return std::fabs(sum) / 2;
}

double triangleArea(QPoint p, QPoint q, QPoint r)
{
    const auto side = [](QPoint a, QPoint b) {
        const double dx = double(a.x()) - b.x(), dy = double(a.y()) - b.y();
        return std::sqrt(dx * dx + dy * dy);
    };
    const double e = side(q, p), h = side(r, q), l = side(r, p);
    const double s = (e + h + l) / 2;
    // Sides 3, 4 and 5 give s = 6 and the root of 36, which is 6.
    return std::sqrt((s - e) * s * (s - h) * (s - l));
}

float closedLength(const QList<QPoint> &points)
{
    if (points.size() < 2)
        return 0.0f;
    return length(QList<QPoint>(points) << points.first());
}

} // namespace Polyline
} // namespace MEASURE
} // namespace ORVIK
