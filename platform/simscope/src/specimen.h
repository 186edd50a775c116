#pragma once

// The specimen: its transmission (1 clear, 0 opaque) made of seeded bands
// of detail, one band per scale, each without its mean, kept as a pyramid of tiles. Level L holds
// samples at spacing 2^L / 64 um; a tile of level L is its parent tile
// upsampled plus the bands first resolved at that level, so a coarser level
// is the finer one without its fine bands (a low-pass of it) and sampling
// between two levels blurs smoothly.

#include <cstddef>
#include <cstdint>

namespace Specimen {

// Transmission at x0 + c*step, y0 + r*step (c < width, r < height) into out
// (row-major), seen with a blur that widens the sample spacing to
// `effective` (>= step).
void sample(double x0, double y0, double step, int width, int height, double effective, float *out);

// Makes room in the cache for every tile such a frame needs.
void prepare(double x0, double y0, double step, int width, int height, double effective);

void clearCache();
uint64_t tilesMade();

} // namespace Specimen
