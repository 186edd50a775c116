/*
 * Converts raw camera frames on the CPU: packed 4:2:2 chroma and luma to 24-bit colour, a window
 * cut out of a frame in place, and a complementary-colour mosaic to a primary-colour one. The
 * 4:2:2 path hands the image from the widest available loop to the narrower ones, each returning
 * how many groups it finished so the next can continue there. The other two conversions are plain
 * loops that rely on the caller for valid sizes. No state is kept between calls; the only shared
 * data are the constant tables.
 */
#include "pixelconversions.h"

#include "colourtables.h"
#include "pixelconversions_p.h"
#include "simdpaths.h"

#include <algorithm>
#include <emmintrin.h>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

namespace orvikcam {

namespace {

// Branch-free: sums of random chroma defeat the branch predictor.
inline std::uint8_t clampByte(std::int32_t v)
{
    v &= ~(v >> 31);
    return static_cast<std::uint8_t>(v | ((255 - v) >> 31));
}

// Byte positions within a group: chroma A, chroma B, first and second luma.
// Green takes 0.813 of the red chroma (A) and 0.391 of the blue one (B), as
// BT.601 does.
template <int PosA, int PosB, int PosY0, int PosY1>
void yuv422Scalar(const std::uint8_t *in, std::uint8_t *out, std::int64_t groups)
{
    // One group is four input bytes for two pixels that share their chroma, written as six bytes
    // with red first. With both chroma bytes at 128 the products are 0, so luma 16 gives 0, 0, 0
    // and luma 235 gives 254 three times.
    const YuvToRgbTables &t = kYuvToRgbTables;
    for (std::int64_t g = 0; g < groups; ++g, in += 4, out += 6) {
        const std::uint8_t a = in[PosA];
        const std::uint8_t b = in[PosB];
        const std::int32_t red = t.c1596[a];
        const std::int32_t green = t.c0813[a] + t.c0391[b];
        const std::int32_t blue = t.c2018[b];
        const std::int32_t y0 = t.luma[in[PosY0]];
        const std::int32_t y1 = t.luma[in[PosY1]];
        out[0] = clampByte(y0 + red);
        out[1] = clampByte(y0 - green);
        out[2] = clampByte(y0 + blue);
        out[3] = clampByte(y1 + red);
        out[4] = clampByte(y1 - green);
        out[5] = clampByte(y1 + blue);
    }
}

// Four groups at a time with the tables' own single-precision products
// (multiply, truncate toward zero), so the result equals the table path.
// Each group's six bytes go out with one 8-byte store whose last two bytes
// the next group overwrites, so at least one group is left to the caller.
// Answers the number of groups done.
template <int PosA, int PosB, int PosY0, int PosY1>
std::int64_t yuv422Sse2(const std::uint8_t *in, std::uint8_t *out, std::int64_t groups)
{
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i c128 = _mm_set1_epi32(128);
    const __m128i c16 = _mm_set1_epi32(16);
    const __m128i zero = _mm_setzero_si128();
    const __m128 k1164 = _mm_set1_ps(1.164f);
    const __m128 k0391 = _mm_set1_ps(0.391f);
    const __m128 k0813 = _mm_set1_ps(0.813f);
    const __m128 k1596 = _mm_set1_ps(1.596f);
    const __m128 k2018 = _mm_set1_ps(2.018f);
    // Each 32-bit lane holds one group with its first byte lowest, so shifting right by 8 x pos
    // brings the wanted byte down. The count goes through a register because pos is a lambda
    // argument, not an immediate.
    const auto byteAt = [&](__m128i v, int pos) {
        return _mm_and_si128(_mm_srl_epi32(v, _mm_cvtsi32_si128(8 * pos)), byteMask);
    };
    // The truncating conversion matches the table's cast; a rounding one would turn luma 0 into
    // -19 instead of -18.
    const auto product = [](__m128i value, __m128 factor) {
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(value), factor));
    };
    std::int64_t g = 0;
    // The strict comparison keeps one group back: 5 groups allow one pass, 4 allow none. The last
    // store of a pass reaches output byte 26, two bytes into that remaining group.
    for (; g + 4 < groups; g += 4, in += 16, out += 24) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i a = _mm_sub_epi32(byteAt(v, PosA), c128);
        const __m128i b = _mm_sub_epi32(byteAt(v, PosB), c128);
        const __m128i red = product(a, k1596);
        const __m128i green = _mm_add_epi32(product(a, k0813), product(b, k0391));
        const __m128i blue = product(b, k2018);
        const __m128i y0 = product(_mm_sub_epi32(byteAt(v, PosY0), c16), k1164);
        const __m128i y1 = product(_mm_sub_epi32(byteAt(v, PosY1), c16), k1164);
        // Saturating packs clamp to 0..255: x = R0 G0 B0 R1, y = G1 B1, four groups each.
        const __m128i x = _mm_packus_epi16(
            _mm_packs_epi32(_mm_add_epi32(y0, red), _mm_sub_epi32(y0, green)),
            _mm_packs_epi32(_mm_add_epi32(y0, blue), _mm_add_epi32(y1, red)));
        const __m128i y = _mm_packus_epi16(_mm_packs_epi32(_mm_sub_epi32(y1, green), _mm_add_epi32(y1, blue)), zero);
        // Transpose to one group per lane: R0 G0 B0 R1 | G1 B1 0 0.
        const __m128i rg = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 4));
        const __m128i br = _mm_unpacklo_epi8(_mm_srli_si128(x, 8), _mm_srli_si128(x, 12));
        const __m128i words = _mm_unpacklo_epi16(rg, br);
        const __m128i tails = _mm_unpacklo_epi16(_mm_unpacklo_epi8(y, _mm_srli_si128(y, 4)), zero);
        const __m128i g01 = _mm_unpacklo_epi32(words, tails);
        const __m128i g23 = _mm_unpackhi_epi32(words, tails);
        // The stores must go in ascending order, since each one's two trailing zero bytes land on
        // the start of the next group.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), g01);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 6), _mm_srli_si128(g01, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 12), g23);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 18), _mm_srli_si128(g23, 8));
    }
    return g;
}

