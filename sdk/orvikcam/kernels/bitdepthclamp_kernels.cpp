/*
 * Limits 16-bit components in place, in two layers. clampImage16 turns the image into runs of
 * components and hands each to the run loop it was given. The vector loops clamp single components
 * up to an alignment boundary, then whole aligned blocks, then the remainder, with
 * scalar::clampRun16 doing both ends and the whole run on other processors.
 */
#include "bitdepthclamp_kernels.h"

#include "samples.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvikcam {

void clampImage16(ClampRun16 run, std::uint16_t *image, int width, int height, int P, int bits)
{
    if (!image || width <= 0 || height <= 0 || P <= 0)
        return;
    const std::uint16_t M = std::uint16_t(maxSample<std::uint16_t>(bits));
    const std::size_t L = std::size_t(width) * std::size_t(P);
    const std::size_t stride = rowStride<std::uint16_t>(std::size_t(width), std::size_t(P));
    // Without filler the rows touch, so one run covers the image and the vector loop has a single
    // head and tail instead of one pair per row.
    if (L == stride) {
        run(image, stride * std::size_t(height), M);
        return;
    }
    for (int r = 0; r < height; ++r)
        run(image + std::size_t(r) * stride, L, M);
}

namespace scalar {

void clampRun16(std::uint16_t *run, std::size_t count, std::uint16_t M)
{
    for (std::size_t i = 0; i < count; ++i)
        run[i] = run[i] > M ? M : run[i];
}

} // namespace scalar

namespace {

// Components before the first `alignment` boundary; all of them when the
// run is not even word-aligned, so that no block straddles it.
std::size_t headCount(const std::uint16_t *run, std::size_t count, std::size_t alignment)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(run);
    if (address & 1)
        return count;
    // An address 6 bytes past a 16-byte boundary gives 16 - 6 = 10 bytes, so 5 components; the
    // outer mask turns a full 16 into 0 for an address already aligned.
    const std::size_t head = ((alignment - (address & (alignment - 1))) & (alignment - 1)) / 2;
    return head < count ? head : count;
}

} // namespace

namespace sse2 {

void clampRun16(std::uint16_t *run, std::size_t count, std::uint16_t M)
{
#if defined(__x86_64__)
    const std::size_t head = headCount(run, count, 16);
    scalar::clampRun16(run, head, M);
    std::size_t i = head;
    const __m128i limit = _mm_set1_epi16(static_cast<short>(M));
    for (; i + 8 <= count; i += 8) {
        __m128i *p = reinterpret_cast<__m128i *>(run + i);
        // The aligned load and store fault on any other address, which is why the head must be
        // done first.
        const __m128i x = _mm_load_si128(p);
        // SSE2 has no unsigned 16-bit minimum. With M = 4095, x = 5000 gives 5000 - 905 = 4095,
        // and x = 100 gives 100 - 0.
        _mm_store_si128(p, _mm_sub_epi16(x, _mm_subs_epu16(x, limit)));
    }
    scalar::clampRun16(run + i, count - i, M);
#else
    scalar::clampRun16(run, count, M);
#endif
}

} // namespace sse2

namespace avx2 {

#if defined(__x86_64__)
// Enables AVX2 for this function alone, so the rest of the file still runs on processors without
// it.
__attribute__((target("avx2")))
#endif
void clampRun16(std::uint16_t *run, std::size_t count, std::uint16_t M)
{
#if defined(__x86_64__)
    const std::size_t head = headCount(run, count, 32);
    scalar::clampRun16(run, head, M);
    std::size_t i = head;
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(M));
    for (; i + 16 <= count; i += 16) {
        __m256i *p = reinterpret_cast<__m256i *>(run + i);
        _mm256_store_si256(p, _mm256_min_epu16(_mm256_load_si256(p), limit));
    }
    scalar::clampRun16(run + i, count - i, M);
#else
    scalar::clampRun16(run, count, M);
#endif
}

} // namespace avx2

} // namespace orvikcam
