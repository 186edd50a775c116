// Operation 6: a tone curve of 256 levels through control points, as a
// monotone piecewise cubic (Fritsch-Carlson derivatives in the form of
// SciPy's PchipInterpolator).

#include "algorithmresult.h"
#include "operations.h"
#include "orvikalgorithm.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

namespace {

constexpr int kLevels = 256;

struct Knot
{
    double x;
    double y;
};

int sign(double v) { return (v > 0) - (v < 0); }

// End slope of the one-sided three-point estimate, kept shape-preserving:
// 0 when it turns against the first secant, at most 3 times that secant when
// the two secants differ in sign.
double edgeSlope(double h0, double h1, double m0, double m1)
{
    const double d = ((2.0 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (sign(d) != sign(m0))
        return 0.0;
    if (sign(m0) != sign(m1) && std::fabs(d) > 3.0 * std::fabs(m0))
        return 3.0 * m0;
    return d;
}

// Knot slopes: zero at local extrema and flat secants, else the weighted
// harmonic mean of the neighbouring secants.
std::vector<double> knotSlopes(const std::vector<Knot> &k)
{
    const size_t n = k.size();
    std::vector<double> h(n - 1), m(n - 1), d(n, 0.0);
    for (size_t i = 0; i + 1 < n; ++i) {
        h[i] = k[i + 1].x - k[i].x;
        m[i] = (k[i + 1].y - k[i].y) / h[i];
    }
    if (n == 2) {
        d[0] = d[1] = m[0];
        return d;
    }
    for (size_t i = 1; i + 1 < n; ++i) {
        const double a = m[i - 1];
        const double b = m[i];
        if (a == 0.0 || b == 0.0 || sign(a) != sign(b))
            continue;
        const double w1 = 2.0 * h[i] + h[i - 1];
        const double w2 = h[i] + 2.0 * h[i - 1];
        d[i] = (w1 + w2) / (w1 / a + w2 / b);
    }
    d[0] = edgeSlope(h[0], h[1], m[0], m[1]);
    d[n - 1] = edgeSlope(h[n - 2], h[n - 3], m[n - 2], m[n - 3]);
    return d;
}

// Sorted by x; of equal x the later point in the list wins.
std::vector<Knot> knotsOf(const std::vector<OrvikPoint> &points)
{
    std::vector<Knot> all;
    all.reserve(points.size());
    for (const OrvikPoint &p : points)
        all.push_back({double(p.x), double(p.y)});
    std::stable_sort(all.begin(), all.end(),
                     [](const Knot &a, const Knot &b) { return a.x < b.x; });
    std::vector<Knot> knots;
    knots.reserve(all.size());
    for (const Knot &k : all) {
        if (!knots.empty() && knots.back().x == k.x)
            knots.back() = k;
        else
            knots.push_back(k);
    }
    return knots;
}

int toLevel(double v)
{
    const long r = std::lround(v);
    return int(std::clamp<long>(r, 0, kLevels - 1));
}

} // namespace

int toneCurve(OrvikSignal &record, AlgorithmState &)
{
    // Callers tell only success from failure; no point answers 0 as they expect.
    if (record.inputPoints.empty())
        return kFailed;
    const std::vector<Knot> k = knotsOf(record.inputPoints);
    const size_t n = k.size();
    const std::vector<double> d = n >= 2 ? knotSlopes(k) : std::vector<double>();

    std::vector<OrvikPoint> curve(kLevels);
    size_t seg = 0;
    for (int x = 0; x < kLevels; ++x) {
        double y;
        if (n == 1 || x <= k.front().x) {
            y = k.front().y;
        } else if (x >= k.back().x) {
            y = k.back().y;
        } else {
            while (k[seg + 1].x < x)
                ++seg;
            const double h = k[seg + 1].x - k[seg].x;
            const double t = (x - k[seg].x) / h;
            const double t2 = t * t;
            const double t3 = t2 * t;
            y = (2 * t3 - 3 * t2 + 1) * k[seg].y + (t3 - 2 * t2 + t) * h * d[seg]
                + (-2 * t3 + 3 * t2) * k[seg + 1].y + (t3 - t2) * h * d[seg + 1];
        }
        curve[size_t(x)].x = x;
        curve[size_t(x)].y = toLevel(y);
    }
    record.pointLists.assign(1, std::move(curve));
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
