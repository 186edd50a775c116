/*
 * Plain one-sample-at-a-time loops that define the results the vector forms must reproduce. They
 * check neither pointers nor ranges, leaving that to the callers, and a count of 0 does nothing.
 */
#include "persample_kernels.h"

namespace orvikcam::scalar {

void invert8(std::uint8_t *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        p[i] = std::uint8_t(~p[i]);
}

void complement16(std::uint16_t *p, std::size_t n, std::uint16_t maximum)
{
    for (std::size_t i = 0; i < n; ++i)
        p[i] = std::uint16_t(maximum - p[i]);
}

void subtractLevel8(std::uint8_t *p, std::size_t n, std::uint8_t level)
{
    // Comparing first makes the result stop at 0 instead of wrapping: 10 with level 12 gives 0.
    for (std::size_t i = 0; i < n; ++i)
        p[i] = p[i] > level ? std::uint8_t(p[i] - level) : 0;
}

void subtractLevel16(std::uint16_t *p, std::size_t n, std::uint16_t level)
{
    for (std::size_t i = 0; i < n; ++i)
        p[i] = p[i] > level ? std::uint16_t(p[i] - level) : 0;
}

void subtractDark8(std::uint8_t *p, const std::uint8_t *dark, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        p[i] = p[i] > dark[i] ? std::uint8_t(p[i] - dark[i]) : 0;
}

void subtractDark16(std::uint16_t *p, const std::uint16_t *dark, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        p[i] = p[i] > dark[i] ? std::uint16_t(p[i] - dark[i]) : 0;
}

void flatField8(std::uint8_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Gains carry 12 fractional bits, so 4096 leaves a sample unchanged. For 200 and 6144
        // (1.5), 1228800 >> 12 is 300, which a cap of 255 limits.
        const std::uint32_t v = (std::uint32_t(p[i]) * gains[i]) >> 12;
        p[i] = std::uint8_t(v > cap ? cap : v);
    }
}

void flatField16(std::uint16_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = (std::uint32_t(p[i]) * gains[i]) >> 12;
        p[i] = std::uint16_t(v > cap ? cap : v);
    }
}

void convert16To8(const std::uint16_t *src, std::uint8_t *dst, std::size_t n, int shift)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = std::uint8_t(src[i] >> shift);
}

} // namespace orvikcam::scalar
