#pragma once

// Loop of the patterned-pixel-grouping demosaic, one instantiation per sample
// type; the output image holds the greens between its three passes.

#include <cstddef>
#include <cstdint>

namespace orvikcam::scalar {

// Hue transit: the colour between two sites of colours v1, v3 guided by the
// greens l1, l2, l3; the product is formed in 64 bits.
inline std::int32_t hueTransit(std::int32_t l1, std::int32_t l2, std::int32_t l3, std::int32_t v1, std::int32_t v3)
{
    if ((l1 < l2 && l2 < l3) || (l1 > l2 && l2 > l3))
        return v1 + std::int32_t(std::int64_t(v3 - v1) * (l2 - l1) / (l3 - l1));
    return (2 * l2 - l1 - l3) / 4 + ((v1 + v3) >> 1);
}

// 32-bit entries of one band's scratch for the lane forms of the interior.
inline std::size_t ppgScratchEntries(int width)
{
    return 23 * (std::size_t(width + 1) / 2 + 1);
}

// Border fill, then the interior (rows and columns 2 .. size - 3) when both
// sizes are at least 5. Callers check the arguments.
template <typename Sample>
void ppgDemosaic(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                 Sample *out, int bits, int P, bool topDown);

// The two halves of it for the output rows of raw rows rowBegin .. rowEnd - 1:
// ppgGreens (border fill, first pass) of every band must end before
// ppgColours (second and third passes) of any, which read the greens one row
// above and below.
template <typename Sample>
void ppgGreens(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out,
               int bits, int P, bool topDown, int rowBegin, int rowEnd);
template <typename Sample>
void ppgColours(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out,
                int bits, int P, bool topDown, int rowBegin, int rowEnd);

} // namespace orvikcam::scalar
