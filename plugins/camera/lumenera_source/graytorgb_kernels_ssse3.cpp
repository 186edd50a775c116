// Built with -mssse3; called only where the CPU has SSSE3.

#include "graytorgb_kernels.h"

#include <tmmintrin.h>

namespace ORVIK {
namespace PLUGIN {

// 16 pixels per step: one load, three byte shuffles, 48 bytes stored.
void grayToRgbSsse3(const uint8_t *gray, size_t pixels, uint8_t *rgb)
{
    const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16, rgb += 48) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(gray + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(rgb), _mm_shuffle_epi8(g, m0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(rgb + 16), _mm_shuffle_epi8(g, m1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(rgb + 32), _mm_shuffle_epi8(g, m2));
    }
    grayToRgbScalar(gray + i, pixels - i, rgb);
}

} // namespace PLUGIN
} // namespace ORVIK
