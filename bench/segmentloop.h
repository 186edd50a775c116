#pragma once

// The plain reference the hit-test benchmarks compare against: the smallest
// squared distance from probe to the segments of a chain, no pre-filter.

#include <QPointF>

#include <algorithm>
#include <vector>

inline double nearestSegmentSquared(const std::vector<QPointF> &points, const QPointF &probe, bool closed)
{
    double nearest = 1e300;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
        const QPointF a = points[i], b = points[(i + 1) % n];
        const double ex = b.x() - a.x(), ey = b.y() - a.y();
        const double l2 = ex * ex + ey * ey;
        double t = l2 > 0 ? ((probe.x() - a.x()) * ex + (probe.y() - a.y()) * ey) / l2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        const double dx = a.x() + t * ex - probe.x(), dy = a.y() + t * ey - probe.y();
        nearest = std::min(nearest, dx * dx + dy * dy);
    }
    return nearest;
}
