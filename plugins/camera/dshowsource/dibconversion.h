#pragma once

// Sample layout of the DirectShow sample grabber: 24-bit B, G, R pixels, rows
// padded to a multiple of 4 bytes, bottom-up for a positive biHeight and
// top-down for a negative one.

#include <cstddef>
#include <cstdint>

namespace ORVIK {
namespace PLUGIN {

inline size_t dibStride(int width) { return (size_t(width) * 3 + 3) & ~size_t(3); }

// Writes width x |biHeight| pixels as top-down R, G, B rows without padding
// into rgb. False (nothing written) when the size is not positive or the
// sample is shorter than stride x |biHeight|.
bool dibToRgb(const uint8_t *sample, size_t sampleBytes, int width, int biHeight, uint8_t *rgb);

} // namespace PLUGIN
} // namespace ORVIK
