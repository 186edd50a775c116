/*
 * Corrects radial brightness falloff and replaces outlying samples, both in place. The setters
 * only clamp and store parameters in the processor; PrepareVignetTables compares them and the
 * frame size with those of the last build and, on a difference, refills a map of each pixel's
 * integer distance from the centre and one gain per distance. stages::vignette then runs a band of
 * rows through those tables and does nothing when their size doesn't match the frame. When a frame
 * is split into bands, the tables must be built before the first band starts, because a band only
 * reads them. The defect step needs no tables from the processor and builds its own for each call.
 */
#include "plvignet.h"

#include "kernels.h"
#include "modelrecord.h"
#include "plstages.h"

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orvikcam {

namespace {

constexpr double kPi = 3.141592653589793;
// One integer step is 0.6 degrees in radians: a setting of 100 gives about 1.0472, which is 60
// degrees.
constexpr double kAmountUnit = kPi / 180 * 0.6;
// The divisor is 0.6 x pi, so this is the reciprocal of kAmountUnit, about 95.49.
constexpr double kAmountReadBack = 180 / 1.8849555921538759;

// Adding 0.5 before the truncating cast rounds to the nearest integer: 640 x 480 gives sqrt(320² +
// 240²) = 400, and 5 x 5 gives 3.54, rounded to 4.
int roundedHalfDiagonal(int w, int h)
{
    // Halved as doubles, so an odd width or height keeps its half pixel.
    const double hw = double(w) / 2, hh = double(h) / 2;
    return int(std::sqrt(hw * hw + hh * hh) + 0.5);
}

// Component positions of red and blue in a pixel.
template <bool Bgr>
constexpr int kRed = Bgr ? 2 : 0;
template <bool Bgr>
constexpr int kBlue = Bgr ? 0 : 2;

// Above the maximum gives the maximum, below 0 gives 0, else truncated (without branches).
template <typename Sample>
Sample clampSample(double v, double maximum)
{
#ifdef __SSE2__
    // The upper bound is applied first, then zero. With the value as the first operand of the
    // minimum, a NaN comes out as the maximum. The conversion truncates, so 254.9 becomes 254.
    const __m128d clamped = _mm_max_sd(_mm_min_sd(_mm_set_sd(v), _mm_set_sd(maximum)), _mm_setzero_pd());
    return Sample(_mm_cvttsd_si32(clamped));
#else
    // The clamp has to come before the cast, since converting a double outside the integer type's
    // range is undefined.
    return Sample(std::clamp(v, 0.0, maximum));
#endif
}

// The transform of one gain e: out = ((c[0] R + c[1] G) + c[2] B + k) - offset,
// the terms as written out per pixel, so the results are those of the formula.
struct VignetRow {
    // Weights of R, G and B, in that order whatever the sample order of the image.
    double c[3];
    double k;
};
// coefficientsOf fills this by position, so the member order and its brace list must change
// together.
struct VignetCoefficients {
    VignetRow blue, green, red;
};

// Each output is roughly its own channel plus (e - 1) x (luma + 18.63), so all three channels move
// by nearly the same amount and colour differences survive. At e = 1 the rows are close to the
// identity. The constant isn't scaled with the bit depth.
VignetCoefficients coefficientsOf(double e)
{
    const double k = 18.6304 * e;
    return {{{0.29901792 * e - 0.29895, 0.58697404 * e - 0.58701, 0.11399476 * e + 0.88595}, k},
            {{0.29901792 * e - 0.299, 0.58697404 * e + 0.41304, 0.11399476 * e - 0.11403}, k},
            {{0.29901792 * e + 0.70096, 0.58697404 * e - 0.58701, 0.11399476 * e - 0.11395}, k}};
}

template <typename Sample>
Sample transformed(const VignetRow &row, double offset, double R, double G, double B, double maximum)
{
    // The order of the terms matters: floating-point sums change with grouping, and a tiny change
    // can move a result across the integer at which it is truncated.
    return clampSample<Sample>(row.c[0] * R + row.c[1] * G + row.c[2] * B + row.k - offset, maximum);
}

// The map must hold w x h entries, none negative, and gains must reach the largest of them;
// neither is checked. Coefficients are worked out per radius rather than per pixel, since many
// pixels share a radius.
template <typename Sample, bool Bgr>
void applyVignet(Sample *image, int w, int h, const std::int32_t *map, const double *gains, int bits, int P)
{
    if (!image || !map || !gains || w <= 0 || h <= 0 || (P != 1 && P != 3 && P != 4))
        return;
    // For 8-bit samples the bits argument is ignored. For 16-bit samples it sets the ceiling, so
    // 12 bits clamp at 4095 rather than 65535.
    const int depth = sizeof(Sample) == 1 ? 8 : std::clamp(bits, 1, 16);
    const double maximum = double((1u << depth) - 1u);
    // Counted in samples, not bytes, because it is added to a Sample pointer.
    const std::size_t stride = rowStride<Sample>(std::size_t(w), std::size_t(P));
    // One set of coefficients per radius in use.
    std::int32_t largest = 0;
    // Only the rows passed in are scanned, so a band near the centre builds a smaller table than
    // one at the edge.
    for (std::size_t i = 0, n = std::size_t(w) * std::size_t(h); i < n; ++i)
        largest = std::max(largest, map[i]);
    // One more than the largest radius, as radius 0 has an entry too.
    std::vector<VignetCoefficients> table(std::size_t(largest) + 1);
    for (std::size_t r = 0; r < table.size(); ++r)
        table[r] = coefficientsOf(gains[r]);
    for (int y = 0; y < h; ++y) {
        Sample *px = image + std::size_t(y) * stride;
        const std::int32_t *d = map + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x, px += P) {
            const VignetCoefficients &t = table[std::size_t(d[x])];
            if (P == 1) {
                // A grey pixel counts as R = G = B, where the green weights add up to about e.
                // With e = 2, a sample of 100 gives 199.998 + 37.261 - 18.639 = 218.62, stored as
                // 218.
                const double g = px[0];
                px[0] = transformed<Sample>(t.green, 18.639, g, g, g, maximum);
                continue;
            }
            // All three are read before the first write, because each output depends on all three
            // inputs. With four samples per pixel the fourth is left as it was.
            const double R = px[kRed<Bgr>], G = px[1], B = px[kBlue<Bgr>];
            px[kBlue<Bgr>] = transformed<Sample>(t.blue, 18.635, R, G, B, maximum);
            px[1] = transformed<Sample>(t.green, 18.639, R, G, B, maximum);
            px[kRed<Bgr>] = transformed<Sample>(t.red, 18.634, R, G, B, maximum);
        }
    }
}

// limit[a] = trunc(a x f) and replacement[a] by the neighbours' mean a, as
// single-precision products, formed once per mean.
template <typename Sample, bool Mono, int P>
void dynamicDefectRows(Sample *image, int w, int h, const std::uint32_t *limit, const Sample *replacement)
{
    const std::size_t stride = rowStride<Sample>(std::size_t(w), std::size_t(P));
    // In mono images with three or four samples per pixel only the first sample is tested, and the
    // result is written to the first three. Colour images test and replace each channel
    // separately.
    constexpr int tested = P == 1 ? 1 : (Mono ? 1 : 3);
    constexpr int written = P == 1 ? 1 : 3;
    // The outermost rows and columns are skipped, since they lack one of the four neighbours.
    for (int y = 1; y < h - 1; ++y) {
        Sample *px = image + std::size_t(y) * stride + P;
        for (int x = 1; x < w - 1; ++x, px += P) {
            for (int c = 0; c < tested; ++c) {
                // The samples above and to the left have already been processed, so a replacement
                // there feeds into this mean. The offset of the row above is computed in signed
                // arithmetic, as c - stride is negative.
                const std::uint32_t a =
                    (std::uint32_t(px[c - P]) + px[c + P] + px[std::ptrdiff_t(c) - std::ptrdiff_t(stride)] + px[c + stride])
                    / 4;
                // With t1 = 30 and neighbours 10, 12, 11 and 13 the mean is 46 / 4 = 11 and the
                // limit 33: a sample of 33 stays, 34 is replaced. A mean of 0 has limit 0, so
                // there any non-zero sample is replaced.
                if (px[c] <= limit[a])
                    continue;
                const Sample v = replacement[a];
                if (Mono) {
                    for (int k = 0; k < written; ++k)
                        px[k] = v;
                } else {
                    px[c] = v;
                }
            }
        }
    }
}

template <typename Sample, bool Mono>
void dynamicDefect(Sample *image, int w, int h, int P, int t1, int t2)
{
    // A t1 of 10 would put the limit at the mean itself, so only larger values run. Below 3 x 3
    // there is no interior pixel.
    if (!image || w < 3 || h < 3 || !(t1 > 10) || t2 == 0)
        return;
    if (P != 1 && P != 3 && P != 4)
        return;
    const float f = float(t1) * 0.1f;
    const float g = float(t2) * 0.01f;
    // One entry for each value a sample can take, 256 or 65536; a mean of four samples never
    // exceeds that range, so the lookups need no check.
    constexpr std::size_t means = std::size_t(1) << (8 * sizeof(Sample));
    std::vector<std::uint32_t> limit(means);
    std::vector<Sample> replacement(means);
    for (std::size_t a = 0; a < means; ++a) {
        // Kept in 32 bits because the limit may exceed the sample range: a mean of 200 with t1 =
        // 20 gives 400, which no 8-bit sample passes.
        limit[a] = std::uint32_t(float(a) * f);
        replacement[a] = t2 == 100 ? Sample(a) : Sample(std::uint32_t(float(a) * g));
    }
    // P becomes a template argument, so the pixel step and channel counts are constants in the
    // inner loop.
    if (P == 1)
        dynamicDefectRows<Sample, Mono, 1>(image, w, h, limit.data(), replacement.data());
    else if (P == 3)
        dynamicDefectRows<Sample, Mono, 3>(image, w, h, limit.data(), replacement.data());
    else
        dynamicDefectRows<Sample, Mono, 4>(image, w, h, limit.data(), replacement.data());
}

template <typename Sample>
HRESULT setAmount(PlProc<Sample> *p, double amount)
{
    if (!p)
        return E_UNEXPECTED;
    // Tested before the clamp, because std::clamp hands a NaN back unchanged. Infinities do pass
    // and end at a bound.
    if (std::isnan(amount))
        return E_INVALIDARG;
    p->settings.vignetAmount = std::clamp(amount, -100.0, 100.0);
    // Each setter also clamps the other parameter, so after either call both are in range.
    p->settings.vignetMidPoint = std::clamp(p->settings.vignetMidPoint, 0.0, 0.25);
    return S_OK;
}

template <typename Sample>
HRESULT setMidPoint(PlProc<Sample> *p, double mid)
{
    if (!p)
        return E_UNEXPECTED;
    if (std::isnan(mid))
        return E_INVALIDARG;
    p->settings.vignetMidPoint = std::clamp(mid, 0.0, 0.25);
    p->settings.vignetAmount = std::clamp(p->settings.vignetAmount, -100.0, 100.0);
    return S_OK;
}

} // namespace

