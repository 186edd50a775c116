#pragma once

// Loops of the demosaic kernels, one instantiation per sample type. The
// scalar forms are the reference of every other instruction-set form.

#include <cstdint>

namespace orvikcam::scalar {

// Every loop below that takes rowBegin, rowEnd writes only the output rows of
// raw rows rowBegin .. rowEnd - 1 (clipped to the frame) and reads only the
// raw frame and its inputs, so row bands of one frame can run at once.

template <typename Sample>
void demosaicBorderFill(std::uint8_t code, const std::uint8_t table[16], const Sample *raw, Sample *out, int width,
                        int height, int bits, int P, bool topDown, int rowBegin = 0, int rowEnd = 1 << 30);

// Rows and columns 2 .. size - 3 (size - 2 when odd); needs width, height >= 5.
template <typename Sample>
void bilinearInterior(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                      Sample *out, int P, bool topDown, int rowBegin = 0, int rowEnd = 1 << 30);

} // namespace orvikcam::scalar
