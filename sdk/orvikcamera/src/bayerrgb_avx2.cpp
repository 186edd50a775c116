// 256-bit interior of the host demosaic: 64 pixels of both rows of a row pair
// per step, from 32 samples of each half-row and their neighbours.

#include "bayerrgb.h"

#include <immintrin.h>

#include <cstddef>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Orvikcamera::Demosaic {

namespace {

// pshufb masks placing 16 samples of one channel into 48 bytes of pixels.
struct PixelMasks
{
    alignas(16) int8_t m[3][3][16]; // [channel][output vector][byte]
    constexpr PixelMasks() : m()
    {
        for (int ch = 0; ch < 3; ++ch)
            for (int j = 0; j < 48; ++j)
                m[ch][j / 16][j % 16] = (j % 3 == ch) ? int8_t(j / 3) : int8_t(-128);
    }
};
constexpr PixelMasks kMasks;

inline __m128i mask(int ch, int v)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(kMasks.m[ch][v]));
}

inline void store3(uint8_t *dst, __m128i a, __m128i b, __m128i c)
{
    for (int v = 0; v < 3; ++v) {
        const __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, mask(0, v)), _mm_shuffle_epi8(b, mask(1, v))),
                                       _mm_shuffle_epi8(c, mask(2, v)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16 * v), o);
    }
}

// The 32 even-column and 32 odd-column values of a channel, in column order.
struct Interleaved
{
    __m256i lo, hi;
};

inline Interleaved interleave(__m256i even, __m256i odd)
{
    const __m256i e = _mm256_permute4x64_epi64(even, 0xD8);
    const __m256i o = _mm256_permute4x64_epi64(odd, 0xD8);
    return {_mm256_unpacklo_epi8(e, o), _mm256_unpackhi_epi8(e, o)};
}

inline void storePixels(uint8_t *dst, const Interleaved &first, const Interleaved &green, const Interleaved &third)
{
    const __m256i f[2] = {first.lo, first.hi}, g[2] = {green.lo, green.hi}, t[2] = {third.lo, third.hi};
    for (int half = 0; half < 2; ++half) {
        store3(dst + 96 * half, _mm256_castsi256_si128(f[half]), _mm256_castsi256_si128(g[half]),
               _mm256_castsi256_si128(t[half]));
        store3(dst + 96 * half + 48, _mm256_extracti128_si256(f[half], 1), _mm256_extracti128_si256(g[half], 1),
               _mm256_extracti128_si256(t[half], 1));
    }
}

inline __m256i load(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

inline __m256i avg(__m256i a, __m256i b)
{
    return _mm256_avg_epu8(a, b);
}

} // namespace

void interiorAvx2(const uint8_t *raw, int width, int r, uint8_t *row0, uint8_t *row1, bool bgr)
{
    const size_t w = size_t(width), half = w / 2;
    const uint8_t *up = raw + size_t(r - 1) * w, *cur = up + w, *dn = cur + w, *dn2 = dn + w;

    auto step = [&](int c0) {
        const size_t k = size_t(c0) / 2;
        const __m256i eu = load(up + k), eu1 = load(up + k + 1), ou = load(up + half + k);
        const __m256i ec = load(cur + k), ec1 = load(cur + k + 1);
        const __m256i oc = load(cur + half + k), ocm = load(cur + half + k - 1);
        const __m256i ed = load(dn + k), ed1 = load(dn + k + 1);
        const __m256i od = load(dn + half + k), odm = load(dn + half + k - 1);
        const __m256i ee = load(dn2 + k);
        const __m256i oe = load(dn2 + half + k), oem = load(dn2 + half + k - 1);

        // Row r: green sites (even columns), blue sites (odd columns).
        const Interleaved red0 = interleave(avg(eu, ed), avg(avg(ed, ed1), avg(eu, eu1)));
        const Interleaved green0 = interleave(ec, avg(avg(ec, ec1), avg(ou, od)));
        const Interleaved blue0 = interleave(avg(ocm, oc), oc);
        // Row r+1: red sites (even columns), green sites (odd columns).
        const __m256i ocoe = avg(oc, oe);
        const Interleaved red1 = interleave(ed, avg(ed, ed1));
        const Interleaved green1 = interleave(avg(avg(odm, od), avg(ec, ee)), od);
        const Interleaved blue1 = interleave(avg(ocoe, avg(ocm, oem)), ocoe);

        uint8_t *d0 = row0 + 3 * size_t(c0), *d1 = row1 + 3 * size_t(c0);
        storePixels(d0, bgr ? blue0 : red0, green0, bgr ? red0 : blue0);
        storePixels(d1, bgr ? blue1 : red1, green1, bgr ? red1 : blue1);
    };

    // Steps of 64 columns from column 2 that end by column W-3, then one last
    // step ending exactly there (it may overlap the previous one).
    int c0 = 2;
    for (; c0 + 64 <= width - 2; c0 += 64)
        step(c0);
    if (c0 < width - 2)
        step(width - 66);
}

} // namespace Orvikcamera::Demosaic

#pragma GCC pop_options