// Radii run from 0 to the rounded half diagonal inclusive, hence the extra entry: 640 x 480 needs
// 401.
std::size_t vignetGainCount(int w, int h)
{
    return w > 0 && h > 0 ? std::size_t(roundedHalfDiagonal(w, h)) + 1 : 0;
}

// Gain is 1 up to radius n x mid and then follows the fourth power of a cosine. For 640 x 480, mid
// 0.25 and an amount of 36 degrees, radius 100 still has gain 1, while the corner at 400 has the
// angle 0.75 x 36 = 27 degrees and a gain of about 1.587.
void MakeVignetTables(int w, int h, double amount, double mid, std::int32_t *map, double *gains)
{
    if (!map || !gains || w <= 0 || h <= 0)
        return;
    // At least 1 even for a single pixel, so the divisions by n below are defined.
    const int n = roundedHalfDiagonal(w, h);
    const int cx = w / 2, cy = h / 2;
    std::int32_t largest = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dy = double(cy - y), dx = double(cx - x);
            // Truncated, and so never above the rounded half diagonal; the gains written below
            // therefore fit in vignetGainCount entries.
            const auto d = std::int32_t(std::sqrt(dy * dy + dx * dx));
            map[std::size_t(y) * std::size_t(w) + std::size_t(x)] = d;
            largest = std::max(largest, d);
        }
    for (int r = 0; r <= largest; ++r) {
        const double a = std::max(0.0, double(r) - double(n) * mid) / double(n) * amount;
        const double c = std::cos(a);
        const double c4 = c * c * c * c;
        // The cosine is even, so the sign of the amount only picks the direction: positive
        // brightens the edges, negative darkens them.
        gains[r] = amount >= 0 ? 1.0 / c4 : c4;
    }
}

