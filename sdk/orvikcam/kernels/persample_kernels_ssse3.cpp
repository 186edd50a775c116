// 128-bit reduction of 16-bit samples to bytes, compiled for SSSE3 (byte shuffle).

#include "persample_kernels.h"

#include <tmmintrin.h>

#pragma GCC push_options
#pragma GCC target("ssse3")

namespace orvikcam::ssse3 {

void convert16To8(const std::uint16_t *src, std::uint8_t *dst, std::size_t n, int shift)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i lowBytes = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    std::size_t i = 0;
    // Eight samples a step; in place the eight bytes written lie before the 16 just read.
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)), count);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + i), _mm_shuffle_epi8(v, lowBytes));
    }
    for (; i < n; ++i)
        dst[i] = std::uint8_t(src[i] >> shift);
}

} // namespace orvikcam::ssse3

#pragma GCC pop_options
