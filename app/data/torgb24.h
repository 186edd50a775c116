#pragma once

// Pixel runs of a frame's raw buffer to RGB24 triples, on the fastest form the
// processor offers (chosen once, on first use). Each gives the bytes of its
// torgb24::scalar form (torgb24_kernels.h); dst holds pixels * 3 bytes, src
// pixels times the source type's bytes per pixel, and they do not overlap.

#include <cstddef>

namespace ORVIK {
namespace GENERAL {
namespace torgb24 {

void gray8ToRgb24(unsigned char *dst, const unsigned char *src, std::size_t pixels);
void gray16ToRgb24(unsigned char *dst, const unsigned char *src, std::size_t pixels);
void rgba32ToRgb24(unsigned char *dst, const unsigned char *src, std::size_t pixels);

// "ssse3" or "scalar": the form the conversions above take.
const char *chosenForm();

} // namespace torgb24
} // namespace GENERAL
} // namespace ORVIK