void ApplyVignet8Bgr(std::uint8_t *image, int w, int h, const std::int32_t *map, const double *gains, int bits, int P)
{
    applyVignet<std::uint8_t, true>(image, w, h, map, gains, bits, P);
}
void ApplyVignet8Rgb(std::uint8_t *image, int w, int h, const std::int32_t *map, const double *gains, int bits, int P)
{
    applyVignet<std::uint8_t, false>(image, w, h, map, gains, bits, P);
}
void ApplyVignet16Bgr(std::uint16_t *image, int w, int h, const std::int32_t *map, const double *gains, int bits,
                      int P)
{
    applyVignet<std::uint16_t, true>(image, w, h, map, gains, bits, P);
}
void ApplyVignet16Rgb(std::uint16_t *image, int w, int h, const std::int32_t *map, const double *gains, int bits,
                      int P)
{
    applyVignet<std::uint16_t, false>(image, w, h, map, gains, bits, P);
}

void DynamicDefect8Color(std::uint8_t *image, int w, int h, int P, int t1, int t2)
{
    dynamicDefect<std::uint8_t, false>(image, w, h, P, t1, t2);
}
// With one sample per pixel this gives the same result as the colour form; the two differ only at
// three or four.
void DynamicDefect8Mono(std::uint8_t *image, int w, int h, int P, int t1, int t2)
{
    dynamicDefect<std::uint8_t, true>(image, w, h, P, t1, t2);
}
void DynamicDefect16Color(std::uint16_t *image, int w, int h, int P, int t1, int t2)
{
    dynamicDefect<std::uint16_t, false>(image, w, h, P, t1, t2);
}
void DynamicDefect16Mono(std::uint16_t *image, int w, int h, int P, int t1, int t2)
{
    dynamicDefect<std::uint16_t, true>(image, w, h, P, t1, t2);
}

