#pragma once

// Host demosaic of the camera's 8-bit split-row mosaic into packed 24-bit
// colour. Row r holds its even columns first, then its odd ones; the mosaic is
// G B / R G. Interpolated values are rounding-up pair averages, four samples as
// two pairs; a neighbour outside the frame is dropped. Both paths give the same
// bytes. Even sizes from 4 are converted (the vector path needs a width of at
// least 68 and a processor with AVX2, else the scalar path runs); any other
// size writes nothing.

#include <cstdint>

namespace Orvikcamera {

// order 0: red, green, blue; anything else blue, green, red. Returns 0.
int BayerToRgb24(const uint8_t *raw, uint8_t *out, uint32_t width, uint32_t height, uint8_t vector,
                 int32_t order);
// As BayerToRgb24, rows written bottom up.
int BayerToRgb24Flipped(const uint8_t *raw, uint8_t *out, uint32_t width, uint32_t height, uint8_t vector,
                        int32_t order);

namespace Demosaic {

// Columns 2 .. W-3 of the interior row pair r, r+1 (r even, 2 <= r < H-2),
// written to the two output rows.
void interiorScalar(const uint8_t *raw, int width, int r, uint8_t *row0, uint8_t *row1, bool bgr);
void interiorAvx2(const uint8_t *raw, int width, int r, uint8_t *row0, uint8_t *row1, bool bgr);

} // namespace Demosaic

} // namespace Orvikcamera
