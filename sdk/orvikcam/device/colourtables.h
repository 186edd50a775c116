#pragma once

// Integer lookup tables of the per-pixel colour arithmetic, constant data of
// the library (complete before any code of it runs).
//
// YuvToRgbTables: BT.601 studio-range products, formed in single precision
// and truncated toward zero: luma[i] = 1.164 x (i - 16), the chroma tables
// factor x (i - 128). Red = luma + c1596, blue = luma + c2018, green =
// luma - c0391 - c0813, each clamped to 0..255 by the consumer.
//
// LumaTables: trunc(factor x i) in double precision; the luma of a
// blue-green-red pixel is b0114[b] + g0587[g] + r0299[r] (white gives 254).

#include <cstdint>

namespace orvikcam {

struct YuvToRgbTables {
    std::int32_t luma[256];
    std::int32_t c0391[256];
    std::int32_t c0813[256];
    std::int32_t c1596[256];
    std::int32_t c2018[256];
};

struct LumaTables {
    std::uint8_t r0299[256];
    std::uint8_t g0587[256];
    std::uint8_t b0114[256];
};

extern const YuvToRgbTables kYuvToRgbTables;
extern const LumaTables kLumaTables;

} // namespace orvikcam
