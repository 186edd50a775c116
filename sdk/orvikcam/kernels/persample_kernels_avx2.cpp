// 256-bit forms. Everything below the target pragma is compiled for AVX2 and
// has internal linkage or is one of this namespace's entries, so no shared
// inline code is emitted with AVX2 instructions. Loads and stores are
// unaligned (see the 128-bit file).

#include "persample_kernels.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace orvikcam::avx2 {

namespace {

constexpr std::size_t kVectorBytes = 32;

template <typename T>
std::size_t headSamples(const T *p, std::size_t n)
{
    const std::size_t distance = (kVectorBytes - (reinterpret_cast<std::uintptr_t>(p) & (kVectorBytes - 1)))
                                 & (kVectorBytes - 1);
    const std::size_t samples = distance / sizeof(T);
    return samples < n ? samples : n;
}

__m256i load(const void *p)
{
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}

void store(void *p, __m256i v)
{
    _mm256_storeu_si256(static_cast<__m256i *>(p), v);
}

// Single samples up to the first 32-byte boundary, whole vectors, single samples at the end.
template <typename T, typename Vector, typename Single>
void alignedRun(T *p, std::size_t n, Vector vector, Single single)
{
    constexpr std::size_t lanes = kVectorBytes / sizeof(T);
    std::size_t i = 0;
    for (const std::size_t head = headSamples(p, n); i < head; ++i)
        single(i);
    for (; i + lanes <= n; i += lanes)
        vector(i);
    for (; i < n; ++i)
        single(i);
}

// Whole vectors from the start, single samples at the end; never a vector
// that reaches back over samples already done.
template <typename Vector, typename Single>
void forwardRun(std::size_t n, std::size_t lanes, Vector vector, Single single)
{
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        vector(i);
    for (; i < n; ++i)
        single(i);
}

// min((x * g mod 2^32) >> 12, cap) on eight 32-bit lanes; cap < 2^31.
__m256i gain8(__m256i x, const std::uint32_t *gains, __m256i cap)
{
    const __m256i p = _mm256_mullo_epi32(x, load(gains));
    return _mm256_min_epi32(_mm256_srli_epi32(p, 12), cap);
}

} // namespace

void invert8(std::uint8_t *p, std::size_t n)
{
    const __m256i ones = _mm256_set1_epi8(-1);
    alignedRun(
        p, n, [&](std::size_t i) { store(p + i, _mm256_xor_si256(load(p + i), ones)); },
        [&](std::size_t i) { p[i] = std::uint8_t(~p[i]); });
}

void complement16(std::uint16_t *p, std::size_t n, std::uint16_t maximum)
{
    const __m256i m = _mm256_set1_epi16(short(maximum));
    alignedRun(
        p, n, [&](std::size_t i) { store(p + i, _mm256_sub_epi16(m, load(p + i))); },
        [&](std::size_t i) { p[i] = std::uint16_t(maximum - p[i]); });
}

void subtractLevel8(std::uint8_t *p, std::size_t n, std::uint8_t level)
{
    const __m256i l = _mm256_set1_epi8(char(level));
    alignedRun(
        p, n, [&](std::size_t i) { store(p + i, _mm256_subs_epu8(load(p + i), l)); },
        [&](std::size_t i) { p[i] = p[i] > level ? std::uint8_t(p[i] - level) : 0; });
}

void subtractLevel16(std::uint16_t *p, std::size_t n, std::uint16_t level)
{
    const __m256i l = _mm256_set1_epi16(short(level));
    alignedRun(
        p, n, [&](std::size_t i) { store(p + i, _mm256_subs_epu16(load(p + i), l)); },
        [&](std::size_t i) { p[i] = p[i] > level ? std::uint16_t(p[i] - level) : 0; });
}

void subtractDark8(std::uint8_t *p, const std::uint8_t *dark, std::size_t n)
{
    alignedRun(
        p, n, [&](std::size_t i) { store(p + i, _mm256_subs_epu8(load(p + i), load(dark + i))); },
        [&](std::size_t i) { p[i] = p[i] > dark[i] ? std::uint8_t(p[i] - dark[i]) : 0; });
}

void subtractDark16(std::uint16_t *p, const std::uint16_t *dark, std::size_t n)
{
    alignedRun(
        p, n, [&](std::size_t i) { store(p + i, _mm256_subs_epu16(load(p + i), load(dark + i))); },
        [&](std::size_t i) { p[i] = p[i] > dark[i] ? std::uint16_t(p[i] - dark[i]) : 0; });
}

void flatField8(std::uint8_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap)
{
    const __m256i c = _mm256_set1_epi32(int(cap));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    forwardRun(
        n, 32,
        [&](std::size_t i) {
            __m256i q[4];
            for (int g = 0; g < 4; ++g) {
                const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + i + 8 * g));
                q[g] = gain8(_mm256_cvtepu8_epi32(bytes), gains + i + 8 * g, c);
            }
            // Lane-wise packs leave the four groups' 4-byte quarters interleaved; the permute restores the order.
            const __m256i words = _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3]));
            store(p + i, _mm256_permutevar8x32_epi32(words, order));
        },
        [&](std::size_t i) {
            const std::uint32_t v = (std::uint32_t(p[i]) * gains[i]) >> 12;
            p[i] = std::uint8_t(v > cap ? cap : v);
        });
}

void flatField16(std::uint16_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap)
{
    const __m256i c = _mm256_set1_epi32(int(cap));
    forwardRun(
        n, 16,
        [&](std::size_t i) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 8));
            const __m256i a = gain8(_mm256_cvtepu16_epi32(lo), gains + i, c);
            const __m256i b = gain8(_mm256_cvtepu16_epi32(hi), gains + i + 8, c);
            store(p + i, _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
        },
        [&](std::size_t i) {
            const std::uint32_t v = (std::uint32_t(p[i]) * gains[i]) >> 12;
            p[i] = std::uint16_t(v > cap ? cap : v);
        });
}

void convert16To8(const std::uint16_t *src, std::uint8_t *dst, std::size_t n, int shift)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i low = _mm256_set1_epi16(0xFF);
    // In place, the 32 destination bytes of a step lie at or before the 64
    // source bytes it has just read, and never reach later source samples.
    forwardRun(
        n, 32,
        [&](std::size_t i) {
            const __m256i a = _mm256_and_si256(_mm256_srl_epi16(load(src + i), count), low);
            const __m256i b = _mm256_and_si256(_mm256_srl_epi16(load(src + i + 16), count), low);
            store(dst + i, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
        },
        [&](std::size_t i) { dst[i] = std::uint8_t(src[i] >> shift); });
}

} // namespace orvikcam::avx2

#pragma GCC pop_options
