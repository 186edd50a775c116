/*
 * Builds two full-colour candidates from a raw mosaic, one with greens interpolated along rows and
 * one along columns, and keeps at each interior pixel the one whose YCbCr neighbourhood is more
 * uniform. Data passes from greens to red and blue, YCbCr, tolerances, homogeneity counts and a
 * selected image, whose colour differences are then smoothed by medians. The steps share scratch
 * images cut from one block, top-down even when the output is bottom-up. Before refinement a step
 * may read one row beyond its range, so the preceding step must be finished there too. Refinement
 * reads its own results above and to the left, so its order shapes the output.
 */
#include "ahd_kernels.h"

#include "bayersite_p.h"
#include "demosaic_kernels.h"
#include "kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvikcam {

namespace {

// BT.601 studio range on samples of M = 2^bits - 1, k = M / 255 in integers;
// each result clamped to 0..M and truncated.
template <typename Sample>
void ycbcr(std::int32_t R, std::int32_t G, std::int32_t B, std::int32_t M, Sample out[3])
{
    // The division is an integer one, so k is 1 at 8 bits, 4 at 10 bits (1023 / 255) and 257 at 16
    // bits. ycbcrRowIn has to scale its offsets by the same k, or the two would disagree.
    const double k = double(M / 255);
    const double values[3] = {
        16 * k + (65.481 * R + 128.553 * G + 24.966 * B) / 255.0,
        128 * k + (-37.797 * R - 74.203 * G + 112.0 * B) / 255.0,
        128 * k + (112.0 * R - 93.786 * G - 18.214 * B) / 255.0,
    };
    // The range is tested before the cast because converting a double that the target type cannot
    // hold is undefined. Inside the range the cast drops the fraction, so 234.9 gives 234.
    for (int i = 0; i < 3; ++i)
        out[i] = values[i] <= 0 ? Sample(0) : values[i] >= M ? Sample(M) : Sample(values[i]);
}

// ycbcr of n pixels of P components in integers. Its value is exactly
// T / 255000 for the integer T below (coefficients in thousandths), and the
// doubles stay within 1e-9 of it; a T that is not a multiple of 255000 lies
// at least 1 / 255000 from every integer, so the double truncates, and
// clamps, as T does. The multiples are left to the doubles. On planes of a
// piece of the row: numerators in lanes, the doubles afterwards.
template <typename N, typename Sample>
void ycbcrRowIn(const Sample *src, Sample *dst, int n, int P, int red, std::int32_t M)
{
    // Working in pieces keeps the planes at a fixed size on the stack, whatever the width of the
    // row.
    constexpr int kPiece = 256;
    constexpr N kDenominator = 255000;
    const N k = M / 255;
    N rgb[3][kPiece];
    std::int32_t value[3][kPiece];
    std::uint8_t onInteger[kPiece];
    for (int c0 = 0; c0 < n; c0 += kPiece) {
        const int m = std::min(kPiece, n - c0);
        const Sample *p = src + std::ptrdiff_t(c0) * P;
        for (int j = 0; j < m; ++j) {
            // red is the offset of red in a pixel, 0 or 2, so 2 - red is that of blue; green sits
            // at offset 1 in both orders.
            rgb[0][j] = p[std::ptrdiff_t(j) * P + red];
            rgb[1][j] = p[std::ptrdiff_t(j) * P + 1];
            rgb[2][j] = p[std::ptrdiff_t(j) * P + 2 - red];
        }
        for (int j = 0; j < m; ++j) {
            const N R = rgb[0][j], G = rgb[1][j], B = rgb[2][j];
            // For 8-bit white, R = G = B = 255, the first numerator is 16 * 255000 + 219000 * 255
            // = 59925000 = 235 * 255000, so Y is 235. The coefficients of the other two sum to
            // zero, so a grey pixel leaves 128 * k in both.
            const N T[3] = {
                16 * k * kDenominator + 65481 * R + 128553 * G + 24966 * B,
                128 * k * kDenominator - 37797 * R - 74203 * G + 112000 * B,
                128 * k * kDenominator + 112000 * R - 93786 * G - 18214 * B,
            };
            int whole = 0;
            for (int i = 0; i < 3; ++i) {
                const N q = T[i] / kDenominator;
                // One exact multiple among the three marks the whole pixel. Grey pixels are marked
                // in this way, because their Cb and Cr numerators are exactly 128 * k * 255000.
                whole |= int(T[i] == q * kDenominator);
                value[i][j] = std::int32_t(T[i] < 0 ? 0 : q >= M ? M : q);
            }
            onInteger[j] = std::uint8_t(whole);
        }
        Sample *d = dst + std::ptrdiff_t(c0) * P;
        for (int j = 0; j < m; ++j) {
            Sample *o = d + std::ptrdiff_t(j) * P;
            o[0] = Sample(value[0][j]);
            o[1] = Sample(value[1][j]);
            o[2] = Sample(value[2][j]);
            // Recomputes all three components over the integer results. On an exact multiple the
            // double may land just below the integer and truncate to one less, and that outcome is
            // the one to reproduce.
            if (onInteger[j])
                ycbcr(std::int32_t(rgb[0][j]), std::int32_t(rgb[1][j]), std::int32_t(rgb[2][j]), M, o);
        }
    }
}

// The numerators of up to 13 bits stay below 2^31.
template <typename Sample>
void ycbcrRow(const Sample *src, Sample *dst, int n, int P, int red, std::int32_t M)
{
    // At 13 bits M is 8191 and k is 32, so the largest chroma numerator is 128 * 32 * 255000 +
    // 112000 * 8191 = 1961872000, which still fits. At 14 bits the offset alone is 2088960000 and
    // the sum would overflow 32 bits.
    if (M < (1 << 13))
        ycbcrRowIn<std::int32_t>(src, dst, n, P, red, M);
    else
        ycbcrRowIn<std::int64_t>(src, dst, n, P, red, M);
}

} // namespace

// Runs the row kernel on a row of one pixel with three components and red first, so a single pixel
// takes the same path as the image rows.
void RgbToYcbcrExact8(std::uint8_t r, std::uint8_t g, std::uint8_t b, int bits, std::uint8_t out[3])
{
    const std::uint8_t rgb[3] = {r, g, b};
    ycbcrRow(rgb, out, 1, 3, 0, std::int32_t(maxSample<std::uint8_t>(bits)));
}

