// 256-bit sums: thirty-two 8-bit or sixteen 16-bit samples a step. Everything
// below the target pragma has internal linkage or is one of this namespace's
// entries.

#include "aesums_kernels.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace orvikcam::avx2 {

namespace {

std::uint64_t lanes64(__m256i v)
{
    alignas(32) std::uint64_t q[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(q), v);
    return q[0] + q[1] + q[2] + q[3];
}

// A step adds at most 2 x 65535 = 131070 to a 32-bit lane, so 32768 steps reach at most
// 4294901760, just below the 4294967295 a lane can hold.
constexpr std::size_t kFlushSteps = 32768;

} // namespace

std::uint64_t sumSamples8(const std::uint8_t *p, std::size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    std::size_t i = 0;
    // Against zero the absolute differences are the samples themselves. Each 64-bit lane gains the
    // sum of eight bytes, at most 2040 a step, so no flush is needed here.
    for (; i + 32 <= n; i += 32)
        acc = _mm256_add_epi64(acc,
                               _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i)), zero));
    std::uint64_t sum = lanes64(acc);
    for (; i < n; ++i)
        sum += p[i];
    return sum;
}

std::uint64_t sumSamples16(const std::uint16_t *p, std::size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc64 = zero;
    std::size_t i = 0;
    while (i + 16 <= n) {
        __m256i acc32 = zero;
        for (std::size_t steps = 0; steps < kFlushSteps && i + 16 <= n; ++steps, i += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
            acc32 = _mm256_add_epi32(acc32,
                                     _mm256_add_epi32(_mm256_unpacklo_epi16(v, zero), _mm256_unpackhi_epi16(v, zero)));
        }
        // Unpacking with zero widens the 32-bit lanes to 64 bits as unsigned values. It also
        // reorders them, which makes no difference to a sum.
        acc64 = _mm256_add_epi64(
            acc64, _mm256_add_epi64(_mm256_unpacklo_epi32(acc32, zero), _mm256_unpackhi_epi32(acc32, zero)));
    }
    std::uint64_t sum = lanes64(acc64);
    for (; i < n; ++i)
        sum += p[i];
    return sum;
}

} // namespace orvikcam::avx2

#pragma GCC pop_options
