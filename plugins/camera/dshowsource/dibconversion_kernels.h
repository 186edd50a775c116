#pragma once

// Row kernels of dibToRgb: each copies pixels 3-byte pixels from in to out
// (no overlap) with the first and third byte exchanged. The scalar kernel is
// always built and is the reference of the others; a vector kernel may only
// be called where the CPU has its instruction set.

#include <cstddef>
#include <cstdint>

namespace ORVIK {
namespace PLUGIN {

void swapRowScalar(const uint8_t *in, uint8_t *out, size_t pixels);
void swapRowSsse3(const uint8_t *in, uint8_t *out, size_t pixels);
void swapRowAvx2(const uint8_t *in, uint8_t *out, size_t pixels);

enum class DibKernel { Scalar, Ssse3, Avx2 };

// Whether this CPU runs kernel.
bool dibKernelSupported(DibKernel kernel);
// The kernel dibToRgb uses, picked once from the CPU.
DibKernel dibKernelInUse();
// dibToRgb through one given kernel; false as dibToRgb, or when the CPU lacks
// the kernel's instruction set.
bool dibToRgbWith(DibKernel kernel, const uint8_t *sample, size_t sampleBytes, int width,
                  int biHeight, uint8_t *rgb);

} // namespace PLUGIN
} // namespace ORVIK
