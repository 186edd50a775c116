/*
 * Per-pixel loops that turn a colour image grey, pass it through a tone table or multiply it by a
 * 3x3 matrix, in place. Each entry point first checks its pointers, the size and the samples per
 * pixel, and returns with the image untouched when they do not fit. It then hands a small function
 * to forEachPixel, which walks the rows. Samples are clamped to M, the maximum for the bit depth,
 * before they index a table, so weight, product and tone tables need M + 1 entries. With four
 * samples per pixel the fourth keeps its value.
 */
#include "colour_kernels.h"

#include "samples.h"

#include <algorithm>
#include <cstddef>

namespace orvikcam::scalar {

namespace {

// M when v > M, 0 when v < 0 or not a number, else v truncated.
inline std::uint32_t clampIndex(double v, std::uint32_t M)
{
    // Written as a negation so that NaN, which fails every ordered comparison, also ends here and
    // gives 0.
    if (!(v > 0.0))
        return 0;
    // The comparison must come before the conversion, since converting a double too large for 32
    // bits is undefined.
    return v > double(M) ? M : std::uint32_t(v);
}

// Adds three table lookups, so no multiplication is needed per pixel. If the tables held 0.299 v,
// 0.587 v and 0.114 v, red 100, green 150 and blue 200 would give 29.9 + 88.05 + 22.8 = 140.75,
// returned as 140.
template <typename Sample>
inline std::uint32_t grayOf(const Sample *px, int red, int blue, const double *wr, const double *wg,
                            const double *wb, std::uint32_t M)
{
    const std::uint32_t r = std::min<std::uint32_t>(px[red], M);
    const std::uint32_t g = std::min<std::uint32_t>(px[1], M);
    const std::uint32_t b = std::min<std::uint32_t>(px[blue], M);
    return clampIndex(wr[r] + wg[g] + wb[b], M);
}

// The stride counts samples, not bytes, because it is added to a Sample pointer. Offsets are
// computed in ptrdiff_t so that a large image does not overflow int.
template <typename Sample, typename PixelFn>
void forEachPixel(int width, int height, Sample *image, int P, PixelFn fn)
{
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    for (int y = 0; y < height; ++y) {
        Sample *row = image + std::ptrdiff_t(y) * std::ptrdiff_t(stride);
        for (int x = 0; x < width; ++x)
            fn(row + std::ptrdiff_t(x) * P);
    }
}

bool usable(const void *image, int width, int height, int P)
{
    return image && width > 0 && height > 0 && (P == 3 || P == 4);
}

} // namespace

template <typename Sample, bool Bgr>
void colorToGrayLut(bool gray, bool lut, int width, int height, Sample *image, const double *wr, const double *wg,
                    const double *wb, const Sample *tone, int bits, int P)
{
    if (!usable(image, width, height, P) || (!gray && !lut))
        return;
    // A table is required only by the step that reads it: the weights may be null without gray,
    // and tone may be null without lut.
    if ((gray && (!wr || !wg || !wb)) || (lut && !tone))
        return;
    constexpr int red = Bgr ? 2 : 0;
    constexpr int blue = Bgr ? 0 : 2;
    const std::uint32_t M = maxSample<Sample>(bits);
    if (gray && lut) {
        forEachPixel(width, height, image, P, [&](Sample *px) {
            // The grey value is complete before the first write, because the samples written are
            // also its inputs.
            const Sample v = tone[grayOf(px, red, blue, wr, wg, wb, M)];
            px[0] = px[1] = px[2] = v;
        });
    } else if (lut) {
        forEachPixel(width, height, image, P, [&](Sample *px) {
            for (int k = 0; k < 3; ++k)
                px[k] = tone[std::min<std::uint32_t>(px[k], M)];
        });
    } else {
        forEachPixel(width, height, image, P, [&](Sample *px) {
            const Sample v = Sample(grayOf(px, red, blue, wr, wg, wb, M));
            px[0] = px[1] = px[2] = v;
        });
    }
}

template <typename Sample, bool Bgr>
void grayHueSatLut(int hue, int saturation, int width, int height, Sample *image, const double *wr,
                   const double *wg, const double *wb, const double hueSat[9], const Sample *tone, int bits, int P)
{
    if (!usable(image, width, height, P) || !wr || !wg || !wb || !hueSat || !tone)
        return;
    constexpr int red = Bgr ? 2 : 0;
    constexpr int blue = Bgr ? 0 : 2;
    const std::uint32_t M = maxSample<Sample>(bits);
    if (hue != 0 || saturation != 128) {
        // For equal components v, the first matrix row yields v times the sum of its entries, so
        // one factor stands in for the matrix. With v = 200 and s = 0.9 the tone table is read at
        // 180.
        const double s = hueSat[0] + hueSat[1] + hueSat[2];
        forEachPixel(width, height, image, P, [&](Sample *px) {
            const double v = double(grayOf(px, red, blue, wr, wg, wb, M)) * s;
            px[0] = px[1] = px[2] = tone[clampIndex(v, M)];
        });
    } else {
        forEachPixel(width, height, image, P, [&](Sample *px) {
            px[0] = px[1] = px[2] = tone[grayOf(px, red, blue, wr, wg, wb, M)];
        });
    }
}

// T is in row order: T[3 * i + j] holds the products of input component j for output i, both
// counted red, green, blue whatever the order in memory. Entries carry 14 fraction bits.
template <typename Sample, bool Bgr, typename Product>
void colorMatrix(const Sample *tone, const Product *const T[9], int width, int height, Sample *image, int bits,
                 int P)
{
    if (!usable(image, width, height, P) || !T)
        return;
    for (int k = 0; k < 9; ++k) {
        if (!T[k])
            return;
    }
    constexpr int red = Bgr ? 2 : 0;
    constexpr int blue = Bgr ? 0 : 2;
    const std::uint32_t M = maxSample<Sample>(bits);
    const Product limit = Product(M);
    // Shifting the sum rather than each product keeps the fractions: three products of 8192 (half
    // a level each) give 24576 >> 14 = 1, while shifted one by one they would give 0. The clamp to
    // 0..M also keeps the result a valid tone index.
    auto level = [limit](Product sum) -> Product {
        if (sum < 0)
            return 0;
        const Product v = sum >> 14;
        return v > limit ? limit : v;
    };
    forEachPixel(width, height, image, P, [&](Sample *px) {
        // All three inputs are copied first, since each output depends on all of them and
        // overwrites one.
        const std::uint32_t r = std::min<std::uint32_t>(px[red], M);
        const std::uint32_t g = std::min<std::uint32_t>(px[1], M);
        const std::uint32_t b = std::min<std::uint32_t>(px[blue], M);
        const Product vr = level(T[0][r] + T[1][g] + T[2][b]);
        const Product vg = level(T[3][r] + T[4][g] + T[5][b]);
        const Product vb = level(T[6][r] + T[7][g] + T[8][b]);
        if (tone) {
            px[red] = tone[vr];
            px[1] = tone[vg];
            px[blue] = tone[vb];
        } else {
            px[red] = Sample(vr);
            px[1] = Sample(vg);
            px[blue] = Sample(vb);
        }
    });
}

template void colorToGrayLut<std::uint8_t, true>(bool, bool, int, int, std::uint8_t *, const double *,
                                                 const double *, const double *, const std::uint8_t *, int, int);
template void colorToGrayLut<std::uint8_t, false>(bool, bool, int, int, std::uint8_t *, const double *,
                                                  const double *, const double *, const std::uint8_t *, int, int);
template void colorToGrayLut<std::uint16_t, true>(bool, bool, int, int, std::uint16_t *, const double *,
                                                  const double *, const double *, const std::uint16_t *, int, int);
template void colorToGrayLut<std::uint16_t, false>(bool, bool, int, int, std::uint16_t *, const double *,
                                                   const double *, const double *, const std::uint16_t *, int, int);
template void grayHueSatLut<std::uint8_t, true>(int, int, int, int, std::uint8_t *, const double *, const double *,
                                                const double *, const double *, const std::uint8_t *, int, int);
template void grayHueSatLut<std::uint8_t, false>(int, int, int, int, std::uint8_t *, const double *,
                                                 const double *, const double *, const double *,
                                                 const std::uint8_t *, int, int);
template void grayHueSatLut<std::uint16_t, true>(int, int, int, int, std::uint16_t *, const double *,
                                                 const double *, const double *, const double *,
                                                 const std::uint16_t *, int, int);
template void grayHueSatLut<std::uint16_t, false>(int, int, int, int, std::uint16_t *, const double *,
                                                  const double *, const double *, const double *,
                                                  const std::uint16_t *, int, int);
template void colorMatrix<std::uint8_t, true, std::int32_t>(const std::uint8_t *, const std::int32_t *const *, int,
                                                            int, std::uint8_t *, int, int);
template void colorMatrix<std::uint8_t, false, std::int32_t>(const std::uint8_t *, const std::int32_t *const *,
                                                             int, int, std::uint8_t *, int, int);
// Sixteen-bit samples take 64-bit products: 65535 times a coefficient of 2.0 (32768 in Q14) nearly
// fills 32 bits on its own, before the other two are added.
template void colorMatrix<std::uint16_t, true, std::int64_t>(const std::uint16_t *, const std::int64_t *const *,
                                                             int, int, std::uint16_t *, int, int);
template void colorMatrix<std::uint16_t, false, std::int64_t>(const std::uint16_t *, const std::int64_t *const *,
                                                              int, int, std::uint16_t *, int, int);

} // namespace orvikcam::scalar
