#pragma once

// Loops of the mirror and rotation kernels, one instantiation per sample
// type. Images are W x H pixels of P (1, 3 or 4) components, padded rows.

#include <cstdint>

namespace orvikcam::scalar {

template <typename Sample>
void flipColumns(int W, int H, Sample *image, int P);

template <typename Sample>
void flipRows(int W, int H, Sample *image, int P);

// threeQuarters false: (r, c) goes to (W - 1 - c, r); true: to (c, H - 1 - r).
template <typename Sample>
void rotateQuarter(Sample *image, Sample *buffer, int W, int H, int P, bool threeQuarters);

template <typename Sample>
void rotateHalf(Sample *image, int W, int H, int P);

} // namespace orvikcam::scalar
