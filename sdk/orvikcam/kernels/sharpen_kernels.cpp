/*
 * Blurs an image with a separable binomial kernel and sharpens it by the difference between image
 * and blur. The horizontal pass fills an intermediate image, the vertical pass turns that into the
 * blur, and unsharp combines the finished blur with the unsharpened copy. Each pass builds its
 * weights once per call. Positions that lose taps at an edge go through a double-precision
 * reference, and the others may go through fixed-point line sums. No state outlives a call, so
 * bands of rows can run separately if the passes keep their order.
 */
#include "sharpen_kernels.h"

#include "blurline_kernels.h"

#include "kernels.h"
#include "samples.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace orvikcam::scalar {

namespace {

constexpr int kMaxTaps = 2 * kMaxSharpenRadius + 1;

// Taps first..last (inclusive) of position x on a line of `count` samples,
// and the sum of their weights (the whole kernel's sum when none is dropped).
struct TapRange {
    int first;
    int last;
    double wsum;
};

// Needs 0 <= x < count, so the centre tap (index radius) is always in the range. With radius 2 and
// count 10, x = 0 gives taps 2..4 and x = 9 gives 0..2; a line shorter than the kernel can lose
// taps at both ends.
TapRange tapsAt(int x, int count, int radius, const double *w, double fullSum)
{
    TapRange t{x - radius < 0 ? radius - x : 0, x + radius >= count ? radius + count - 1 - x : 2 * radius, fullSum};
    if (t.first != 0 || t.last != 2 * radius) {
        t.wsum = 0;
        for (int i = t.first; i <= t.last; ++i)
            t.wsum += w[i];
    }
    return t;
}

// Weighted sum of in[base + (i - radius) * step] over the taps, four at a time.
template <typename Sample>
double tapSum(const Sample *in, std::ptrdiff_t base, std::ptrdiff_t step, const TapRange &t, const double *w,
              int radius)
{
    const auto at = [&](int i) { return double(in[base + std::ptrdiff_t(i - radius) * step]); };
    double sum = 0;
    int i = t.first;
    // Floating-point sums depend on their grouping, so another unrolling could change the last
    // bits and, rarely, a rounded sample. Seven taps make one group of four and three single
    // steps.
    for (; i + 3 <= t.last; i += 4)
        sum += w[i] * at(i) + w[i + 1] * at(i + 1) + w[i + 2] * at(i + 2) + w[i + 3] * at(i + 3);
    for (; i <= t.last; ++i)
        sum += w[i] * at(i);
    return sum;
}

// The weights of one radius, in double precision (the reference) and, for
// radius <= 3, as multiples of 1/64: the binomial rows are exact there, so
// fixed-point sums give the reference's results wherever no tap is dropped.
struct BlurWeights {
    std::array<double, kMaxTaps> w{};
    double fullSum = 0;
    int radius = 0;
    int n = 1;
    std::array<std::int32_t, 7> fixed{};
    bool hasFixed = false;
};

BlurWeights blurWeights(int radius)
{
    BlurWeights b;
    b.radius = radius;
    b.n = 2 * radius + 1;
    MakeBinomialKernel(b.w.data(), b.n);
    for (int i = 0; i < b.n; ++i)
        b.fullSum += b.w[i];
    // Tested before the loop because fixed has seven entries, just enough for radius 3.
    b.hasFixed = radius <= 3;
    for (int i = 0; b.hasFixed && i < b.n; ++i) {
        // The cast truncates and the next line checks that nothing was lost: 0.25 becomes exactly
        // 16, while 0.3 would give 19 against 19.2, clear hasFixed and leave the whole blur to the
        // reference.
        b.fixed[std::size_t(i)] = std::int32_t(b.w[i] * 64);
        b.hasFixed = double(b.fixed[std::size_t(i)]) == b.w[i] * 64;
    }
    return b;
}

// The reference at one position: along the row (step P) or the column (step stride).
template <typename Sample>
void blurAt(const Sample *in, Sample *out, std::ptrdiff_t i, std::ptrdiff_t step, int position, int count,
            int components, const BlurWeights &b)
{
    // All components of a pixel drop the same taps, so one range serves them. Dividing by its
    // weight sum keeps flat areas flat at the edges, and adding 0.5 before the truncating cast
    // rounds to nearest: 10.6 becomes 11.
    const TapRange t = tapsAt(position, count, b.radius, b.w.data(), b.fullSum);
    for (int c = 0; c < components; ++c)
        out[i + c] = Sample(tapSum(in, i + c, step, t, b.w.data(), b.radius) / t.wsum + 0.5);
}

// Fixed-point line sums into `out` (P = 1 or 3), or through `line` into
// components 0..2 of `out` (P = 4).
template <typename Sample>
void fixedInto(const Sample *const *lines, const BlurWeights &b, std::size_t pixels, int P, Sample *out, Sample *line,
               bool avx2)
{
    // Tap pointers lie whole pixels apart, so interleaved components can be summed as one flat run
    // of samples.
    if (P != 4) {
        orvikcam::fixedTapLines(avx2, lines, b.fixed.data(), b.n, 6, pixels * std::size_t(P), out);
        return;
    }
    // All four components are summed into line, and copying back three leaves component 3 of out
    // as it was. Calls running at the same time therefore need separate line buffers.
    orvikcam::fixedTapLines(avx2, lines, b.fixed.data(), b.n, 6, pixels * 4, line);
    for (std::size_t x = 0; x < pixels; ++x) {
        out[4 * x] = line[4 * x];
        out[4 * x + 1] = line[4 * x + 1];
        out[4 * x + 2] = line[4 * x + 2];
    }
}

bool blurArguments(const void *a, const void *b, int width, int height, int radius)
{
    return a && b && width > 0 && height > 0 && radius >= 0 && radius <= kMaxSharpenRadius;
}

} // namespace

