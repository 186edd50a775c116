// 256-bit unsharp step. It works on the same components as the scalar step:
// the bytes of a row's samples only (never the row filler), and for P = 4 a
// blend keeps every fourth component as the output had it.

#include "sharpen_kernels.h"

#include <immintrin.h>

#include <cstddef>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace orvikcam::avx2 {

namespace {

// The rule on eight 32-bit lanes of o and b.
__m256i unsharpLanes(__m256i o, __m256i b, __m256i k, __m256i t, __m256i maximum)
{
    // Both outcomes are computed for every lane and the mask picks one. The arithmetic shift and
    // the strict comparison match clampScalar, so a sample gets the same value in a vector or in a
    // row's tail.
    const __m256i d = _mm256_sub_epi32(o, b);
    const __m256i moved = _mm256_add_epi32(o, _mm256_srai_epi32(_mm256_mullo_epi32(d, k), 7));
    const __m256i v = _mm256_blendv_epi8(o, moved, _mm256_cmpgt_epi32(_mm256_abs_epi32(d), t));
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), maximum);
}

// Finishes the samples left after the last full vector. A change to the rule has to be made here
// and in unsharpLanes together, or row ends would differ from the rest.
int clampScalar(int o, int b, int k, int t, int maximum)
{
    const int d = o - b;
    int v = (d > t || -d > t) ? o + ((k * d) >> 7) : o;
    return v < 0 ? 0 : (v > maximum ? maximum : v);
}

// Rounds a row of n samples up to whole 4-byte units, counted in samples: 30 bytes give 32, five
// 16-bit samples give 6.
std::size_t strideOf(std::size_t n, std::size_t sampleBytes)
{
    return sampleBytes == 1 ? (n + 3) & ~std::size_t(3) : (n + 1) & ~std::size_t(1);
}

} // namespace

void unsharp8(const std::uint8_t *copy, std::uint8_t *out, const std::uint8_t *blur, int P, int bits, int width,
              int height, int k, int threshold)
{
    // Clamping keeps the shift below within 0..7; 5 bits give a maximum of 31.
    const int b8 = bits < 1 ? 1 : (bits > 8 ? 8 : bits);
    const int maximum = 255 >> (8 - b8);
    const __m256i kv = _mm256_set1_epi32(k), tv = _mm256_set1_epi32(threshold), mv = _mm256_set1_epi32(maximum);
    // 0xFF on every fourth byte: the components left as they are.
    const __m256i keep = P == 4 ? _mm256_set1_epi32(int(0xFF000000u)) : _mm256_setzero_si256();
    // The packs work within each 128-bit half, which leaves the low halves of q[0]..q[3] first and
    // their high halves after them. This index puts each high half behind its own low half.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const std::size_t n = std::size_t(width) * std::size_t(P);
    const std::size_t stride = strideOf(n, 1);
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(y) * stride;
        const std::uint8_t *o = copy + row;
        const std::uint8_t *b = blur + row;
        std::uint8_t *dst = out + row;
        std::size_t i = 0;
        for (; i + 32 <= n; i += 32) {
            __m256i q[4];
            for (int g = 0; g < 4; ++g) {
                // Loads just 8 bytes, so the last of the four groups ends at i + 31, within what
                // the loop condition allows.
                const __m256i og = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(o + i + 8 * g)));
                const __m256i bg = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + i + 8 * g)));
                q[g] = unsharpLanes(og, bg, kv, tv, mv);
            }
            // The lanes already lie in 0..maximum, so the saturating packs narrow them without
            // changing a value.
            const __m256i packed = _mm256_permutevar8x32_epi32(
                _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3])), order);
            const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + i));
            // For P = 4 the fourth bytes are written back as just read, so nothing else may change
            // them meanwhile.
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), _mm256_blendv_epi8(packed, old, keep));
        }
        // Up to 31 samples remain. Rows start on a pixel, so for P = 4 an index whose low two bits
        // are 3 is a fourth component.
        for (; i < n; ++i)
            if (P != 4 || (i & 3) != 3)
                dst[i] = std::uint8_t(clampScalar(o[i], b[i], k, threshold, maximum));
    }
}

void unsharp16(const std::uint16_t *copy, std::uint16_t *out, const std::uint16_t *blur, int P, int bits, int width,
               int height, int k, int threshold)
{
    const int b16 = bits < 1 ? 1 : (bits > 16 ? 16 : bits);
    // 12 bits give 65535 >> 4 = 4095.
    const int maximum = 65535 >> (16 - b16);
    const __m256i kv = _mm256_set1_epi32(k), tv = _mm256_set1_epi32(threshold), mv = _mm256_set1_epi32(maximum);
    // Each 64-bit lane holds one pixel of four samples, with the fourth in its top 16 bits.
    const __m256i keep = P == 4 ? _mm256_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull)) : _mm256_setzero_si256();
    const std::size_t n = std::size_t(width) * std::size_t(P);
    const std::size_t stride = strideOf(n, 2);
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(y) * stride;
        const std::uint16_t *o = copy + row;
        const std::uint16_t *b = blur + row;
        std::uint16_t *dst = out + row;
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m256i o0 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(o + i)));
            const __m256i o1 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(o + i + 8)));
            const __m256i b0 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i)));
            const __m256i b1 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i + 8)));
            // The pack leaves the quarters as o0 low, o1 low, o0 high, o1 high; swapping the
            // middle two restores sample order.
            const __m256i packed = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(unsharpLanes(o0, b0, kv, tv, mv), unsharpLanes(o1, b1, kv, tv, mv)), 0xD8);
            const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), _mm256_blendv_epi8(packed, old, keep));
        }
        for (; i < n; ++i)
            if (P != 4 || (i & 3) != 3)
                dst[i] = std::uint16_t(clampScalar(o[i], b[i], k, threshold, maximum));
    }
}

} // namespace orvikcam::avx2

#pragma GCC pop_options