using WideLoop = std::int64_t (*)(const std::uint8_t *, std::uint8_t *, std::int64_t);

// Splits the work by groups, so an odd pixel count loses its last pixel: 3 x 3 gives 4 groups, or
// 8 pixels.
template <int PosA, int PosB, int PosY0, int PosY1>
void yuv422ToRgb24(const std::uint8_t *in, std::uint8_t *out, std::int32_t width, std::int32_t height,
                   WideLoop avx2Loop)
{
    // The product can leave 32 bits; a count that is not a positive i32 converts nothing.
    const std::int64_t groups = static_cast<std::int64_t>(width) * height / 2;
    if (groups <= 0 || groups > std::numeric_limits<std::int32_t>::max())
        return;
    // The AVX2 loop is called only after the CPU check, as its instructions would fault elsewhere.
    // If it does nothing for 20 groups, the SSE2 loop does 16 and the scalar loop the last 4.
    const std::int64_t wide = cpuHasAvx2() ? avx2Loop(in, out, groups) : 0;
    const std::int64_t done = wide + yuv422Sse2<PosA, PosB, PosY0, PosY1>(in + 4 * wide, out + 6 * wide, groups - wide);
    yuv422Scalar<PosA, PosB, PosY0, PosY1>(in + 4 * done, out + 6 * done, groups - done);
}

// Combines each row with the one two below it. Source and destination must not overlap, because
// later sites still read neighbours of those already written. A width of at least 4 and a height
// of at least 6 are needed for the border copies to read computed samples.
template <typename Sample, int Max>
void complementaryToPrimary(const Sample *src, Sample *dst, std::int32_t width, std::int32_t height)
{
    const std::size_t w = static_cast<std::size_t>(width);
    const auto clampSample = [](int v) { return static_cast<Sample>(std::clamp(v, 0, Max)); };
    for (std::int32_t i = 0; i + 2 < height; ++i) {
        const Sample *s0 = src + static_cast<std::size_t>(i) * w;
        const Sample *s2 = s0 + 2 * w;
        Sample *d = dst + static_cast<std::size_t>(i) * w;
        // Per row: which neighbour row gives X, and which output each column parity takes.
        const bool outerRow = (i % 4 == 0) || (i % 4 == 3);
        const bool evenRow = (i & 1) == 0;
        const auto site = [&](std::int32_t j, auto oddColumn) {
            // e and f are horizontal differences, neighbours minus centre, in the two rows; h is
            // the mean of four samples over both. The outerRow choice makes t come from rows 1 or
            // 2 modulo 4 and s from rows 0 or 3, whichever of the two is the current row.
            const int e = ((s0[j - 1] + s0[j + 1]) >> 1) - s0[j];
            const int f = ((s2[j - 1] + s2[j + 1]) >> 1) - s2[j];
            const int h = (s0[j] + s0[j + 1] + s2[j] + s2[j + 1]) >> 2;
            int t = outerRow ? f : e;
            int s = outerRow ? e : f;
            // The centre changes column parity at each step, which flips the sign of the
            // difference. Negating at odd columns makes t and s mean odd column minus even column
            // everywhere.
            if constexpr (decltype(oddColumn)::value) {
                t = -t;
                s = -s;
            }
            // m goes to the sites whose row and column parities differ. With h = 100, t = 10 and s
            // = 4, m is 194, while an even column of an even row gets 100 + 2 + 20 = 122. In a
            // flat area of 100 the results are 200 and 100.
            const int m = 2 * h - t + s;
            if (evenRow)
                d[j] = clampSample(decltype(oddColumn)::value ? m : h + (s >> 1) + 2 * t);
            else
                d[j] = clampSample(decltype(oddColumn)::value ? h - 2 * s - (t >> 1) : m);
        };
        std::int32_t j = 1;
        // Works in odd and even pairs so that parity is fixed at compile time. The step after the
        // loop handles the single odd column left when the width is odd.
        for (; j + 2 < width; j += 2) {
            site(j, std::true_type {});
            site(j + 1, std::false_type {});
        }
        if (j + 1 < width)
            site(j, std::true_type {});
        // The edge columns lack a neighbour on one side, so they copy from two columns inward,
        // which keeps the column parity and so the filter colour.
        d[0] = d[2];
        d[w - 1] = d[w - 3];
    }
    const std::size_t rowBytes = w * sizeof(Sample);
    const auto row = [&](std::int32_t r) { return dst + static_cast<std::size_t>(r) * w; };
    // Copying from two rows away keeps row parity. The last two rows have no row two below them;
    // the first two are computed above but replaced here.
    std::memcpy(row(0), row(2), rowBytes);
    std::memcpy(row(1), row(3), rowBytes);
    std::memcpy(row(height - 2), row(height - 4), rowBytes);
    std::memcpy(row(height - 1), row(height - 3), rowBytes);
}

} // namespace

