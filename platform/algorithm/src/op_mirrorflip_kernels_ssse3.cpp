// Built with -mssse3; called only where the CPU has SSSE3.

#include "op_mirrorflip_kernels.h"

#include <tmmintrin.h>

namespace ORVIK {
namespace ALGORITHM {

// Swaps reversed 16-byte blocks from both ends while 32 or more bytes are left
// between them, so the two blocks never overlap; the middle goes to the
// scalar kernel.
void reverseBytesSsse3(unsigned char *data, size_t bytes)
{
    const __m128i reversed = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    unsigned char *left = data;
    unsigned char *right = data + bytes;
    while (size_t(right - left) >= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(left));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(right - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(left), _mm_shuffle_epi8(b, reversed));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(right - 16), _mm_shuffle_epi8(a, reversed));
        left += 16;
        right -= 16;
    }
    reverseBytesScalar(left, size_t(right - left));
}

} // namespace ALGORITHM
} // namespace ORVIK
