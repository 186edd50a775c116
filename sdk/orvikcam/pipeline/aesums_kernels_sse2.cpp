// Baseline 128-bit sums: sixteen 8-bit or eight 16-bit samples a step,
// unaligned loads, the tail one sample at a time.

#include "aesums_kernels.h"

#include <emmintrin.h>

namespace orvikcam::sse2 {

namespace {

std::uint64_t lanes64(__m128i v)
{
    alignas(16) std::uint64_t q[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(q), v);
    return q[0] + q[1];
}

// 32-bit lanes of a 16-bit sum take at most 2 x 65535 a step; flushed to 64
// bits well before they could wrap.
constexpr std::size_t kFlushSteps = 32768;

} // namespace

std::uint64_t sumSamples8(const std::uint8_t *p, std::size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), zero));
    std::uint64_t sum = lanes64(acc);
    for (; i < n; ++i)
        sum += p[i];
    return sum;
}

std::uint64_t sumSamples16(const std::uint16_t *p, std::size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i acc64 = zero;
    std::size_t i = 0;
    while (i + 8 <= n) {
        __m128i acc32 = zero;
        for (std::size_t steps = 0; steps < kFlushSteps && i + 8 <= n; ++steps, i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            acc32 = _mm_add_epi32(acc32, _mm_add_epi32(_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)));
        }
        acc64 = _mm_add_epi64(acc64, _mm_add_epi64(_mm_unpacklo_epi32(acc32, zero), _mm_unpackhi_epi32(acc32, zero)));
    }
    std::uint64_t sum = lanes64(acc64);
    for (; i < n; ++i)
        sum += p[i];
    return sum;
}

} // namespace orvikcam::sse2