void RgbToYcbcrExact16(std::uint16_t r, std::uint16_t g, std::uint16_t b, int bits, std::uint16_t out[3])
{
    const std::uint16_t rgb[3] = {r, g, b};
    ycbcrRow(rgb, out, 1, 3, 0, std::int32_t(maxSample<std::uint16_t>(bits)));
}

// Evaluates the doubles directly, without the integer numerators. A null y, cb or cr is skipped,
// so a caller can ask for some of the components.
void RgbToYcbcr8(std::uint8_t r, std::uint8_t g, std::uint8_t b, int bits, std::uint8_t *y, std::uint8_t *cb,
                 std::uint8_t *cr)
{
    std::uint8_t v[3];
    ycbcr(r, g, b, std::int32_t(maxSample<std::uint8_t>(bits)), v);
    if (y)
        *y = v[0];
    if (cb)
        *cb = v[1];
    if (cr)
        *cr = v[2];
}

void RgbToYcbcr16(std::uint16_t r, std::uint16_t g, std::uint16_t b, int bits, std::uint16_t *y, std::uint16_t *cb,
                  std::uint16_t *cr)
{
    std::uint16_t v[3];
    ycbcr(r, g, b, std::int32_t(maxSample<std::uint16_t>(bits)), v);
    if (y)
        *y = v[0];
    if (cb)
        *cb = v[1];
    if (cr)
        *cr = v[2];
}

