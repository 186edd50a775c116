// Built with -mssse3; called only where the CPU has SSSE3.

#include "dibconversion_kernels.h"

#include <tmmintrin.h>

namespace ORVIK {
namespace PLUGIN {

// Five pixels (15 bytes) per step through a 16-byte load and store; the 16th
// byte stored is rewritten by the next step or by the scalar tail, and no
// access passes the row's pixels.
void swapRowSsse3(const uint8_t *in, uint8_t *out, size_t pixels)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const size_t bytes = pixels * 3;
    size_t x = 0;
    for (; x + 31 <= bytes; x += 30) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x + 15));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_shuffle_epi8(a, order));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x + 15), _mm_shuffle_epi8(b, order));
    }
    for (; x + 16 <= bytes; x += 15) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_shuffle_epi8(a, order));
    }
    swapRowScalar(in + x, out + x, pixels - x / 3);
}

} // namespace PLUGIN
} // namespace ORVIK