template <typename Sample>
void blurRowsHorizontal(const Sample *source, Sample *intermediate, int width, int height, int P, int radius,
                        int rowBegin, int rowEnd, const BlurLines<Sample> &fast)
{
    if (!blurArguments(source, intermediate, width, height, radius))
        return;
    const BlurWeights b = blurWeights(radius);
    const int components = P == 1 ? 1 : 3;
    const std::ptrdiff_t stride = std::ptrdiff_t(rowStride<Sample>(std::size_t(width), std::size_t(P)));
    // The line sums cover width - 2 * radius pixels, which has to be positive.
    const bool lines = fast.enabled && b.hasFixed && width > 2 * radius && (P != 4 || fast.line);
    // With width 10 and radius 2 the reference does 0, 1, 8 and 9 and the line sums do 2..7.
    // Without line sums the first loop takes the whole row and the second starts at width, doing
    // nothing.
    const int inner = lines ? radius : width; // positions [inner, width - inner) by line sums
    const Sample *taps[7];
    for (int y = std::max(rowBegin, 0), end = std::min(rowEnd, height); y < end; ++y) {
        const std::ptrdiff_t row = std::ptrdiff_t(y) * stride;
        for (int x = 0; x < std::min(inner, width); ++x)
            blurAt(source, intermediate, row + std::ptrdiff_t(x) * P, P, x, width, components, b);
        for (int x = std::max(width - inner, inner); x < width; ++x)
            blurAt(source, intermediate, row + std::ptrdiff_t(x) * P, P, x, width, components, b);
        if (!lines)
            continue;
        // Output starts at pixel radius, whose first tap is pixel 0, so line j starts at pixel j.
        for (int j = 0; j < b.n; ++j)
            taps[j] = source + row + std::ptrdiff_t(j) * P;
        fixedInto(taps, b, std::size_t(width - 2 * radius), P, intermediate + row + std::ptrdiff_t(radius) * P,
                  fast.line, fast.avx2);
    }
}

