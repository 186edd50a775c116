#pragma once

// Image functions of the SDK that need no camera: the clarity factor, the
// bilinear demosaic by FourCC and the one-shot white balance of a bitmap.

#include <cstddef>
#include <cstdint>

namespace orvikcam {

// Variance of the values of a region (8: the byte; 24, 32: 8-bit luma;
// 16: the sample; 30, 36, 42, 48, 64: luma of three 16-bit samples); -1 for
// a null image, a region below 2 x 2 or outside the image, or other bits.
double CalcClarityFactor(const void *image, int bits, std::uint32_t width, std::uint32_t height, std::uint32_t left,
                         std::uint32_t top, std::uint32_t regionWidth, std::uint32_t regionHeight);

// Bayer code of a demosaic FourCC: "RGGB" 1, "BGGR" 2, "GRBG" 3, else 0.
int bayerCodeOfFourCC(std::uint32_t fourCC);
// Bilinear demosaic, blue-green-red output, rows as given. 8-bit input to
// 24/32 bits; 9..16-bit input (16-bit samples) to 48/64, or to 24/32 through
// a 48-bit image shifted down by bits - 8. Anything else, or
// min(width, height) / 2 < 2, writes nothing.
void DeBayerBilinear(std::uint32_t fourCC, std::size_t width, std::size_t height, const void *input, void *output,
                     int bits, int outputBits);

// One-shot white balance of a bottom-up 24-bit (bits <= 8) or 48-bit image
// over the region [left, right) x [top, bottom) of picture rows from the
// top. 0: balanced; 1: nothing done (bad arguments, empty region, no
// usable gain, already grey).
int DllAwbOnceImpl(void *image, int width, int height, int left, int top, int right, int bottom, int bits);

} // namespace orvikcam