namespace scalar {

namespace {

// Squared distances of 8-bit samples fit 32 bits, those of 16-bit ones 64.
template <typename Sample>
using Distance2 = std::conditional_t<sizeof(Sample) == 1, std::int32_t, std::int64_t>;

// Squared (Cb, Cr) distance of two YCbCr pixels.
template <typename Sample>
inline Distance2<Sample> chromaDistance2(const Sample *a, const Sample *b)
{
    // Widened before subtracting so that the squares are formed in the wide type: at 8 bits the
    // result is at most 2 * 255 * 255 = 130050, while at 16 bits it can pass 2^32. Component 0,
    // the luma, takes no part.
    const Distance2<Sample> db = Distance2<Sample>(a[1]) - b[1];
    const Distance2<Sample> dr = Distance2<Sample>(a[2]) - b[2];
    return db * db + dr * dr;
}

// Floor of the square root of a non-negative v, so 10 gives 3. The two loops correct the estimate
// if the double square root was rounded across an integer, which makes the result exact.
inline std::int64_t integerSqrt(std::int64_t v)
{
    std::int64_t r = std::int64_t(std::sqrt(double(v)));
    while (r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// Compare-exchange by arithmetic: a compiler turns min/max pairs into
// branches, which random data mispredicts. Values differ by far less than
// 2^31 (sample differences).
inline std::int32_t lowerPart(std::int32_t a, std::int32_t b)
{
    // The shift has to copy the sign bit, giving a mask of all ones when b < a and zero otherwise.
    // With a = 5 and b = 3, d is -2 and is returned whole; with a = 3 and b = 5 the result is 0.
    const std::int32_t d = b - a;
    return d & (d >> 31); // b - a when b < a, else 0
}

// Leaves the smaller value in a and the larger in b. For 5 and 3 the part is -2, so a becomes 3
// and b becomes 5.
inline void exchange(std::int32_t &a, std::int32_t &b)
{
    const std::int32_t m = lowerPart(a, b);
    a += m;
    b -= m;
}

inline std::int32_t smaller(std::int32_t a, std::int32_t b) { return a + lowerPart(a, b); }
inline std::int32_t larger(std::int32_t a, std::int32_t b) { return b - lowerPart(a, b); }

// Sums of the two middle values (the medians' sum) by compare-exchange
// networks with no data-dependent branch: the sorting network for 8 (19
// exchanges) or 4 values pruned to what reaches the middle two outputs, whose
// own last exchange leaves their sum unchanged.
inline std::int32_t middleSum(std::int32_t (&v)[8])
{
    // These two rounds leave the minimum in v[0] or v[1] and the maximum in v[6] or v[7]. The
    // array is reordered on the way, so callers pass values they no longer need.
    static constexpr int kPairs[8][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
#pragma GCC unroll 8
    for (const auto &p : kPairs)
        exchange(v[p[0]], v[p[1]]);
    // The smaller of v[0] and v[1] is the overall minimum and the larger of v[6] and v[7] the
    // overall maximum. Neither can be a middle value, so one side of each exchange is enough.
    const std::int32_t v1 = larger(v[0], v[1]), v6 = smaller(v[6], v[7]);
    exchange(v[2], v[3]);
    exchange(v[4], v[5]);
    const std::int32_t v4 = larger(v[2], v[4]), v3 = smaller(v[3], v[5]);
    return larger(v1, v4) + smaller(v3, v6);
}

// For {7, 1, 5, 3} the exchanges give {1, 7, 3, 5}; the larger of 1 and 3 plus the smaller of 7
// and 5 is 3 + 5 = 8, the sum of the two middle values.
inline std::int32_t middleSum(std::int32_t (&v)[4])
{
    exchange(v[0], v[1]);
    exchange(v[2], v[3]);
    return larger(v[0], v[2]) + smaller(v[1], v[3]);
}

} // namespace

template <typename Sample>
std::size_t ahdImageBytes(int width, int height, int P)
{
    if (width <= 0 || height <= 0 || P <= 0)
        return 0;
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    // Four images of whole pixel rows (two candidates and their YCbCr) and four maps of one sample
    // per pixel. The sum has to match what ahdImagesIn lays out, or its last map would run past
    // the block.
    const std::size_t perRow = 4 * rowStride<Sample>(w, std::size_t(P)) + 4 * w;
    std::size_t samples = 0;
    if (__builtin_mul_overflow(perRow, h, &samples) || samples > SIZE_MAX / sizeof(Sample))
        return SIZE_MAX; // no allocation can satisfy it
    return samples * sizeof(Sample);
}

// Places pointers into the caller's block and neither allocates nor clears anything. The block
// must hold ahdImageBytes for the same sizes, be aligned for Sample and outlive the returned
// views.
template <typename Sample>
AhdImages<Sample> ahdImagesIn(void *block, int width, int height, int P)
{
    const std::size_t image = rowStride<Sample>(std::size_t(width), std::size_t(P)) * std::size_t(height);
    const std::size_t map = std::size_t(width) * std::size_t(height);
    Sample *p = static_cast<Sample *>(block);
    AhdImages<Sample> im;
    im.candidate[0] = p;
    im.candidate[1] = p + image;
    im.ycc[0] = p + 2 * image;
    im.ycc[1] = p + 3 * image;
    im.lumaTolerance = p + 4 * image;
    im.chromaTolerance = im.lumaTolerance + map;
    im.homogeneity[0] = im.chromaTolerance + map;
    im.homogeneity[1] = im.homogeneity[0] + map;
    return im;
}

// Fills component 1 of both candidates on the interior and copies the ring from `out`, so the
// border fill must already have written the ring pixels of these rows. Greens are computed from
// raw samples alone, so no other band's result is needed.
template <typename Sample>
void ahdCandidateGreens(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                        const Sample *out, int bits, int P, bool topDown, const AhdImages<Sample> &im, int rowBegin,
                        int rowEnd)
{
    const std::int32_t M = std::int32_t(maxSample<Sample>(bits));
    const std::ptrdiff_t w = width;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    auto at = [&](Sample *image, int r, int c) { return image + std::ptrdiff_t(r) * std::ptrdiff_t(stride) + c * P; };
    // The filter reaches two samples to each side, so the interior runs from 2 to size - 3. The
    // row range is clipped to it, and a band that lies wholly outside gets an empty loop.
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);

    // Greens along rows (horizontal) and along columns (vertical).
    for (int r = first; r <= last; ++r) {
        const Sample *row = raw + r * w;
        for (int c = 2; c <= width - 3; ++c) {
            const Sample *p = row + c;
            Sample *h = at(im.candidate[0], r, c);
            Sample *v = at(im.candidate[1], r, c);
            if (siteComponent(table, code, c, r) == 1) {
                // At a green site both candidates take the measured sample. Red and blue are left
                // to ahdCandidateColours.
                h[1] = v[1] = p[0];
                continue;
            }
            // One division of the whole sum: shifting each term on its own would
            // move a flat field by up to 2.
            const std::int32_t twice = 2 * std::int32_t(p[0]);
            // With 100 at the site, 110 on both sides and 90 two away, this is (200 + 440 - 180) /
            // 4 = 115: the mean of the greens, 110, raised by 5 for the curvature of the site's
            // own colour. Steep edges can leave 0..M, hence the clamp.
            h[1] = Sample(clampSample((twice + 2 * (p[-1] + p[1]) - p[-2] - p[2]) / 4, M));
            v[1] = Sample(clampSample((twice + 2 * (p[-w] + p[w]) - p[-2 * w] - p[2 * w]) / 4, M));
        }
    }

    // The ring takes the border fill's components in both candidates.
    auto ring = [&](int r, int c) {
        // The output may be stored bottom-up while the candidates are top-down, so the source row
        // is looked up and the target row is not. Three samples are copied, and a fourth
        // component, if P has one, stays untouched.
        const Sample *src = outputRowOf(out, stride, r, height, topDown) + std::ptrdiff_t(c) * P;
        for (Sample *image : im.candidate)
            std::memcpy(at(image, r, c), src, 3 * sizeof(Sample));
    };
    // The ring's top and bottom rows lie outside first..last, so they are handled apart, each by
    // the band that contains it. They include the corners, which leaves just the two side columns
    // for the interior rows.
    for (int r : {1, height - 2})
        if (r >= rowBegin && r < rowEnd)
            for (int c = 1; c <= width - 2; ++c)
                ring(r, c);
    for (int r = first; r <= last; ++r) {
        ring(r, 1);
        ring(r, width - 2);
    }
}

// Reads the greens of the row above and the row below, so ahdCandidateGreens must have finished
// one row beyond each end of the range. Neighbours contribute raw samples and candidate greens,
// not reds or blues written here, so the order of pixels does not matter.
template <typename Sample>
void ahdCandidateColours(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                         int bits, int P, bool redFirst, const AhdImages<Sample> &im, int rowBegin, int rowEnd)
{
    const std::int32_t M = std::int32_t(maxSample<Sample>(bits));
    const std::ptrdiff_t w = width;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    auto at = [&](Sample *image, int r, int c) { return image + std::ptrdiff_t(r) * std::ptrdiff_t(stride) + c * P; };
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);

    // Red and blue from each candidate's own greens: the mean colour difference
    // of the neighbours, divided once (truncated) so that flat colours stay exact.
    for (Sample *image : im.candidate) {
        const std::ptrdiff_t down = std::ptrdiff_t(stride);
        for (int r = first; r <= last; ++r) {
            const Sample *row = raw + r * w;
            for (int c = 2; c <= width - 3; ++c) {
                const Sample *p = row + c;
                Sample *q = at(image, r, c);
                const std::int32_t G = q[1];
                const std::uint8_t own = siteComponent(table, code, c, r);
                if (own != 1) {
                    // At a red or blue site the missing colour lies on the four diagonals. Each
                    // term is a raw sample minus this candidate's green at the same place, so the
                    // two candidates get different colours even though the raw samples are the
                    // same.
                    const std::int32_t sum = (p[-w - 1] - std::int32_t(q[-down - P + 1]))
                                             + (p[-w + 1] - std::int32_t(q[-down + P + 1]))
                                             + (p[w - 1] - std::int32_t(q[down - P + 1]))
                                             + (p[w + 1] - std::int32_t(q[down + P + 1]));
                    q[own] = p[0];
                    q[2 - own] = Sample(clampSample(G + sum / 4, M));
                } else {
                    // At a green site one colour lies to the left and right and the other above
                    // and below. Looking at the right neighbour tells which is which.
                    const std::uint8_t across = siteComponent(table, code, c + 1, r);
                    // With G = 100, raw neighbours 60 and 70 and their greens 90 and 95, the
                    // differences are -30 and -25; -55 / 2 truncates to -27 and the result is 73.
                    q[across] = Sample(clampSample(
                        G + ((p[-1] - std::int32_t(q[-P + 1])) + (p[1] - std::int32_t(q[P + 1]))) / 2, M));
                    q[2 - across] = Sample(clampSample(
                        G + ((p[-w] - std::int32_t(q[-down + 1])) + (p[w] - std::int32_t(q[down + 1]))) / 2, M));
                }
            }
        }
    }

    // YCbCr of the interior and the ring.
    const int red = redFirst ? 0 : 2;
    // One pixel wider than the colour loop on each side, because the tolerances and counts at row
    // or column 2 compare with the ring. Each row is converted from its own candidate row, so no
    // neighbouring band is involved.
    const int yccFirst = std::max(1, rowBegin), yccLast = std::min(height - 2, rowEnd - 1);
    for (int i = 0; i < 2; ++i)
        for (int r = yccFirst; r <= yccLast; ++r)
            ycbcrRow(at(im.candidate[i], r, 1), at(im.ycc[i], r, 1), width - 2, P, red, M);
}

template <typename Sample>
void ahdCandidates(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                   const Sample *out, int bits, int P, bool topDown, bool redFirst, const AhdImages<Sample> &im)
{
    // Greens have to be complete over the whole frame before the colours start, since a colour
    // also reads the greens of the row below.
    ahdCandidateGreens(code, table, width, height, raw, out, bits, P, topDown, im, 0, height);
    ahdCandidateColours(code, table, width, height, raw, bits, P, redFirst, im, 0, height);
}

// Writes one luma and one chroma tolerance per interior pixel, shared by both candidates. The
// YCbCr of the rows just above and below the range must be ready.
template <typename Sample>
void ahdTolerances(int width, int height, int P, const AhdImages<Sample> &im, int rowBegin, int rowEnd)
{
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    const std::ptrdiff_t down = std::ptrdiff_t(stride);
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);
    for (int r = first; r <= last; ++r)
        for (int c = 2; c <= width - 3; ++c) {
            const std::ptrdiff_t o = std::ptrdiff_t(r) * down + std::ptrdiff_t(c) * P;
            const Sample *h = im.ycc[0] + o;
            const Sample *v = im.ycc[1] + o;
            // Each candidate is measured along its own direction by its larger step, and the
            // smaller of the two becomes the limit. Vertical steps of 3 and 8 and horizontal steps
            // of 2 and 5 give min(8, 5) = 5.
            const std::int32_t luma =
                std::min(std::max(absDiff(v[-down], v[0]), absDiff(v[down], v[0])),
                         std::max(absDiff(h[-P], h[0]), absDiff(h[P], h[0])));
            const std::int64_t chroma2 =
                std::min(std::max(chromaDistance2(v - down, v), chromaDistance2(v + down, v)),
                         std::max(chromaDistance2(h - P, h), chromaDistance2(h + P, h)));
            const std::size_t i = std::size_t(r) * std::size_t(width) + std::size_t(c);
            im.lumaTolerance[i] = Sample(luma);
            // The root loses its fraction, and ahdHomogeneity squares it again: a squared distance
            // of 10 is stored as 3 and allows 9, so a neighbour at exactly 10 is no longer within
            // the limit.
            im.chromaTolerance[i] = Sample(integerSqrt(chroma2));
        }
}

// Counts, for each candidate, how many of the four direct neighbours lie within both tolerances,
// giving 0 to 4. Tolerances are read at the pixel itself, but YCbCr also one row beyond the range.
template <typename Sample>
void ahdHomogeneity(int width, int height, int P, const AhdImages<Sample> &im, int rowBegin, int rowEnd)
{
    rowBegin = std::max(rowBegin, 0);
    rowEnd = std::min(rowEnd, height);
    // Without this return a range that is empty the wrong way round would turn into a huge
    // unsigned length for the memset below.
    if (rowBegin >= rowEnd)
        return;
    const std::size_t rowsStart = std::size_t(rowBegin) * std::size_t(width);
    const std::size_t map = std::size_t(rowEnd - rowBegin) * std::size_t(width);
    // Whole rows are cleared, border and ring included, because the 3 x 3 windows of the selection
    // reach row 1 and column 1, where no count is written. Zeros in both maps favour neither
    // candidate.
    std::memset(im.homogeneity[0] + rowsStart, 0, map * sizeof(Sample));
    std::memset(im.homogeneity[1] + rowsStart, 0, map * sizeof(Sample));
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);
    const std::ptrdiff_t down = std::ptrdiff_t(rowStride<Sample>(std::size_t(width), std::size_t(P)));
    const std::ptrdiff_t neighbours[4] = {down, P, -P, -down}; // below, right, left, above
    for (int i = 0; i < 2; ++i)
        for (int r = first; r <= last; ++r)
            for (int c = 2; c <= width - 3; ++c) {
                const std::size_t m = std::size_t(r) * std::size_t(width) + std::size_t(c);
                // Both candidates are judged against the same limits, otherwise their counts could
                // not be compared.
                const std::int32_t luma = im.lumaTolerance[m];
                const Distance2<Sample> chroma = im.chromaTolerance[m];
                const Sample *y = im.ycc[i] + std::ptrdiff_t(r) * down + std::ptrdiff_t(c) * P;
                // Both tests always run (&, not &&): no branch on the data.
                int count = 0;
                for (std::ptrdiff_t n : neighbours)
                    count += int(absDiff(y[n], y[0]) <= luma) & int(chromaDistance2(y + n, y) <= chroma * chroma);
                im.homogeneity[i][m] = Sample(count);
            }
}

