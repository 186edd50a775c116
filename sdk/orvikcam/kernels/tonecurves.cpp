/*
 * Supplies the tone curves of the processors and picks the one a frame uses. One curve is computed
 * from a formula into a table of the caller; the other is interpolated once through fixed knots
 * into a 16-bit master table, from which the 8-, 10-, 12- and 14-bit tables are sampled. The
 * ToneMapCurve functions choose between these and a user curve by the settings flags, and return
 * pointers that own nothing.
 */
#include "colourstage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvikcam {

namespace {

double filmic(double x)
{
    return x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14);
}

double log01(double v)
{
    // Zero or less gives minus infinity; computedCurve stays clear of that because its smallest x
    // is lo, above zero.
    return std::log10(std::min(1.0, std::max(0.0, v)));
}

// Entry i of the computed curve over 0..M, as a fraction 0..1.
template <typename Fn>
void computedCurve(std::uint32_t M, Fn put)
{
    const double a = 0.5, b = 1.0, c = 1.0;
    const double lo = a * c / 255.0;
    const double E = log01(filmic(a));
    const double L = log01(filmic(lo));
    const double K = std::log10(0.0003035269835488375);
    for (std::uint32_t i = 0; i <= M; ++i) {
        // Maps i = 0 to lo and i = M to a, so the logarithms run from L to E and the exponent
        // below from K to 0.
        const double x = double(i) / double(M) * (a - lo) + lo;
        const double v = log01(filmic(x));
        const double o = std::min(1.0, std::max(0.0, std::pow(10.0, (E - v) / (E - L) * K * b)));
        double r;
        // A last-bit shortfall from 1 counts as 1; otherwise the truncation in the callers could
        // lower the top entry to M - 1. Below 1, the two branches are the sRGB transfer function.
        if (o + std::ldexp(1.0, -52) >= 1.0)
            r = 1.0;
        else if (o <= 0.0031308)
            r = 12.92 * o;
        else
            r = 1.055 * std::pow(o, 1.0 / 2.4) - 0.055;
        // The value handed on is already scaled to 0..M, still as a double; the callers drop its
        // fraction.
        put(i, std::clamp(r, 0.0, 1.0) * double(M));
    }
}

// Knots of the fixed curve on the 16-bit master scale.
struct Knot {
    double x, y;
};

std::vector<Knot> fixedKnots()
{
    // 12-bit points at 16 v exactly.
    const int p12[][2] = {{512, 960}, {1024, 1842}, {2048, 3108}, {3072, 3825}, {4095, 4095}};
    // 8-bit points not sampled at a 12-bit point, in the middle of their step.
    const int p8[][2] = {{1, 0},     {2, 1},     {4, 3},     {8, 10},    {16, 27},   {96, 159},
                         {160, 220}, {224, 250}, {249, 255}, {255, 255}};
    std::vector<Knot> k{{0, 0}, {65535, 65535}};
    for (const auto &p : p12)
        k.push_back({16.0 * p[0], 16.0 * p[1]});
    // The added 128 is half an 8-bit step, so rounding in the master cannot move the sampled
    // value: 96 gives 159 * 256 + 128 = 40832, and 40832 >> 8 is 159 again.
    for (const auto &p : p8)
        k.push_back({256.0 * p[0], 256.0 * p[1] + 128.0});
    // The lists interleave on the master scale, and the interpolation needs strictly rising x: two
    // knots with the same x would divide by zero in the slopes.
    std::sort(k.begin(), k.end(), [](const Knot &l, const Knot &r) { return l.x < r.x; });
    return k;
}

// Monotone cubic Hermite (Fritsch-Carlson) through the knots at 0..65535.
std::vector<std::uint16_t> buildMaster()
{
    const std::vector<Knot> k = fixedKnots();
    const std::size_t n = k.size();
    std::vector<double> d(n - 1), m(n);
    for (std::size_t i = 0; i + 1 < n; ++i)
        d[i] = (k[i + 1].y - k[i].y) / (k[i + 1].x - k[i].x);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    // The mean of the neighbouring slopes, or a flat tangent where they change sign or one is
    // zero.
    for (std::size_t i = 1; i + 1 < n; ++i)
        m[i] = (d[i - 1] * d[i] <= 0.0) ? 0.0 : (d[i - 1] + d[i]) / 2.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (d[i] == 0.0) {
            m[i] = m[i + 1] = 0.0;
            continue;
        }
        // Keeps the tangents within a circle of radius 3 relative to the slope, which prevents
        // overshoot. With a = 4 and b = 3, s = 25 and t = 0.6, leaving 2.4 and 1.8 times the
        // slope. Segments go left to right because each may change the tangent the next one reads.
        const double a = m[i] / d[i], b = m[i + 1] / d[i], s = a * a + b * b;
        if (s > 9.0) {
            const double t = 3.0 / std::sqrt(s);
            m[i] = t * a * d[i];
            m[i + 1] = t * b * d[i];
        }
    }
    std::vector<std::uint16_t> master(65536);
    std::size_t seg = 0;
    double prev = 0.0;
    for (std::size_t x = 0; x < master.size(); ++x) {
        // x only grows, so seg never steps back. A knot's own x stays in the segment on its left,
        // where t = 1 returns the knot's y; the bound on seg keeps k[seg + 1] valid.
        while (seg + 2 < n && double(x) > k[seg + 1].x)
            ++seg;
        const double h = k[seg + 1].x - k[seg].x;
        const double t = (double(x) - k[seg].x) / h;
        const double t2 = t * t, t3 = t2 * t;
        double y = (2 * t3 - 3 * t2 + 1) * k[seg].y + (t3 - 2 * t2 + t) * h * m[seg] + (-2 * t3 + 3 * t2) * k[seg + 1].y +
                   (t3 - t2) * h * m[seg + 1];
        y = std::clamp(std::max(y, prev), 0.0, 65535.0); // guards rounding at flat joins
        prev = y;
        master[x] = std::uint16_t(std::lround(y));
    }
    return master;
}

