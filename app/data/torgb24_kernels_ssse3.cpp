// 128-bit RGB24 conversions, compiled for SSSE3 (byte shuffle); sixteen
// pixels a step, the remainder by the scalar form.

#include "torgb24_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <tmmintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

namespace ORVIK {
namespace GENERAL {
namespace torgb24 {
namespace ssse3 {

namespace {

__m128i load(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

void store(unsigned char *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// Sixteen gray bytes to 48 bytes of triples.
void expand16(unsigned char *dst, __m128i gray)
{
    const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i third = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    store(dst, _mm_shuffle_epi8(gray, first));
    store(dst + 16, _mm_shuffle_epi8(gray, second));
    store(dst + 32, _mm_shuffle_epi8(gray, third));
}

} // namespace

void gray8(unsigned char *dst, const unsigned char *src, std::size_t pixels)
{
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16)
        expand16(dst + i * 3, load(src + i));
    scalar::gray8(dst + i * 3, src + i, pixels - i);
}

// (v * 255) >> 16 is the scalar form's value: v * 255 stays below 2^24, so the
// single-precision product is exact and truncation drops the same fraction.
void gray16(unsigned char *dst, const unsigned char *src, std::size_t pixels)
{
    const __m128i scale = _mm_set1_epi16(255);
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m128i low = _mm_mulhi_epu16(load(src + i * 2), scale);
        const __m128i high = _mm_mulhi_epu16(load(src + i * 2 + 16), scale);
        expand16(dst + i * 3, _mm_packus_epi16(low, high)); // values <= 254
    }
    scalar::gray16(dst + i * 3, src + i * 2, pixels - i);
}

void rgba32(unsigned char *dst, const unsigned char *src, std::size_t pixels)
{
    // Four pixels' R, G, B to the low twelve bytes, zeros above.
    const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const unsigned char *s = src + i * 4;
        const __m128i a = _mm_shuffle_epi8(load(s), drop);
        const __m128i b = _mm_shuffle_epi8(load(s + 16), drop);
        const __m128i c = _mm_shuffle_epi8(load(s + 32), drop);
        const __m128i d = _mm_shuffle_epi8(load(s + 48), drop);
        unsigned char *o = dst + i * 3;
        store(o, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        store(o + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        store(o + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    scalar::rgba32(dst + i * 3, src + i * 4, pixels - i);
}

} // namespace ssse3
} // namespace torgb24
} // namespace GENERAL
} // namespace ORVIK

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