namespace {

template <typename D, typename Sample>
void tolerancesAndHomogeneityIn(int width, int height, int P, const AhdImages<Sample> &im, int rowBegin, int rowEnd)
{
    rowBegin = std::max(rowBegin, 0);
    rowEnd = std::min(rowEnd, height);
    if (rowBegin >= rowEnd)
        return;
    const std::size_t rowsStart = std::size_t(rowBegin) * std::size_t(width);
    const std::size_t map = std::size_t(rowEnd - rowBegin) * std::size_t(width);
    std::memset(im.homogeneity[0] + rowsStart, 0, map * sizeof(Sample));
    std::memset(im.homogeneity[1] + rowsStart, 0, map * sizeof(Sample));
    // ahdTolerances then ahdHomogeneity on planes of a piece of three rows
    // (columns c0 - 1 .. c0 + n): the same values, in lanes.
    constexpr int kPiece = 256;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);
    // Index j stands for column c0 - 1 + j, so the pixel stored at position j - 1 of a piece sits
    // at plane index j and has its left and right neighbours at j - 1 and j + 1.
    std::int32_t plane[2][3][3][kPiece + 2]; // candidate, row above / this / below, Y Cb Cr
    std::int32_t luma[kPiece];
    D chroma2[kPiece];
    for (int r = first; r <= last; ++r) {
        const std::size_t m = std::size_t(r) * std::size_t(width);
        for (int c0 = 2; c0 <= width - 3; c0 += kPiece) {
            // For a width of 600 the interior is columns 2 to 597, and the pieces start at 2, 258
            // and 514 with 256, 256 and 84 pixels. The two extra columns read around the last
            // piece end on the ring.
            const int n = std::min(kPiece, width - 2 - c0);
            for (int i = 0; i < 2; ++i)
                for (int y = 0; y < 3; ++y) {
                    const Sample *src = im.ycc[i] + std::ptrdiff_t(r - 1 + y) * std::ptrdiff_t(stride)
                                        + std::ptrdiff_t(c0 - 1) * P;
                    for (int j = 0; j < n + 2; ++j)
                        for (int k = 0; k < 3; ++k)
                            plane[i][y][k][j] = src[std::ptrdiff_t(j) * P + k];
                }
            auto distance2 = [](const std::int32_t(&a)[3][kPiece + 2], int ja, const std::int32_t(&b)[3][kPiece + 2],
                                int jb) {
                const D db = D(a[1][ja]) - b[1][jb], dr = D(a[2][ja]) - b[2][jb];
                return db * db + dr * dr;
            };
            // The horizontal candidate is compared within its middle row and the vertical one
            // across its three rows, so the horizontal candidate's upper and lower planes serve
            // the counts alone.
            const auto &hm = plane[0][1], &vu = plane[1][0], &vm = plane[1][1], &vd = plane[1][2];
            for (int j = 1; j <= n; ++j) {
                const std::int32_t vl = std::max(std::abs(vu[0][j] - vm[0][j]), std::abs(vd[0][j] - vm[0][j]));
                const std::int32_t hl = std::max(std::abs(hm[0][j - 1] - hm[0][j]), std::abs(hm[0][j + 1] - hm[0][j]));
                luma[j - 1] = std::min(vl, hl);
                const D vc = std::max(distance2(vu, j, vm, j), distance2(vd, j, vm, j));
                const D hc = std::max(distance2(hm, j - 1, hm, j), distance2(hm, j + 1, hm, j));
                chroma2[j - 1] = std::min(vc, hc);
            }
            for (int j = 0; j < n; ++j) {
                im.lumaTolerance[m + std::size_t(c0 + j)] = Sample(luma[j]);
                im.chromaTolerance[m + std::size_t(c0 + j)] = Sample(integerSqrt(chroma2[j]));
            }
            for (int i = 0; i < 2; ++i) {
                const auto &u = plane[i][0], &s = plane[i][1], &d = plane[i][2];
                Sample *h = im.homogeneity[i] + m + std::size_t(c0);
                // The tolerances are read back from the maps, so the counts see them as stored in
                // Sample, exactly as ahdHomogeneity would.
                const Sample *lt = im.lumaTolerance + m + std::size_t(c0);
                const Sample *ct = im.chromaTolerance + m + std::size_t(c0);
                for (int j = 1; j <= n; ++j) {
                    const std::int32_t l = lt[j - 1];
                    const D c = ct[j - 1];
                    const D c2 = c * c;
                    const std::int32_t y = s[0][j];
                    // The same four tests as in ahdHomogeneity: below, right, left, above. Each
                    // pair is joined with & so that the loop stays free of branches.
                    const int count = (int(std::abs(d[0][j] - y) <= l) & int(distance2(d, j, s, j) <= c2))
                                      + (int(std::abs(s[0][j + 1] - y) <= l) & int(distance2(s, j + 1, s, j) <= c2))
                                      + (int(std::abs(s[0][j - 1] - y) <= l) & int(distance2(s, j - 1, s, j) <= c2))
                                      + (int(std::abs(u[0][j] - y) <= l) & int(distance2(u, j, s, j) <= c2));
                    h[j - 1] = Sample(count);
                }
            }
        }
    }
}

} // namespace

