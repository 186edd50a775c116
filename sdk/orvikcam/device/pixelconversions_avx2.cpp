// The AVX2 form of the 4:2:2 loop of pixelconversions.cpp: eight groups at a
// time, the same steps in each 128-bit half. Entered only when the processor
// has AVX2 (simdpaths.h).
#pragma GCC target("avx2")

#include "pixelconversions_p.h"

#include <immintrin.h>

namespace orvikcam::avx2 {

namespace {

// Lane i holds group i, loaded little-endian, so pos 0 is the group's first byte in memory; the
// result is zero-extended to 32 bits.
__m256i byteAt(__m256i v, int pos)
{
    return _mm256_and_si256(_mm256_srli_epi32(v, 8 * pos), _mm256_set1_epi32(0xFF));
}

// trunc(value x factor) in single precision, as the tables hold it.
__m256i product(__m256i value, __m256 factor)
{
    // Conversion truncates toward zero, also for negative chroma: -1 x 1.596 gives -1, not -2.
    // Rounding here instead would make results differ from the tables by one.
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(value), factor));
}

void store8(std::uint8_t *to, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(to), v);
}

// The positions are byte offsets inside a four-byte group, so one loop serves both byte orders.
// The answer is the number of groups converted, a multiple of eight, from which the caller
// continues.
template <int PosA, int PosB, int PosY0, int PosY1>
std::int64_t yuv422(const std::uint8_t *in, std::uint8_t *out, std::int64_t groups)
{
    const __m256i c128 = _mm256_set1_epi32(128);
    const __m256i c16 = _mm256_set1_epi32(16);
    const __m256i zero = _mm256_setzero_si256();
    const __m256 k1164 = _mm256_set1_ps(1.164f);
    const __m256 k0391 = _mm256_set1_ps(0.391f);
    const __m256 k0813 = _mm256_set1_ps(0.813f);
    const __m256 k1596 = _mm256_set1_ps(1.596f);
    const __m256 k2018 = _mm256_set1_ps(2.018f);
    std::int64_t g = 0;
    // The strict comparison keeps at least one group back: with 16 groups one pass runs and 8 is
    // returned. The last store of a pass writes two bytes beyond its 48, and they land in the
    // output of that remaining group, which is written later.
    for (; g + 8 < groups; g += 8, in += 32, out += 48) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        const __m256i a = _mm256_sub_epi32(byteAt(v, PosA), c128);
        const __m256i b = _mm256_sub_epi32(byteAt(v, PosB), c128);
        const __m256i red = product(a, k1596);
        // The two chroma parts are truncated separately and then added; truncating their sum could
        // differ by one.
        const __m256i green = _mm256_add_epi32(product(a, k0813), product(b, k0391));
        const __m256i blue = product(b, k2018);
        const __m256i y0 = product(_mm256_sub_epi32(byteAt(v, PosY0), c16), k1164);
        const __m256i y1 = product(_mm256_sub_epi32(byteAt(v, PosY1), c16), k1164);
        // The signed pack to 16 bits followed by the unsigned pack to 8 bits does the clamping to
        // 0..255. Each half then holds four bytes each of pixel 0's bytes 0, 1 and 2, then pixel
        // 1's byte 0.
        const __m256i x = _mm256_packus_epi16(
            _mm256_packs_epi32(_mm256_add_epi32(y0, red), _mm256_sub_epi32(y0, green)),
            _mm256_packs_epi32(_mm256_add_epi32(y0, blue), _mm256_add_epi32(y1, red)));
        const __m256i y = _mm256_packus_epi16(
            _mm256_packs_epi32(_mm256_sub_epi32(y1, green), _mm256_add_epi32(y1, blue)), zero);
        // The unpacks turn these planes back into groups: words has the first four output bytes of
        // each group, tails the last two followed by two zeros.
        const __m256i rg = _mm256_unpacklo_epi8(x, _mm256_srli_si256(x, 4));
        const __m256i br = _mm256_unpacklo_epi8(_mm256_srli_si256(x, 8), _mm256_srli_si256(x, 12));
        const __m256i words = _mm256_unpacklo_epi16(rg, br);
        const __m256i tails = _mm256_unpacklo_epi16(_mm256_unpacklo_epi8(y, _mm256_srli_si256(y, 4)), zero);
        const __m256i lo = _mm256_unpacklo_epi32(words, tails); // groups 0, 1 | 4, 5
        const __m256i hi = _mm256_unpackhi_epi32(words, tails); // groups 2, 3 | 6, 7
        const __m128i lo0 = _mm256_castsi256_si128(lo), lo1 = _mm256_extracti128_si256(lo, 1);
        const __m128i hi0 = _mm256_castsi256_si128(hi), hi1 = _mm256_extracti128_si256(hi, 1);
        // Each store writes eight bytes of which six count. Going upward, the next store replaces
        // the two surplus zeros, so the order must stay.
        store8(out, lo0);
        store8(out + 6, _mm_srli_si128(lo0, 8));
        store8(out + 12, hi0);
        store8(out + 18, _mm_srli_si128(hi0, 8));
        store8(out + 24, lo1);
        store8(out + 30, _mm_srli_si128(lo1, 8));
        store8(out + 36, hi1);
        store8(out + 42, _mm_srli_si128(hi1, 8));
    }
    return g;
}

} // namespace

std::int64_t YuvToBgr24(const std::uint8_t *input, std::uint8_t *output, std::int64_t groups)
{
    return yuv422<0, 2, 1, 3>(input, output, groups);
}

std::int64_t YuvToBgr24Alt(const std::uint8_t *input, std::uint8_t *output, std::int64_t groups)
{
    return yuv422<1, 0, 3, 2>(input, output, groups);
}

} // namespace orvikcam::avx2
