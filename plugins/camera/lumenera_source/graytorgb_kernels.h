#pragma once

// Kernels of grayToRgb. The scalar kernel is always built and is the
// reference of the others; a vector kernel may only be called where the CPU
// has its instruction set.

#include <cstddef>
#include <cstdint>

namespace ORVIK {
namespace PLUGIN {

void grayToRgbScalar(const uint8_t *gray, size_t pixels, uint8_t *rgb);
void grayToRgbSsse3(const uint8_t *gray, size_t pixels, uint8_t *rgb);
void grayToRgbAvx2(const uint8_t *gray, size_t pixels, uint8_t *rgb);

enum class GrayKernel { Scalar, Ssse3, Avx2 };

// Whether this CPU runs kernel.
bool grayKernelSupported(GrayKernel kernel);
// The kernel grayToRgb uses, picked once from the CPU.
GrayKernel grayKernelInUse();
// grayToRgb through one given kernel; false (nothing written) when the CPU
// lacks its instruction set.
bool grayToRgbWith(GrayKernel kernel, const uint8_t *gray, size_t pixels, uint8_t *rgb);

} // namespace PLUGIN
} // namespace ORVIK
