#pragma once

// The one body of the operation-632 kernels, built once per instruction set.
// The box re-blur never runs: the difference of neighbouring box means is
// (f(p + 11) - f(p - 10)) / 21 on the reflected sequence. Per-column sums
// stay independent, so the loops vectorise without reordering any addition.
// Everything here has internal linkage and uses no library template, so no
// code built for one instruction set is shared with another's.

#include "op_sharpness_kernels.h"

#include <cmath>


namespace ORVIK {
namespace ALGORITHM {
namespace {

constexpr int kHalf = kReblurTaps / 2;
// Rows summed in float before the column sums go to double.
constexpr int kFlushRows = 128;

// Reflected index (the edge sample repeated) for any index and length >= 1.
inline int reflect(int i, int n)
{
    if (n == 1)
        return 0;
    for (;;) {
        if (i < 0)
            i = -i - 1;
        else if (i >= n)
            i = 2 * n - i - 1;
        else
            return i;
    }
}

inline float absf(float v) { return v < 0 ? -v : v; }

inline void accumulate(float d, float db, float &diff, float &kept)
{
    diff += d;
    const float k = d - db;
    kept += k > 0 ? k : 0.f;
}

// scratch: 4 width floats; indexes: 2 width ints.
inline SharpnessSums sums(const float *image, size_t stride, int width, int height, float *scratch,
                          int *indexes)
{
    constexpr float kInv = 1.f / kReblurTaps;
    const int n = width - 1; // horizontal differences a row
    int *lo = indexes, *hi = indexes + width;
    for (int x = 0; x < n; ++x) {
        lo[x] = reflect(x - kHalf, width);
        hi[x] = reflect(x + kHalf + 1, width);
    }
    // Interior columns [x0, x1), where lo and hi are x - kHalf and x + kHalf + 1.
    const int x0 = n < kHalf ? n : kHalf;
    const int x1 = width - kHalf - 1 > x0 ? width - kHalf - 1 : x0;
    float *diffH = scratch, *keptH = scratch + width, *diffV = scratch + 2 * size_t(width),
          *keptV = scratch + 3 * size_t(width);
    for (size_t i = 0; i < 4 * size_t(width); ++i)
        scratch[i] = 0.f;
    double totals[4] = {0, 0, 0, 0};
    auto flush = [&]() {
        for (int x = 0; x < width; ++x) {
            totals[0] += diffH[x];
            totals[1] += keptH[x];
            totals[2] += diffV[x];
            totals[3] += keptV[x];
        }
        for (size_t i = 0; i < 4 * size_t(width); ++i)
            scratch[i] = 0.f;
    };
    for (int y = 0; y < height; ++y) {
        const float *row = image + size_t(y) * stride;
        float *dh = diffH, *kh = keptH;
        for (int x = 0; x < x0; ++x)
            accumulate(absf(row[x + 1] - row[x]), absf(row[hi[x]] - row[lo[x]]) * kInv, dh[x], kh[x]);
        for (int x = x0; x < x1; ++x)
            accumulate(absf(row[x + 1] - row[x]), absf(row[x + kHalf + 1] - row[x - kHalf]) * kInv, dh[x],
                       kh[x]);
        for (int x = x1; x < n; ++x)
            accumulate(absf(row[x + 1] - row[x]), absf(row[hi[x]] - row[lo[x]]) * kInv, dh[x], kh[x]);
        if (y + 1 < height) {
            const float *next = row + stride;
            const float *down = image + size_t(reflect(y + kHalf + 1, height)) * stride;
            const float *up = image + size_t(reflect(y - kHalf, height)) * stride;
            float *dv = diffV, *kv = keptV;
            for (int x = 0; x < width; ++x)
                accumulate(absf(next[x] - row[x]), absf(down[x] - up[x]) * kInv, dv[x], kv[x]);
        }
        if ((y + 1) % kFlushRows == 0)
            flush();
    }
    flush();
    SharpnessSums s;
    s.diffH = totals[0];
    s.keptH = totals[1];
    s.diffV = totals[2];
    s.keptV = totals[3];
    return s;
}

// Taps of the pre-filter: Gaussian of sigma 0.8, normalised in float.
constexpr int kGaussTaps = 7;
constexpr int kGaussHalf = kGaussTaps / 2;

inline void gaussTaps(float taps[kGaussTaps])
{
    float total = 0;
    for (int i = 0; i < kGaussTaps; ++i) {
        const float d = float(i - kGaussHalf);
        taps[i] = std::exp(-d * d / (2 * 0.8f * 0.8f));
        total += taps[i];
    }
    for (int i = 0; i < kGaussTaps; ++i)
        taps[i] /= total;
}

// Row y of the luminance into lum (width floats).
template <typename Sample>
inline void lumaRow(const unsigned char *pixels, size_t rowBytes, int width, int channels, int y, float *lum)
{
    const Sample *row = reinterpret_cast<const Sample *>(pixels + size_t(y) * rowBytes);
    constexpr float kScale = sizeof(Sample) == 2 ? 1.f / 257.f : 1.f;
    if (channels == 1) {
        for (int x = 0; x < width; ++x)
            lum[x] = float(row[x]) * kScale;
        return;
    }
    for (int x = 0; x < width; ++x) {
        const int sum = int(row[3 * x]) + int(row[3 * x + 1]) + int(row[3 * x + 2]);
        lum[x] = float((sum + 1) / 3) * kScale;
    }
}

// Luminance, then the pre-filter, into f (height rows of width floats);
// lum: height x width floats, line: width + 2 kGaussHalf floats; rows:
// height ints.
template <typename Sample>
inline void prefiltered(const unsigned char *pixels, size_t rowBytes, int width, int height, int channels, float *lum,
                        float *line, int *columns, float *f)
{
    float taps[kGaussTaps];
    gaussTaps(taps);
    for (int y = 0; y < height; ++y)
        lumaRow<Sample>(pixels, rowBytes, width, channels, y, lum + size_t(y) * width);
    for (int i = 0; i < width + 2 * kGaussHalf; ++i)
        columns[i] = reflect(i - kGaussHalf, width);
    for (int y = 0; y < height; ++y) {
        const float *src[kGaussTaps];
        for (int k = 0; k < kGaussTaps; ++k)
            src[k] = lum + size_t(reflect(y + k - kGaussHalf, height)) * width;
        float *mid = line + kGaussHalf;
        for (int x = 0; x < width; ++x) {
            float v = 0;
            for (int k = 0; k < kGaussTaps; ++k)
                v += taps[k] * src[k][x];
            mid[x] = v;
        }
        for (int i = 0; i < kGaussHalf; ++i) {
            line[i] = mid[columns[i]];
            line[width + kGaussHalf + i] = mid[columns[width + kGaussHalf + i]];
        }
        float *out = f + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            float v = 0;
            for (int k = 0; k < kGaussTaps; ++k)
                v += taps[k] * line[x + k];
            out[x] = v;
        }
    }
}

inline size_t workFloats(int width, int height)
{
    return 2 * size_t(width) * size_t(height) + 4 * size_t(width) + size_t(width) + 2 * kGaussHalf;
}

inline SharpnessSums frameSums(const void *pixels, size_t rowBytes, int width, int height, int channels, int bits,
                               float *work, int *indexes)
{
    const size_t plane = size_t(width) * size_t(height);
    float *lum = work, *f = work + plane, *scratch = work + 2 * plane, *line = scratch + 4 * size_t(width);
    const unsigned char *bytes = static_cast<const unsigned char *>(pixels);
    if (bits == 16)
        prefiltered<unsigned short>(bytes, rowBytes, width, height, channels, lum, line, indexes, f);
    else
        prefiltered<unsigned char>(bytes, rowBytes, width, height, channels, lum, line, indexes, f);
    return sums(f, size_t(width), width, height, scratch, indexes);
}

} // namespace
} // namespace ALGORITHM
} // namespace ORVIK