const std::vector<std::uint16_t> &master()
{
    // Built on first use; the language makes this initialisation safe when several threads arrive
    // together.
    static const std::vector<std::uint16_t> table = buildMaster();
    return table;
}

struct FixedCurves {
    std::uint8_t t8[256];
    std::vector<std::uint16_t> t10, t12, t14;
    FixedCurves()
    {
        const auto &m = master();
        for (int i = 0; i < 256; ++i)
            t8[i] = std::uint8_t(m[std::size_t(i) << 8] >> 8);
        auto sample = [&m](int bits) {
            std::vector<std::uint16_t> t(std::size_t(1) << bits);
            // For 12 bits, entry 2048 reads master[32768] = 49728, and 49728 >> 4 = 3108, the
            // value of its knot.
            for (std::size_t i = 0; i < t.size(); ++i)
                t[i] = std::uint16_t(m[i << (16 - bits)] >> (16 - bits));
            return t;
        };
        t10 = sample(10);
        t12 = sample(12);
        t14 = sample(14);
    }
};

const FixedCurves &fixedCurves()
{
    static const FixedCurves curves;
    return curves;
}

} // namespace

void BuildToneCurve8(std::uint8_t table[256])
{
    if (table)
        computedCurve(255, [table](std::uint32_t i, double v) { table[i] = std::uint8_t(v); });
}

void BuildToneCurve16(int bits, std::uint16_t *table)
{
    if (table)
        computedCurve(maxSample<std::uint16_t>(bits),
                      [table](std::uint32_t i, double v) { table[i] = std::uint16_t(v); });
}

const std::uint8_t *fixedToneCurve8()
{
    return fixedCurves().t8;
}

const std::uint16_t *fixedToneCurve16(int bits)
{
    switch (bits) {
    case 10:
        return fixedCurves().t10.data();
    case 12:
        return fixedCurves().t12.data();
    case 14:
        return fixedCurves().t14.data();
    // Other depths get the full master, whose 65536 entries cover every 16-bit index.
    default:
        return master().data();
    }
}

const std::uint8_t *ToneMapCurve8(const PlProc8 *proc) { return ToneMapCurve8(proc, proc->userTone8); }

const std::uint16_t *ToneMapCurve16(const PlProc16 *proc) { return ToneMapCurve16(proc, proc->userTone16); }

// Without either curve flag the result is null, even with a user curve present. Otherwise a
// non-empty user curve comes first, then the fixed curve for kProcToneCurve1, then the computed
// one. The pointer may lead into user or proc, so it holds only while that storage lives and is
// not resized.
const std::uint8_t *ToneMapCurve8(const PlProc8 *proc, const std::vector<std::uint8_t> &user)
{
    const std::uint32_t f = proc->settings.flags;
    if (!(f & (kProcToneCurve1 | kProcToneCurve2)))
        return nullptr;
    if (!user.empty())
        return user.data();
    if (f & kProcToneCurve1)
        return fixedToneCurve8();
    return proc->toneCurve8.data();
}

const std::uint16_t *ToneMapCurve16(const PlProc16 *proc, const std::vector<std::uint16_t> &user)
{
    const std::uint32_t f = proc->settings.flags;
    if (!(f & (kProcToneCurve1 | kProcToneCurve2)))
        return nullptr;
    if (!user.empty())
        return user.data();
    // An empty computed table gives null, the same answer as no curve.
    if (!(f & kProcToneCurve1))
        return proc->toneCurve16.size() ? proc->toneCurve16.as<std::uint16_t>() : nullptr;
    return fixedToneCurve16(proc->bitDepth);
}

} // namespace orvikcam
