/*
 * Computes four independent 32-bit hashes, each in one pass over the bytes. With n at 0 the loop
 * is skipped and the starting value is returned.
 */
#include "hashes.h"

#include "qlinkconstants.h"

namespace qlink {

namespace {

inline std::uint32_t widened(const unsigned char *p, std::size_t i)
{
    // Sign extension matters from 0x80 up: 0xFF becomes 0xFFFFFFFF, not 255.
    return std::uint32_t(std::int32_t(static_cast<signed char>(p[i])));
}

} // namespace

std::uint32_t dxHash(const void *bytes, std::size_t n)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    std::uint32_t a = kDxSeedA;
    std::uint32_t b = kDxSeedB;
    for (std::size_t i = 0; i < n; ++i) {
        // a and b hold the two previous results, so each step depends on both.
        std::uint32_t x = ((widened(p, i) * kDxMultiplier) ^ b) + a;
        if (x & 0x80000000u)
            x -= kDxReduction;
        a = b;
        b = x;
    }
    return b;
}

std::uint32_t jsHash(const void *bytes, std::size_t n)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    std::uint32_t h = kJsSeed;
    for (std::size_t i = 0; i < n; ++i)
        h ^= (h << 5) + (h >> 2) + widened(p, i);
    return h;
}

std::uint32_t rsHash(const void *bytes, std::size_t n)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    std::uint32_t h = 0;
    std::uint32_t a = 63689;
    for (std::size_t i = 0; i < n; ++i) {
        h = h * a + widened(p, i);
        // The multiplier changes with position: two bytes give c0 * (63689 * 378551) + c1,
        // wrapped.
        a *= 378551u;
    }
    return h;
}

std::uint32_t apHash(const void *bytes, std::size_t n)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    std::uint32_t h = 0xAAAAAAAAu;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = widened(p, i);
        // Even and odd positions mix differently, counting from 0.
        if ((i & 1) == 0)
            h ^= (h << 7) ^ (c * (h >> 3));
        else
            h ^= ~((h << 11) + (c ^ (h >> 5)));
    }
    return h;
}

} // namespace qlink
