// Baseline 128-bit forms. Every load and store is unaligned: the run's start
// is aligned first where it can be, but a 16-bit run at an odd address, or the
// second buffer of a pair, may stay misaligned.

#include "persample_kernels.h"

#include <emmintrin.h>

namespace orvikcam::sse2 {

namespace {

constexpr std::size_t kVectorBytes = 16;

// Samples before the first 16-byte boundary at or after p, at most n.
template <typename T>
std::size_t headSamples(const T *p, std::size_t n)
{
    const std::size_t distance = (kVectorBytes - (reinterpret_cast<std::uintptr_t>(p) & (kVectorBytes - 1)))
                                 & (kVectorBytes - 1);
    const std::size_t samples = distance / sizeof(T);
    return samples < n ? samples : n;
}

__m128i load(const void *p)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

void store(void *p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i *>(p), v);
}

// Single samples up to the first 16-byte boundary, whole vectors, single samples at the end.
template <typename T, typename Vector, typename Single>
void run(T *p, std::size_t n, Vector vector, Single single)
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

} // namespace

void invert8(std::uint8_t *p, std::size_t n)
{
    const __m128i ones = _mm_set1_epi8(-1);
    run(
        p, n, [&](std::size_t i) { store(p + i, _mm_xor_si128(load(p + i), ones)); },
        [&](std::size_t i) { p[i] = std::uint8_t(~p[i]); });
}

void complement16(std::uint16_t *p, std::size_t n, std::uint16_t maximum)
{
    const __m128i m = _mm_set1_epi16(short(maximum));
    run(
        p, n, [&](std::size_t i) { store(p + i, _mm_sub_epi16(m, load(p + i))); },
        [&](std::size_t i) { p[i] = std::uint16_t(maximum - p[i]); });
}

void subtractLevel8(std::uint8_t *p, std::size_t n, std::uint8_t level)
{
    const __m128i l = _mm_set1_epi8(char(level));
    run(
        p, n, [&](std::size_t i) { store(p + i, _mm_subs_epu8(load(p + i), l)); },
        [&](std::size_t i) { p[i] = p[i] > level ? std::uint8_t(p[i] - level) : 0; });
}

void subtractLevel16(std::uint16_t *p, std::size_t n, std::uint16_t level)
{
    const __m128i l = _mm_set1_epi16(short(level));
    run(
        p, n, [&](std::size_t i) { store(p + i, _mm_subs_epu16(load(p + i), l)); },
        [&](std::size_t i) { p[i] = p[i] > level ? std::uint16_t(p[i] - level) : 0; });
}

void subtractDark8(std::uint8_t *p, const std::uint8_t *dark, std::size_t n)
{
    run(
        p, n, [&](std::size_t i) { store(p + i, _mm_subs_epu8(load(p + i), load(dark + i))); },
        [&](std::size_t i) { p[i] = p[i] > dark[i] ? std::uint8_t(p[i] - dark[i]) : 0; });
}

void subtractDark16(std::uint16_t *p, const std::uint16_t *dark, std::size_t n)
{
    run(
        p, n, [&](std::size_t i) { store(p + i, _mm_subs_epu16(load(p + i), load(dark + i))); },
        [&](std::size_t i) { p[i] = p[i] > dark[i] ? std::uint16_t(p[i] - dark[i]) : 0; });
}

} // namespace orvikcam::sse2