template <typename Sample>
void blurRowsVertical(const Sample *intermediate, Sample *blur, int width, int height, int P, int radius, int rowBegin,
                      int rowEnd, const BlurLines<Sample> &fast)
{
    if (!blurArguments(intermediate, blur, width, height, radius))
        return;
    const BlurWeights b = blurWeights(radius);
    const int components = P == 1 ? 1 : 3;
    const std::ptrdiff_t stride = std::ptrdiff_t(rowStride<Sample>(std::size_t(width), std::size_t(P)));
    const bool lines = fast.enabled && b.hasFixed && (P != 4 || fast.line);
    const Sample *taps[7];
    for (int y = std::max(rowBegin, 0), end = std::min(rowEnd, height); y < end; ++y) {
        const std::ptrdiff_t row = std::ptrdiff_t(y) * stride;
        // These rows lose taps above or below: for height 10 and radius 3, rows 0..2 and 7..9. A
        // frame of at most 2 * radius rows is done here entirely.
        if (!lines || y < radius || y >= height - radius) {
            for (int x = 0; x < width; ++x)
                blurAt(intermediate, blur, row + std::ptrdiff_t(x) * P, stride, y, height, components, b);
            continue;
        }
        for (int j = 0; j < b.n; ++j)
            taps[j] = intermediate + row + std::ptrdiff_t(j - radius) * stride;
        fixedInto(taps, b, std::size_t(width), P, blur + row, fast.line, fast.avx2);
    }
}

template <typename Sample>
void separableBlur(const Sample *source, Sample *intermediate, Sample *blur, int width, int height, int P,
                   int radius)
{
    if (!source || !intermediate || !blur)
        return;
    const BlurLines<Sample> reference{};
    blurRowsHorizontal(source, intermediate, width, height, P, radius, 0, height, reference);
    blurRowsVertical(static_cast<const Sample *>(intermediate), blur, width, height, P, radius, 0, height, reference);
}

template <typename Sample>
void unsharp(const Sample *copy, Sample *out, const Sample *blur, int P, int bits, int width, int height, int k,
             int threshold)
{
    const int maximum = int(maxSample<Sample>(bits));
    const int components = P == 1 ? 1 : 3;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(y) * stride;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                const std::size_t i = row + std::size_t(x) * P + c;
                const int o = copy[i];
                const int d = o - int(blur[i]);
                // k counts in 128ths: o = 100, blur 90 and k = 64 give 100 + (640 >> 7) = 105. The
                // shift rounds down for negative products too, so with that k, d = 3 adds 1 but d
                // = -3 takes off 2. A difference equal to the threshold leaves the sample alone.
                int v = (d > threshold || -d > threshold) ? o + ((k * d) >> 7) : o;
                v = v < 0 ? 0 : (v > maximum ? maximum : v);
                out[i] = Sample(v);
            }
    }
}

// The templates are defined here and not in the header, so other files can link just the sample
// types instantiated below.
template void blurRowsHorizontal<std::uint8_t>(const std::uint8_t *, std::uint8_t *, int, int, int, int, int, int,
                                               const BlurLines<std::uint8_t> &);
template void blurRowsHorizontal<std::uint16_t>(const std::uint16_t *, std::uint16_t *, int, int, int, int, int, int,
                                                const BlurLines<std::uint16_t> &);
template void blurRowsVertical<std::uint8_t>(const std::uint8_t *, std::uint8_t *, int, int, int, int, int, int,
                                             const BlurLines<std::uint8_t> &);
template void blurRowsVertical<std::uint16_t>(const std::uint16_t *, std::uint16_t *, int, int, int, int, int, int,
                                              const BlurLines<std::uint16_t> &);
template void separableBlur<std::uint8_t>(const std::uint8_t *, std::uint8_t *, std::uint8_t *, int, int, int, int);
template void separableBlur<std::uint16_t>(const std::uint16_t *, std::uint16_t *, std::uint16_t *, int, int, int,
                                           int);
template void unsharp<std::uint8_t>(const std::uint8_t *, std::uint8_t *, const std::uint8_t *, int, int, int, int,
                                    int, int);
template void unsharp<std::uint16_t>(const std::uint16_t *, std::uint16_t *, const std::uint16_t *, int, int, int,
                                     int, int, int);

} // namespace orvikcam::scalar
