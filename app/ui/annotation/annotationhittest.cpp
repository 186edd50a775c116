/*
 * Decides whether a point lies near the vertices or edges of a point chain. chainHit walks the
 * chain once, trying each vertex before the edge that starts there and leaving the edge to
 * edgeHit. nearestVertex works on its own and measures in pixels. Nothing is stored between calls.
 */
#include "annotationhittest.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace AnnotationHitTest {

int nearestVertex(const std::vector<QPointF> &points, const QPointF &q, double zoom,
                  double sensitivity)
{
    int best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double d = std::hypot(q.x() - points[i].x(), q.y() - points[i].y()) * zoom;
        if (d < sensitivity && d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

bool edgeHit(const QPointF &a, const QPointF &b, const QPointF &q, double d,
             double *squaredDistance)
{
    const double h = d / 2;
    const double left = std::min(a.x(), b.x()) - h;
    const double right = std::max(a.x(), b.x()) + h;
    const double top = std::min(a.y(), b.y()) - h;
    const double bottom = std::max(a.y(), b.y()) + h;
    // The square runs from q - d/2 to q + 3d/2 on both axes.
    if (q.x() - h > right || q.x() + 1.5 * d < left || q.y() - h > bottom || q.y() + 1.5 * d < top)
        return false;
    const double ex = a.x() - b.x();
    const double ey = a.y() - b.y();
    const double length2 = ex * ex + ey * ey;
    // Guards the division below; written as a negation, it also turns away a length that is not a
    // number.
    if (!(length2 > 0))
        return false;
    // s runs from 0 at b to 1 at a. For a (10, 0), b (0, 0) and q (4, 3), s is 0.4, the foot is
    // (4, 0) and the squared distance 9, a hit for d = 4.
    const double s = ((q.x() - b.x()) * ex + (q.y() - b.y()) * ey) / length2;
    const double fx = b.x() + s * ex - q.x();
    const double fy = b.y() + s * ey - q.y();
    const double distance2 = fx * fx + fy * fy;
    // Also stored when the result is false for distance, but left untouched by the early returns
    // above.
    if (squaredDistance)
        *squaredDistance = distance2;
    return distance2 < d * d;
}

bool chainHit(const std::vector<QPointF> &points, const QPointF &q, double g, bool closed)
{
    const std::size_t n = points.size();
    const double g2 = g * g;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = q.x() - points[i].x();
        const double dy = q.y() - points[i].y();
        if (dx * dx + dy * dy < g2)
            return true;
        const bool lastEdge = i + 1 == n;
        // With two points the closing edge would repeat the one already tested.
        if (lastEdge && (!closed || n < 3))
            continue;
        if (edgeHit(points[i], points[lastEdge ? 0 : i + 1], q, g))
            return true;
    }
    return false;
}

} // namespace AnnotationHitTest
