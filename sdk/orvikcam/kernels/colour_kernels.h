#pragma once

// Loops of the colour kernels, one instantiation per sample type and output
// order (Bgr: red is component 2). The scalar forms are the reference.

#include <cstdint>

namespace orvikcam::scalar {

template <typename Sample, bool Bgr>
void colorToGrayLut(bool gray, bool lut, int width, int height, Sample *image, const double *wr, const double *wg,
                    const double *wb, const Sample *tone, int bits, int P);

template <typename Sample, bool Bgr>
void grayHueSatLut(int hue, int saturation, int width, int height, Sample *image, const double *wr,
                   const double *wg, const double *wb, const double hueSat[9], const Sample *tone, int bits, int P);

// tone may be null: the matrix alone.
template <typename Sample, bool Bgr, typename Product>
void colorMatrix(const Sample *tone, const Product *const T[9], int width, int height, Sample *image, int bits,
                 int P);

} // namespace orvikcam::scalar