namespace scalar {

// Uses the table loop alone, without CPU dispatch. A negative pixel product becomes zero groups.
void YuvToBgr24(const std::uint8_t *input, std::uint8_t *output, std::int32_t width, std::int32_t height)
{
    yuv422Scalar<0, 2, 1, 3>(input, output, std::max<std::int64_t>(std::int64_t(width) * height / 2, 0));
}

void YuvToBgr24Alt(const std::uint8_t *input, std::uint8_t *output, std::int32_t width, std::int32_t height)
{
    yuv422Scalar<1, 0, 3, 2>(input, output, std::max<std::int64_t>(std::int64_t(width) * height / 2, 0));
}

} // namespace scalar

void YuvToBgr24(const std::uint8_t *input, std::uint8_t *output, std::int32_t width, std::int32_t height)
{
    yuv422ToRgb24<0, 2, 1, 3>(input, output, width, height, avx2::YuvToBgr24);
}

void YuvToBgr24Alt(const std::uint8_t *input, std::uint8_t *output, std::int32_t width, std::int32_t height)
{
    // Here a group holds blue chroma, red chroma, second luma, first luma, so the pixel pair is
    // stored in reverse order.
    yuv422ToRgb24<1, 0, 3, 2>(input, output, width, height, avx2::YuvToBgr24Alt);
}

// Packs the window's rows at the buffer start, then puts the tail bytes that followed the full
// frame right after them. The window must lie inside the frame: this keeps sources at or ahead of
// destinations, so going upward never overwrites a row still to be moved.
void CropRows(std::uint8_t *buffer, std::int32_t fullWidth, std::int32_t fullHeight, std::int32_t windowWidth,
              std::int32_t windowRows, std::int32_t left, std::int32_t top, std::uint8_t bytesPerPixel,
              std::int32_t tailLength)
{
    const std::size_t b = bytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(windowWidth) * b;
    const std::int32_t rows = std::max(windowRows, 0);
    // A destination never lies behind its source, but the two may overlap.
    for (std::int32_t k = 0; k < rows; ++k) {
        // For a frame 8 wide, left 2, top 1 and 2 bytes per pixel, row 0 comes from byte 2 x (2 +
        // 8) = 20 and row 1 from byte 36.
        const std::size_t from = b * (static_cast<std::size_t>(left)
                                      + static_cast<std::size_t>(fullWidth) * static_cast<std::size_t>(top + k));
        std::memmove(buffer + static_cast<std::size_t>(k) * rowBytes, buffer + from, rowBytes);
    }
    // The tail moves last, since its new place may cover window rows not yet moved.
    if (tailLength > 0) {
        const std::size_t tail = b * static_cast<std::size_t>(fullWidth) * static_cast<std::size_t>(fullHeight);
        std::memmove(buffer + static_cast<std::size_t>(rows) * rowBytes, buffer + tail,
                     static_cast<std::size_t>(tailLength));
    }
}

void ComplementaryToPrimary8(const std::uint8_t *source, std::uint8_t *destination, std::int32_t width,
                             std::int32_t height)
{
    complementaryToPrimary<std::uint8_t, 255>(source, destination, width, height);
}

void ComplementaryToPrimary12(const std::uint16_t *source, std::uint16_t *destination, std::int32_t width,
                              std::int32_t height)
{
    // Results are limited to 12 bits, 4095, although the samples are stored in 16.
    complementaryToPrimary<std::uint16_t, 4095>(source, destination, width, height);
}

} // namespace orvikcam
