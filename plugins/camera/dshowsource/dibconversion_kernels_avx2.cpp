// Built with -mavx2; called only where the CPU has AVX2.

#include "dibconversion_kernels.h"

#include <immintrin.h>

namespace ORVIK {
namespace PLUGIN {

// Ten pixels (30 bytes) per step: two 15-byte groups, one per 128-bit lane,
// as the byte shuffle stays inside a lane. The last byte of each 16-byte store
// is rewritten by the following store or by the scalar tail; no access passes
// the row's pixels.
void swapRowAvx2(const uint8_t *in, uint8_t *out, size_t pixels)
{
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15,
                                           2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const size_t bytes = pixels * 3;
    size_t x = 0;
    for (; x + 61 <= bytes; x += 60) {
        const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(in + x + 15),
                                              reinterpret_cast<const __m128i *>(in + x));
        const __m256i b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(in + x + 45),
                                              reinterpret_cast<const __m128i *>(in + x + 30));
        const __m256i sa = _mm256_shuffle_epi8(a, order);
        const __m256i sb = _mm256_shuffle_epi8(b, order);
        _mm256_storeu2_m128i(reinterpret_cast<__m128i *>(out + x + 15),
                             reinterpret_cast<__m128i *>(out + x), sa);
        _mm256_storeu2_m128i(reinterpret_cast<__m128i *>(out + x + 45),
                             reinterpret_cast<__m128i *>(out + x + 30), sb);
    }
    const __m128i order128 = _mm256_castsi256_si128(order);
    for (; x + 16 <= bytes; x += 15) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_shuffle_epi8(a, order128));
    }
    swapRowScalar(in + x, out + x, pixels - x / 3);
}

} // namespace PLUGIN
} // namespace ORVIK
