// 128-bit flat-field gains, compiled for SSSE3 and SSE4.1 (32-bit lane
// products, signed 32-bit minimum, packing with unsigned saturation).

#include "persample_kernels.h"

#include <smmintrin.h>

#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1")

namespace orvikcam::sse41 {

namespace {

// min((x * g mod 2^32) >> 12, cap) on four 32-bit lanes; cap < 2^31.
__m128i gain4(__m128i x, const std::uint32_t *gains, __m128i cap)
{
    // Gains carry 12 fraction bits, so 4096 means 1.0. Only the low 32 bits of each product are
    // kept, which matches the unsigned arithmetic of the single-sample loops.
    const __m128i p = _mm_mullo_epi32(x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(gains)));
    // The logical shift leaves at most 2^20 - 1, so the signed minimum orders the lanes correctly.
    // A sample of 200 with gain 6144 gives 1228800 >> 12 = 300, which a cap of 255 reduces to 255.
    return _mm_min_epi32(_mm_srli_epi32(p, 12), cap);
}

} // namespace

void flatField8(std::uint8_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap)
{
    const __m128i c = _mm_set1_epi32(int(cap));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i q0 = gain4(_mm_cvtepu8_epi32(bytes), gains + i, c);
        const __m128i q1 = gain4(_mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4)), gains + i + 4, c);
        const __m128i q2 = gain4(_mm_cvtepu8_epi32(_mm_srli_si128(bytes, 8)), gains + i + 8, c);
        const __m128i q3 = gain4(_mm_cvtepu8_epi32(_mm_srli_si128(bytes, 12)), gains + i + 12, c);
        // Packing goes from 32 to 16 to 8 bits, and at this width sample order survives without a
        // permute. The cap must be at most 255 for the vector and single-sample results to agree.
        const __m128i out = _mm_packus_epi16(_mm_packus_epi32(q0, q1), _mm_packus_epi32(q2, q3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), out);
    }
    for (; i < n; ++i) {
        const std::uint32_t v = (std::uint32_t(p[i]) * gains[i]) >> 12;
        p[i] = std::uint8_t(v > cap ? cap : v);
    }
}

void flatField16(std::uint16_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap)
{
    const __m128i c = _mm_set1_epi32(int(cap));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i lo = gain4(_mm_cvtepu16_epi32(words), gains + i, c);
        const __m128i hi = gain4(_mm_cvtepu16_epi32(_mm_srli_si128(words, 8)), gains + i + 4, c);
        // Unsigned saturation keeps values from 32768 to 65535, which a signed pack would clip to
        // 32767.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), _mm_packus_epi32(lo, hi));
    }
    for (; i < n; ++i) {
        const std::uint32_t v = (std::uint32_t(p[i]) * gains[i]) >> 12;
        p[i] = std::uint16_t(v > cap ? cap : v);
    }
}

} // namespace orvikcam::sse41

#pragma GCC pop_options