// At 15 bits the largest squared distance is 2 * 32767 * 32767 = 2147352578, just under 2^31 =
// 2147483648. One more bit would overflow, so deeper samples take the 64-bit form.
template <typename Sample>
void ahdTolerancesAndHomogeneity(int width, int height, int bits, int P, const AhdImages<Sample> &im, int rowBegin,
                                 int rowEnd)
{
    // Squared chroma distances of up to 15 bits, and the squares of their
    // roots, stay below 2^31.
    if (sizeof(Sample) == 1 || bits <= 15)
        tolerancesAndHomogeneityIn<std::int32_t>(width, height, P, im, rowBegin, rowEnd);
    else
        tolerancesAndHomogeneityIn<std::int64_t>(width, height, P, im, rowBegin, rowEnd);
}

namespace {

// Whether the vertical candidate wins at interior pixel (r, c): its
// homogeneity counts over the 3 x 3 window sum higher.
template <typename Sample>
inline bool verticalWins(const AhdImages<Sample> &im, std::ptrdiff_t w, int r, int c)
{
    // Each sum adds nine counts of 0 to 4 and so reaches at most 36. The window needs the
    // homogeneity rows above and below r to be finished.
    int sums[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const Sample *m = im.homogeneity[i] + std::ptrdiff_t(r) * w + c;
        for (std::ptrdiff_t dy = -w; dy <= w; dy += w)
            sums[i] += m[dy - 1] + m[dy] + m[dy + 1];
    }
    // A tie keeps the horizontal candidate. ahdSelectInPlace relies on the same rule, since it
    // changes a pixel just when the vertical one wins.
    return sums[1] > sums[0];
}

// Refinement of columns begin .. end - 1 of one row. Refined pixels are read
// from the output rows (this one and the one above), unrefined ones from
// `self` (this row) and `below`; in place, self is the output row itself.
template <typename Sample>
inline void refineRow(Sample *o, const Sample *above, const Sample *self, const Sample *below, int begin, int end,
                      int P, std::int32_t M)
{
    // Columns must run from left to right: the left neighbour is read from `o`, where the previous
    // turn has just written it.
    for (int c = begin; c < end; ++c) {
        const std::ptrdiff_t x = std::ptrdiff_t(c) * P;
        const Sample *ring[8] = {above + x - P, above + x,     above + x + P, o + x - P,
                                 self + x + P,  below + x - P, below + x,     below + x + P};
        const Sample *cross[4] = {above + x, o + x - P, self + x + P, below + x};
        // Taken before anything is written, because in place `self` is `o` and the green at x is
        // replaced at the end of this turn.
        const std::int32_t G = self[x + 1];
        std::int32_t colour[2];
        for (int k = 0; k < 2; ++k) {
            const int component = 2 * k;
            std::int32_t d[8];
            for (int i = 0; i < 8; ++i)
                d[i] = std::int32_t(ring[i][component]) - ring[i][1];
            // Half the sum of the two middle differences is the median of the eight, truncated
            // toward zero. Added to the unrefined green it gives the new red or blue.
            colour[k] = clampSample(G + middleSum(d) / 2, M);
        }
        std::int32_t a[4], b[4];
        for (int i = 0; i < 4; ++i) {
            a[i] = std::int32_t(cross[i][1]) - cross[i][0];
            b[i] = std::int32_t(cross[i][1]) - cross[i][2];
        }
        // Averages two estimates of green, each a refined colour plus the median of green minus
        // that colour over the cross. With colours 120 and 80 and middle sums -30 and 41, this is
        // (-15 + 120 + 20 + 80) / 2 = 102.
        const std::int32_t green = (middleSum(a) / 2 + colour[0] + middleSum(b) / 2 + colour[1]) / 2;
        Sample *px = o + x;
        px[0] = Sample(colour[0]);
        px[2] = Sample(colour[1]);
        px[1] = Sample(clampSample(green, M));
    }
}

} // namespace