template <typename Sample>
void PrepareVignetTables(PlProc<Sample> *p, int w, int h)
{
    if (!p || !p->settings.vignetEnable || w <= 0 || h <= 0)
        return;
    const double amount = p->settings.vignetAmount, mid = p->settings.vignetMidPoint;
    // Exact comparison is enough, as the built values are copies of the settings.
    if (p->vignetWidth == w && p->vignetHeight == h && p->vignetBuiltAmount == amount
        && p->vignetBuiltMidPoint == mid)
        return;
    // Cleared before anything can fail: after a failed allocation the stored size matches no
    // frame, so stages::vignette skips the step and the next call tries again.
    p->vignetWidth = p->vignetHeight = 0;
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    const std::size_t count = vignetGainCount(w, h);
    // Buffers are replaced only when too small, so a smaller frame reuses the larger ones.
    if ((p->vignetMap.size() < pixels * sizeof(std::int32_t) && !p->vignetMap.allocate(pixels * sizeof(std::int32_t)))
        || (p->vignetGains.size() < count * sizeof(double) && !p->vignetGains.allocate(count * sizeof(double))))
        return; // no tables: the step is skipped
    MakeVignetTables(w, h, amount, mid, p->vignetMap.template as<std::int32_t>(), p->vignetGains.template as<double>());
    // The size is recorded only once both tables are filled, since it is what marks them as
    // usable.
    p->vignetWidth = w;
    p->vignetHeight = h;
    p->vignetBuiltAmount = amount;
    p->vignetBuiltMidPoint = mid;
    p->vignetGainCount = count;
}

template <typename Sample> HRESULT PL_SetVignetAmountInt(PlProc<Sample> *p, int v)
{
    return setAmount(p, double(v) * kAmountUnit);
}
template <typename Sample> HRESULT PL_GetVignetAmountInt(const PlProc<Sample> *p, int *v)
{
    if (!p)
        return E_UNEXPECTED;
    if (!v)
        return E_POINTER;
    *v = int(p->settings.vignetAmount * kAmountReadBack);
    return S_OK;
}
template <typename Sample> HRESULT PL_SetVignetMidPointInt(PlProc<Sample> *p, int v)
{
    return setMidPoint(p, double(v) * 0.0025);
}
template <typename Sample> HRESULT PL_GetVignetMidPointInt(const PlProc<Sample> *p, int *v)
{
    if (!p)
        return E_UNEXPECTED;
    if (!v)
        return E_POINTER;
    *v = int(p->settings.vignetMidPoint * 100 * 4);
    return S_OK;
}
template <typename Sample> HRESULT PL_SetVignetAmount(PlProc<Sample> *p, double v) { return setAmount(p, v); }
// Without a processor the output is still written, as 0.0, next to the error code. The integer
// getters leave theirs alone.
template <typename Sample> HRESULT PL_GetVignetAmount(const PlProc<Sample> *p, double *v)
{
    if (!v)
        return E_POINTER;
    *v = p ? p->settings.vignetAmount : 0.0;
    return p ? S_OK : E_UNEXPECTED;
}
template <typename Sample> HRESULT PL_SetVignetMidPoint(PlProc<Sample> *p, double v) { return setMidPoint(p, v); }
// Without a processor the output is set to 0.125 alongside the error code.
template <typename Sample> HRESULT PL_GetVignetMidPoint(const PlProc<Sample> *p, double *v)
{
    if (!v)
        return E_POINTER;
    *v = p ? p->settings.vignetMidPoint : 0.125;
    return p ? S_OK : E_UNEXPECTED;
}

