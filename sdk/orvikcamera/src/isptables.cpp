/*
 * Computes the gamma curve and the denoise weights on first use and then hands out references to
 * the same constant tables. The gamma curve is interpolated from a few fixed points. Each denoise
 * table is a set of bell curves whose heights come from denoisePeak, which interpolates along the
 * lines held in peakLine.
 */
#include "isptables.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace Orvikcamera {

namespace {

GammaTable makeGamma()
{
    static const double kX[] = {0, 1, 2, 4, 16, 64, 128, 256, 512, 768, 1000, 1023};
    static const double kY[] = {0, 2, 5, 11, 45, 159, 290, 511, 747, 891, 1008, 1023};
    constexpr int n = int(sizeof kX / sizeof kX[0]);
    double delta[n - 1], m[n];
    for (int k = 0; k < n - 1; ++k)
        delta[k] = (kY[k + 1] - kY[k]) / (kX[k + 1] - kX[k]);
    m[0] = delta[0];
    m[n - 1] = delta[n - 2];
    // An inner tangent is the mean of its neighbouring slopes, or 0 where they change sign. At x =
    // 1 the slopes are 2 and 3, so the tangent is 2.5.
    for (int k = 1; k < n - 1; ++k)
        m[k] = delta[k - 1] * delta[k] <= 0 ? 0 : (delta[k - 1] + delta[k]) / 2;
    for (int k = 0; k < n - 1; ++k) {
        if (delta[k] == 0) {
            m[k] = m[k + 1] = 0;
            continue;
        }
        const double a = m[k] / delta[k], b = m[k + 1] / delta[k];
        const double r = a * a + b * b;
        // Keeping a and b inside a circle of radius 3 stops the cubic from overshooting between
        // two points, which would break monotonicity.
        if (r > 9) {
            const double t = 3 / std::sqrt(r);
            m[k] = t * a * delta[k];
            m[k + 1] = t * b * delta[k];
        }
    }
    GammaTable table{};
    int k = 0;
    for (int i = 0; i < kGammaEntries; ++i) {
        // Since i only grows, k never has to move back. A point belongs to the segment on its
        // left: i = 1 stays in segment 0 with t = 1 and gives exactly 2.
        while (k < n - 2 && i > kX[k + 1])
            ++k;
        const double h = kX[k + 1] - kX[k], t = (i - kX[k]) / h;
        const double t2 = t * t, t3 = t2 * t;
        const double y = (2 * t3 - 3 * t2 + 1) * kY[k] + (t3 - 2 * t2 + t) * h * m[k]
                         + (-2 * t3 + 3 * t2) * kY[k + 1] + (t3 - t2) * h * m[k + 1];
        table[size_t(i)] = int16_t(std::clamp(std::lround(y), 0L, 1023L));
    }
    return table;
}

// Named (table, peak) points after the profile's zero tables.
struct PeakLine
{
    int lastZero;
    std::vector<std::pair<int, int>> points;
};

// Both arguments must be 1 or 2, as they index the array directly; denoisePeak answers profile 3
// before coming here.
const PeakLine &peakLine(int set, int profile)
{
    static const PeakLine kLines[2][2] = {
        {{4, {{5, 7}, {10, 104}, {20, 204}}}, {2, {{3, 21}, {20, 241}}}},
        {{2, {{3, 7}, {20, 235}}}, {1, {{2, 34}, {20, 249}}}},
    };
    return kLines[set - 1][profile - 1];
}

std::array<std::array<DenoiseTable, kDenoiseTables>, 2> makeDenoise()
{
    std::array<std::array<DenoiseTable, kDenoiseTables>, 2> sets{};
    for (int set = 1; set <= 2; ++set) {
        const double s = set == 1 ? 50.0 : 8.0;
        for (int t = 1; t <= kDenoiseTables; ++t) {
            DenoiseTable &table = sets[size_t(set - 1)][size_t(t - 1)];
            for (int p = 1; p <= 3; ++p) {
                const double peak = denoisePeak(set, p, t);
                // With s = 50 and peak 255, d = 10 gives 255 x exp(-2) = 34.5, stored as 34; with
                // s = 8 it is already 0.
                for (int d = 0; d < 256; ++d)
                    table[size_t((p - 1) * 256 + d)] = uint32_t(std::trunc(peak * std::exp(-double(d * d) / s)));
            }
        }
    }
    return sets;
}

} // namespace

int denoisePeak(int set, int profile, int table)
{
    if (profile == 3)
        return 255;
    const PeakLine &line = peakLine(set, profile);
    if (table <= line.lastZero)
        return 0;
    const auto &pts = line.points;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        if (table <= pts[i + 1].first) {
            // Set 1, profile 1, table 7 lies between (5, 7) and (10, 104): f = 0.4, and 7 + 0.4 x
            // 97 = 45.8 becomes 46.
            const double f = double(table - pts[i].first) / double(pts[i + 1].first - pts[i].first);
            return int(std::lround(pts[i].second + f * (pts[i + 1].second - pts[i].second)));
        }
    }
    return pts.back().second;
}

const GammaTable &neutralGammaTable()
{
    static const GammaTable table = makeGamma();
    return table;
}

const DenoiseTable &denoiseTable(int set, int table)
{
    // Initialisation of a local static is thread-safe, so concurrent first callers share one
    // build. Out-of-range arguments get the nearest table.
    static const auto sets = makeDenoise();
    return sets[size_t(std::clamp(set, 1, 2) - 1)][size_t(std::clamp(table, 1, kDenoiseTables) - 1)];
}

} // namespace Orvikcamera