// Copies the winning candidate to the output for the interior alone, so the border fill's pixels
// around it stay in place for the refinement to read. The counts one row beyond the range must be
// complete.
template <typename Sample>
void ahdSelect(int width, int height, Sample *out, int P, bool topDown, const AhdImages<Sample> &im, int rowBegin,
               int rowEnd)
{
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);
    for (int r = first; r <= last; ++r) {
        Sample *o = outputRowOf(out, stride, r, height, topDown);
        for (int c = 2; c <= width - 3; ++c) {
            const int chosen = verticalWins(im, width, r, c) ? 1 : 0;
            const Sample *src = im.candidate[chosen] + std::ptrdiff_t(r) * std::ptrdiff_t(stride) + c * P;
            Sample *px = o + std::ptrdiff_t(c) * P;
            px[0] = src[0];
            px[1] = src[1];
            px[2] = src[2];
        }
    }
}

// Leaves the selected image in candidate[0] by copying over it the pixels where the vertical
// candidate wins. ahdCandidateColours reads the greens of candidate[0] from neighbouring rows, so
// it must be done with them before a row is changed here.
template <typename Sample>
void ahdSelectInPlace(int width, int height, int P, const AhdImages<Sample> &im, int rowBegin, int rowEnd)
{
    // verticalWins on a piece of a row at once: the window sums' difference
    // from the column sums of the maps' difference (counts are 0..4).
    constexpr int kPiece = 256;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    const std::ptrdiff_t w = width;
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);
    std::int16_t column[kPiece + 2];
    std::uint8_t vertical[kPiece];
    for (int r = first; r <= last; ++r) {
        const std::ptrdiff_t row = std::ptrdiff_t(r) * std::ptrdiff_t(stride);
        for (int c0 = 2; c0 <= width - 3; c0 += kPiece) {
            const int n = std::min(kPiece, width - 2 - c0);
            const Sample *h0 = im.homogeneity[0] + std::ptrdiff_t(r) * w + c0 - 1;
            const Sample *h1 = im.homogeneity[1] + std::ptrdiff_t(r) * w + c0 - 1;
            // Vertical minus horizontal counts of three rows, between -12 and 12. Index j stands
            // for column c0 - 1 + j, so the three entries from j cover the window around pixel c0
            // + j.
            for (int j = 0; j < n + 2; ++j)
                column[j] = std::int16_t(h1[j - w] + h1[j] + h1[j + w] - h0[j - w] - h0[j] - h0[j + w]);
            for (int j = 0; j < n; ++j)
                vertical[j] = std::uint8_t(column[j] + column[j + 1] + column[j + 2] > 0);
            for (int j = 0; j < n; ++j)
                if (vertical[j]) {
                    const std::ptrdiff_t at = row + std::ptrdiff_t(c0 + j) * P;
                    std::memcpy(im.candidate[0] + at, im.candidate[1] + at, 3 * sizeof(Sample));
                }
        }
    }
}

// Refines part of one row in place. The span to its left and the row above, up to and including
// column columnEnd, must be refined already, while the pixel to its right and the row below must
// not be; any other order changes the result.
template <typename Sample>
void ahdRefineSpan(int width, int height, Sample *out, int bits, int P, bool topDown, int row, int columnBegin,
                   int columnEnd)
{
    if (row < 2 || row > height - 3)
        return;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    Sample *o = outputRowOf(out, stride, row, height, topDown);
    // In a bottom-up image the next row of the picture lies one stride earlier in memory, so the
    // step changes sign.
    const std::ptrdiff_t down = topDown ? std::ptrdiff_t(stride) : -std::ptrdiff_t(stride);
    refineRow<Sample>(o, o - down, o, o + down, std::max(2, columnBegin), std::min(width - 2, columnEnd), P,
                      std::int32_t(maxSample<Sample>(bits)));
}