namespace stages {

template <typename Sample> void vignette(PlProc<Sample> *p, Sample *rows, int w, int first, int count)
{
    if (!p || !rows || w <= 0 || count <= 0)
        return;
    // Only a call covering the whole image may build tables; bands running side by side would
    // overwrite the tables others are reading.
    if (first == 0 && count == p->height)
        PrepareVignetTables(p, w, count); // whole image on one thread
    // Tables that were never built have size 0 and fail this test too.
    if (p->vignetWidth != w || p->vignetHeight != p->height || first < 0 || first + count > p->vignetHeight)
        return;
    // The map pointer moves to the band's first row, while the gains are indexed by radius and
    // stay the same for every band.
    const std::int32_t *map = p->vignetMap.template as<std::int32_t>() + std::size_t(first) * std::size_t(w);
    const double *gains = p->vignetGains.template as<double>();
    const int P = p->samplesPerPixel;
    if constexpr (sizeof(Sample) == 1)
        (p->bgr ? ApplyVignet8Bgr : ApplyVignet8Rgb)(rows, w, count, map, gains, p->bitDepth, P);
    else
        (p->bgr ? ApplyVignet16Bgr : ApplyVignet16Rgb)(rows, w, count, map, gains, p->bitDepth, P);
}

template <typename Sample> void dynamicDefect(PlProc<Sample> *p, Sample *image, int w, int h)
{
    if (!p)
        return;
    const int P = p->samplesPerPixel, t1 = p->settings.defectT1, t2 = p->settings.defectT2;
    // Taken from the model's flags, not from P, because a mono camera's image may have three or
    // four samples per pixel.
    const bool mono = (p->modelFlags & MF_MONO) != 0;
    if constexpr (sizeof(Sample) == 1)
        (mono ? DynamicDefect8Mono : DynamicDefect8Color)(image, w, h, P, t1, t2);
    else
        (mono ? DynamicDefect16Mono : DynamicDefect16Color)(image, w, h, P, t1, t2);
}

template void vignette(PlProc8 *, std::uint8_t *, int, int, int);
template void vignette(PlProc16 *, std::uint16_t *, int, int, int);
template void dynamicDefect(PlProc8 *, std::uint8_t *, int, int);
template void dynamicDefect(PlProc16 *, std::uint16_t *, int, int);

} // namespace stages

// The templates are defined in a source file, so other units can link only to the sample types
// instantiated here.
#define ORVIKCAM_VIGNET(S)                                                                                      \
    template void PrepareVignetTables(PlProc<S> *, int, int);                                                   \
    template HRESULT PL_SetVignetAmountInt(PlProc<S> *, int);                                                   \
    template HRESULT PL_GetVignetAmountInt(const PlProc<S> *, int *);                                           \
    template HRESULT PL_SetVignetMidPointInt(PlProc<S> *, int);                                                 \
    template HRESULT PL_GetVignetMidPointInt(const PlProc<S> *, int *);                                         \
    template HRESULT PL_SetVignetAmount(PlProc<S> *, double);                                                   \
    template HRESULT PL_GetVignetAmount(const PlProc<S> *, double *);                                           \
    template HRESULT PL_SetVignetMidPoint(PlProc<S> *, double);                                                 \
    template HRESULT PL_GetVignetMidPoint(const PlProc<S> *, double *);
ORVIKCAM_VIGNET(std::uint8_t)
ORVIKCAM_VIGNET(std::uint16_t)
#undef ORVIKCAM_VIGNET

} // namespace orvikcam
