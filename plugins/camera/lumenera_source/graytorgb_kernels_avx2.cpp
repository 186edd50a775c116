// Built with -mavx2; called only where the CPU has AVX2.

#include "graytorgb_kernels.h"

#include <immintrin.h>

namespace ORVIK {
namespace PLUGIN {

// 32 pixels per step into 96 bytes. The byte shuffle stays inside a 128-bit
// lane, so each lane is given the 16 pixels its 16 output bytes come from:
// output lanes 0-1 from pixels 0-15, lane 2 from 0-15, lane 3 from 16-31,
// lanes 4-5 from 16-31.
void grayToRgbAvx2(const uint8_t *gray, size_t pixels, uint8_t *rgb)
{
    const __m256i m01 = _mm256_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,
                                         5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m256i m20 = _mm256_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15,
                                         0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i m12 = _mm256_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10,
                                         10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    size_t i = 0;
    for (; i + 32 <= pixels; i += 32, rgb += 96) {
        const __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(gray + i));
        const __m256i low = _mm256_permute2x128_si256(both, both, 0x00);
        const __m256i high = _mm256_permute2x128_si256(both, both, 0x11);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(rgb), _mm256_shuffle_epi8(low, m01));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(rgb + 32), _mm256_shuffle_epi8(both, m20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(rgb + 64), _mm256_shuffle_epi8(high, m12));
    }
    grayToRgbScalar(gray + i, pixels - i, rgb);
}

} // namespace PLUGIN
} // namespace ORVIK
