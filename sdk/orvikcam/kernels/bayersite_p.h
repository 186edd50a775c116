#pragma once

// Site colours and output rows shared by the quality demosaic loops.

#include "samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orvikcam::scalar {

// Output component (0..2) of the colour sampled at raw row r, column c; a
// malformed table entry is limited to 2 so that no write leaves its pixel.
inline std::uint8_t siteComponent(const std::uint8_t table[16], std::uint8_t code, int column, int row)
{
    return std::min<std::uint8_t>(table[(code & 3) * 4 + (column & 1) * 2 + (row & 1)], 2);
}

// Output row of raw row r: r when top-down, else height - 1 - r.
template <typename Sample>
inline Sample *outputRowOf(Sample *out, std::size_t stride, int row, int height, bool topDown)
{
    return out + std::ptrdiff_t(topDown ? row : height - 1 - row) * std::ptrdiff_t(stride);
}

inline std::int32_t clampSample(std::int32_t v, std::int32_t M)
{
    return v < 0 ? 0 : (v > M ? M : v);
}

inline std::int32_t absDiff(std::int32_t a, std::int32_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace orvikcam::scalar

namespace orvikcam {

// The argument checks every demosaic entry makes before writing anything.
inline bool demosaicFrameUsable(const void *table, const void *raw, const void *out, int width, int height, int P)
{
    return table && raw && out && width > 0 && height > 0 && (P == 3 || P == 4);
}

} // namespace orvikcam