namespace {

template <typename D>
inline void sort2(D &x, D &y)
{
    const D lo = std::min(x, y), hi = std::max(x, y);
    x = lo;
    y = hi;
}

// For each i < n: the 3rd, 4th and 5th smallest of the seven values
// A[i .. i + 2], S[i + 2], B[i .. i + 2] (the ring but its left pixel), and
// the three of A[i + 1], S[i + 2], B[i + 1] sorted (the cross but its left).
template <typename D>
void orderStatistics(const D *__restrict A, const D *__restrict S, const D *__restrict B, D *__restrict a3,
                     D *__restrict a4, D *__restrict a5, D *__restrict b1, D *__restrict b2, D *__restrict b3, int n)
{
    for (int i = 0; i < n; ++i) {
        // A is the row above, S the current row and B the row below, each beginning one column to
        // the left of the pixel. S[i] is the left neighbour and is left out on purpose, since its
        // refined value is not known yet.
        D v0 = A[i], v1 = A[i + 1], v2 = A[i + 2], v3 = S[i + 2], v4 = B[i], v5 = B[i + 1], v6 = B[i + 2];
        sort2(v0, v6), sort2(v2, v3), sort2(v4, v5), sort2(v0, v2), sort2(v1, v4), sort2(v3, v6), sort2(v0, v1);
        sort2(v2, v5), sort2(v3, v4), sort2(v1, v2), sort2(v4, v6), sort2(v2, v3), sort2(v4, v5), sort2(v1, v2);
        sort2(v3, v4);
        a3[i] = v2;
        a4[i] = v3;
        a5[i] = v4;
        // Sorts three values with min and max. For 5, 2 and 4 the pair gives 2 and 5, rest is 4,
        // and the results are 2, 4 and 5.
        const D u0 = A[i + 1], u1 = S[i + 2], u2 = B[i + 1];
        const D l01 = std::min(u0, u1), h01 = std::max(u0, u1);
        const D rest = std::max(l01, u2);
        b1[i] = std::min(l01, u2);
        b2[i] = std::min(h01, rest);
        b3[i] = std::max(h01, rest);
    }
}

// ahdRefineSpanFrom with differences of type D, on columns begin .. end - 1.
template <typename D, typename Sample>
void refineSpanFromIn(int width, int height, Sample *out, const Sample *unrefined, int bits, int P, bool topDown,
                      int row, int begin, int end)
{
    // Of the eight differences around a pixel (or four across it) only the
    // left one is refined in this row; with the other seven sorted as
    // a1..a7, the middle two of all eight sum to a4 + clamp(x, a3, a5) (of
    // four: b2 + clamp(x, b1, b3)). The order statistics need no refined
    // pixel of this row, so they are taken for a whole piece of the row
    // first, and each pixel then waits on its left neighbour for a few
    // additions only.
    constexpr int kPiece = 256;
    const std::int32_t M = std::int32_t(maxSample<Sample>(bits));
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    Sample *o = outputRowOf(out, stride, row, height, topDown);
    // The row above comes from the output, where it is already refined; this row and the one below
    // come from the separate unrefined image. That image is top-down with the same stride, so it
    // is indexed directly.
    const Sample *rows[3] = {outputRowOf(out, stride, row - 1, height, topDown),
                             unrefined + std::ptrdiff_t(row) * std::ptrdiff_t(stride),
                             unrefined + std::ptrdiff_t(row + 1) * std::ptrdiff_t(stride)};
    D diff[3][2][kPiece + 2]; // above, this row, below; red - green, blue - green
    D ring[2][3][kPiece];     // a3, a4, a5
    D cross[2][3][kPiece];    // b1, b2, b3
    for (int c0 = begin; c0 < end; c0 += kPiece) {
        const int n = std::min(kPiece, end - c0);
        for (int y = 0; y < 3; ++y)
            for (int i = 0; i < n + 2; ++i) {
                // One column to the left and one to the right of the piece are loaded as well. The
                // right one may belong to the next span, which is harmless because it comes from
                // the unrefined image or from the finished row above.
                const Sample *p = rows[y] + std::ptrdiff_t(c0 - 1 + i) * P;
                diff[y][0][i] = D(D(p[0]) - D(p[1]));
                diff[y][1][i] = D(D(p[2]) - D(p[1]));
            }
        for (int k = 0; k < 2; ++k)
            orderStatistics(diff[0][k], diff[1][k], diff[2][k], ring[k][0], ring[k][1], ring[k][2], cross[k][0],
                            cross[k][1], cross[k][2], n);
        // The pixel before the piece: a ring pixel when c0 is 2, otherwise one already refined by
        // the previous piece or by the span to the left, which must therefore have finished.
        const Sample *left = o + std::ptrdiff_t(c0 - 1) * P;
        std::int32_t x[2] = {std::int32_t(left[0]) - left[1], std::int32_t(left[2]) - left[1]};
        for (int i = 0; i < n; ++i) {
            const std::ptrdiff_t at = std::ptrdiff_t(c0 + i) * P;
            const std::int32_t G = rows[1][at + 1];
            std::int32_t colour[2], across[2];
            for (int k = 0; k < 2; ++k) {
                // With the seven sorted as 1, 2, 3, 5, 8, 9, 10 the three kept are 3, 5 and 8. A
                // left value of 6 gives 5 + 6 = 11 and one of 20 gives 5 + 8 = 13, the middle sums
                // of all eight in both cases.
                const std::int32_t a = std::min<std::int32_t>(std::max<std::int32_t>(x[k], ring[k][0][i]), ring[k][2][i]);
                colour[k] = clampSample(G + (ring[k][1][i] + a) / 2, M);
                const std::int32_t b = std::min<std::int32_t>(std::max<std::int32_t>(x[k], cross[k][0][i]), cross[k][2][i]);
                // Negating a set of differences negates the sum of its two middle values, so the
                // order statistics of red or blue minus green also serve for green, with no second
                // sort.
                across[k] = -(cross[k][1][i] + b); // green minus red (blue): the negated differences
            }
            const std::int32_t green = clampSample((across[0] / 2 + colour[0] + across[1] / 2 + colour[1]) / 2, M);
            Sample *px = o + at;
            px[0] = Sample(colour[0]);
            px[2] = Sample(colour[1]);
            px[1] = Sample(green);
            // Carries the refined differences to the next pixel. They are formed from the clamped
            // values, the same ones that refineRow would read back from the output.
            x[0] = colour[0] - green;
            x[1] = colour[1] - green;
        }
    }
}

} // namespace

// Gives the result of ahdRefineSpan without reading unrefined pixels from `out`. `unrefined` must
// hold the selected image with its ring, as ahdSelectInPlace leaves it in candidate[0], for this
// row and the next.
template <typename Sample>
void ahdRefineSpanFrom(int width, int height, Sample *out, const Sample *unrefined, int bits, int P, bool topDown,
                       int row, int columnBegin, int columnEnd)
{
    const int begin = std::max(2, columnBegin), end = std::min(width - 2, columnEnd);
    if (row < 2 || row > height - 3 || begin >= end)
        return;
    // Differences of samples of up to 15 bits fit 16 bits.
    if (sizeof(Sample) == 1 || bits <= 15)
        refineSpanFromIn<std::int16_t>(width, height, out, unrefined, bits, P, topDown, row, begin, end);
    else
        refineSpanFromIn<std::int32_t>(width, height, out, unrefined, bits, P, topDown, row, begin, end);
}

