#pragma once

// Widening of 8-bit gray pixels to R, G, B triples of the same value.

#include <cstddef>
#include <cstdint>

namespace ORVIK {
namespace PLUGIN {

// Writes pixels x 3 bytes to rgb; gray and rgb do not overlap.
void grayToRgb(const uint8_t *gray, size_t pixels, uint8_t *rgb);

} // namespace PLUGIN
} // namespace ORVIK
