#include "sharpen_kernels.h"

#include "kernels.h"
#include "samples.h"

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
    for (; i + 3 <= t.last; i += 4)
        sum += w[i] * at(i) + w[i + 1] * at(i + 1) + w[i + 2] * at(i + 2) + w[i + 3] * at(i + 3);
    for (; i <= t.last; ++i)
        sum += w[i] * at(i);
    return sum;
}

} // namespace

template <typename Sample>
void separableBlur(const Sample *source, Sample *intermediate, Sample *blur, int width, int height, int P,
                   int radius)
{
    if (!source || !intermediate || !blur || width <= 0 || height <= 0 || radius < 0 || radius > kMaxSharpenRadius)
        return;
    std::array<double, kMaxTaps> w{};
    const int n = 2 * radius + 1;
    MakeBinomialKernel(w.data(), n);
    double fullSum = 0;
    for (int i = 0; i < n; ++i)
        fullSum += w[i];
    const int components = P == 1 ? 1 : 3;
    const std::ptrdiff_t stride = std::ptrdiff_t(rowStride<Sample>(std::size_t(width), std::size_t(P)));
    for (int y = 0; y < height; ++y) {
        const std::ptrdiff_t row = std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const TapRange t = tapsAt(x, width, radius, w.data(), fullSum);
            for (int c = 0; c < components; ++c) {
                const std::ptrdiff_t i = row + std::ptrdiff_t(x) * P + c;
                intermediate[i] = Sample(tapSum(source, i, P, t, w.data(), radius) / t.wsum + 0.5);
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        const std::ptrdiff_t row = std::ptrdiff_t(y) * stride;
        const TapRange t = tapsAt(y, height, radius, w.data(), fullSum);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                const std::ptrdiff_t i = row + std::ptrdiff_t(x) * P + c;
                blur[i] = Sample(tapSum(intermediate, i, stride, t, w.data(), radius) / t.wsum + 0.5);
            }
    }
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
                int v = (d > threshold || -d > threshold) ? o + ((k * d) >> 7) : o;
                v = v < 0 ? 0 : (v > maximum ? maximum : v);
                out[i] = Sample(v);
            }
    }
}

template void separableBlur<std::uint8_t>(const std::uint8_t *, std::uint8_t *, std::uint8_t *, int, int, int, int);
template void separableBlur<std::uint16_t>(const std::uint16_t *, std::uint16_t *, std::uint16_t *, int, int, int,
                                           int);
template void unsharp<std::uint8_t>(const std::uint8_t *, std::uint8_t *, const std::uint8_t *, int, int, int, int,
                                    int, int);
template void unsharp<std::uint16_t>(const std::uint16_t *, std::uint16_t *, const std::uint16_t *, int, int, int,
                                     int, int, int);

} // namespace orvikcam::scalar