// Plain raster order, top to bottom and left to right, which is the order that defines the refined
// values. Each row finds the one above refined and the one below still as selected.
template <typename Sample>
void ahdRefine(int width, int height, Sample *out, int bits, int P, bool topDown)
{
    for (int r = 2; r <= height - 3; ++r)
        ahdRefineSpan(width, height, out, bits, P, topDown, r, 2, width - 2);
}

// Runs one step on a band of rows. Phases 1 to 3 read what the preceding phase wrote one row
// beyond the band, so neighbouring bands must have finished a phase before the next one starts.
template <typename Sample>
void ahdPhase(int phase, std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
              Sample *out, int bits, int P, bool topDown, bool redFirst, const AhdImages<Sample> &im, int rowBegin,
              int rowEnd)
{
    if (phase == 0)
        demosaicBorderFill(code, table, raw, out, width, height, bits, P, topDown, rowBegin, rowEnd);
    // A frame under 5 in either direction has no interior with two samples on each side, so the
    // border fill of phase 0 is its entire result and the other phases do nothing.
    if (width < 5 || height < 5)
        return;
    switch (phase) {
    case 0:
        ahdCandidateGreens(code, table, width, height, raw, out, bits, P, topDown, im, rowBegin, rowEnd);
        break;
    case 1:
        ahdCandidateColours(code, table, width, height, raw, bits, P, redFirst, im, rowBegin, rowEnd);
        break;
    case 2:
        // These two can share a phase because the counts read tolerances at their own pixel, which
        // lies in the same band. The YCbCr they need from neighbouring rows was finished in phase
        // 1.
        ahdTolerances(width, height, P, im, rowBegin, rowEnd);
        ahdHomogeneity(width, height, P, im, rowBegin, rowEnd);
        break;
    case 3:
        ahdSelect(width, height, out, P, topDown, im, rowBegin, rowEnd);
        break;
    default:
        break;
    }
}

// Runs the banded phases one after another over the whole frame and then refines the output in
// place. `im` must be placed for this width, height and P; its contents on entry do not matter for
// the interior.
template <typename Sample>
void ahdDemosaic(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                 Sample *out, int bits, int P, bool topDown, bool redFirst, const AhdImages<Sample> &im)
{
    for (int phase = 0; phase < kAhdBandedPhases; ++phase)
        ahdPhase(phase, code, table, width, height, raw, out, bits, P, topDown, redFirst, im, 0, height);
    if (width >= 5 && height >= 5)
        ahdRefine(width, height, out, bits, P, topDown);
}

// The template bodies are in this source file, so other translation units can link just to the
// instantiations listed here. A further sample type, or another of these templates called from
// outside, needs its own line.
template std::size_t ahdImageBytes<std::uint8_t>(int, int, int);
template AhdImages<std::uint8_t> ahdImagesIn<std::uint8_t>(void *, int, int, int);
template void ahdCandidates<std::uint8_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *, const std::uint8_t *, int, int,
                                 bool, bool, const AhdImages<std::uint8_t> &);
template void ahdTolerances<std::uint8_t>(int, int, int, const AhdImages<std::uint8_t> &, int, int);
template void ahdHomogeneity<std::uint8_t>(int, int, int, const AhdImages<std::uint8_t> &, int, int);
template void ahdSelect<std::uint8_t>(int, int, std::uint8_t *, int, bool, const AhdImages<std::uint8_t> &, int, int);
template void ahdPhase<std::uint8_t>(int, std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *,
                                     std::uint8_t *, int, int, bool, bool, const AhdImages<std::uint8_t> &, int, int);
template void ahdRefine<std::uint8_t>(int, int, std::uint8_t *, int, int, bool);
template void ahdRefineSpan<std::uint8_t>(int, int, std::uint8_t *, int, int, bool, int, int, int);
template void ahdRefineSpanFrom<std::uint8_t>(int, int, std::uint8_t *, const std::uint8_t *, int, int, bool, int, int, int);
template void ahdSelectInPlace<std::uint8_t>(int, int, int, const AhdImages<std::uint8_t> &, int, int);
template void ahdTolerancesAndHomogeneity<std::uint8_t>(int, int, int, int, const AhdImages<std::uint8_t> &, int, int);
template void ahdDemosaic<std::uint8_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *, std::uint8_t *, int, int, bool, bool,
                               const AhdImages<std::uint8_t> &);
template std::size_t ahdImageBytes<std::uint16_t>(int, int, int);
template AhdImages<std::uint16_t> ahdImagesIn<std::uint16_t>(void *, int, int, int);
template void ahdCandidates<std::uint16_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint16_t *, const std::uint16_t *, int, int,
                                 bool, bool, const AhdImages<std::uint16_t> &);
template void ahdTolerances<std::uint16_t>(int, int, int, const AhdImages<std::uint16_t> &, int, int);
template void ahdHomogeneity<std::uint16_t>(int, int, int, const AhdImages<std::uint16_t> &, int, int);
template void ahdSelect<std::uint16_t>(int, int, std::uint16_t *, int, bool, const AhdImages<std::uint16_t> &, int,
                                       int);
template void ahdPhase<std::uint16_t>(int, std::uint8_t, const std::uint8_t *, int, int, const std::uint16_t *,
                                      std::uint16_t *, int, int, bool, bool, const AhdImages<std::uint16_t> &, int,
                                      int);
template void ahdRefine<std::uint16_t>(int, int, std::uint16_t *, int, int, bool);
template void ahdRefineSpan<std::uint16_t>(int, int, std::uint16_t *, int, int, bool, int, int, int);
template void ahdRefineSpanFrom<std::uint16_t>(int, int, std::uint16_t *, const std::uint16_t *, int, int, bool, int, int, int);
template void ahdSelectInPlace<std::uint16_t>(int, int, int, const AhdImages<std::uint16_t> &, int, int);
template void ahdTolerancesAndHomogeneity<std::uint16_t>(int, int, int, int, const AhdImages<std::uint16_t> &, int, int);
template void ahdDemosaic<std::uint16_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint16_t *, std::uint16_t *, int, int, bool, bool,
                               const AhdImages<std::uint16_t> &);

} // namespace scalar

} // namespace orvikcam
