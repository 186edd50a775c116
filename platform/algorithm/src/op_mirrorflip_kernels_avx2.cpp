// Built with -mavx2; called only where the CPU has AVX2.

#include "op_mirrorflip_kernels.h"

#include <immintrin.h>

namespace ORVIK {
namespace ALGORITHM {

// As the SSSE3 kernel with 32-byte blocks: bytes reversed inside each lane,
// then the lanes exchanged. Blocks never overlap (64 or more bytes left).
void reverseBytesAvx2(unsigned char *data, size_t bytes)
{
    const __m256i reversed = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                              15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    unsigned char *left = data;
    unsigned char *right = data + bytes;
    while (size_t(right - left) >= 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(left));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(right - 32));
        const __m256i ra = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(a, reversed), 0x4E);
        const __m256i rb = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(b, reversed), 0x4E);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(left), rb);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(right - 32), ra);
        left += 32;
        right -= 32;
    }
    const __m128i reversed128 = _mm256_castsi256_si128(reversed);
    while (size_t(right - left) >= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(left));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(right - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(left), _mm_shuffle_epi8(b, reversed128));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(right - 16), _mm_shuffle_epi8(a, reversed128));
        left += 16;
        right -= 16;
    }
    reverseBytesScalar(left, size_t(right - left));
}

} // namespace ALGORITHM
} // namespace ORVIK
