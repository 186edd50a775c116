/*
 * Checks a bottom-up or top-down sample and rewrites it row by row through one of three row
 * kernels. dibToRgb() uses the kernel picked on first use, and dibToRgbWith() takes one from the
 * caller; both end in convert().
 */
#include "dibconversion.h"
#include "dibconversion_kernels.h"

namespace ORVIK {
namespace PLUGIN {

namespace {

using SwapRow = void (*)(const uint8_t *, uint8_t *, size_t);

SwapRow rowKernel(DibKernel kernel)
{
    switch (kernel) {
    case DibKernel::Avx2:
        return swapRowAvx2;
    case DibKernel::Ssse3:
        return swapRowSsse3;
    case DibKernel::Scalar:
        break;
    }
    return swapRowScalar;
}

DibKernel pickKernel()
{
    // Widest first, as a CPU with AVX2 also has SSSE3.
    if (dibKernelSupported(DibKernel::Avx2))
        return DibKernel::Avx2;
    if (dibKernelSupported(DibKernel::Ssse3))
        return DibKernel::Ssse3;
    return DibKernel::Scalar;
}

// One pass: each output row is read from its source row with the first and
// third byte of every pixel exchanged.
bool convert(SwapRow swapRow, const uint8_t *sample, size_t sampleBytes, int width, int biHeight,
             uint8_t *rgb)
{
    if (!sample || !rgb || width <= 0 || biHeight == 0 || biHeight == INT32_MIN)
        return false;
    const bool topDown = biHeight < 0;
    // Widened before negation, so the minus sign cannot overflow an int.
    const size_t height = size_t(topDown ? -int64_t(biHeight) : biHeight);
    const size_t stride = dibStride(width);
    // Dividing avoids an overflow of stride * height. Width 3 gives stride 12: for two rows 23
    // bytes are refused (23 / 12 = 1) and 24 pass, so the last row needs its padding too.
    if (sampleBytes / stride < height)
        return false;
    const size_t rowBytes = size_t(width) * 3;
    for (size_t y = 0; y < height; ++y) {
        // Bottom-up with height 2, output row 0 reads source row 1.
        const uint8_t *in = sample + (topDown ? y : height - 1 - y) * stride;
        swapRow(in, rgb + y * rowBytes, size_t(width));
    }
    return true;
}

} // namespace

bool dibKernelSupported(DibKernel kernel)
{
    switch (kernel) {
    case DibKernel::Avx2:
        return __builtin_cpu_supports("avx2");
    case DibKernel::Ssse3:
        return __builtin_cpu_supports("ssse3");
    case DibKernel::Scalar:
        break;
    }
    return true;
}

DibKernel dibKernelInUse()
{
    static const DibKernel kernel = pickKernel();
    return kernel;
}

bool dibToRgbWith(DibKernel kernel, const uint8_t *sample, size_t sampleBytes, int width,
                  int biHeight, uint8_t *rgb)
{
    // Running a kernel the CPU lacks would raise an illegal instruction.
    if (!dibKernelSupported(kernel))
        return false;
    return convert(rowKernel(kernel), sample, sampleBytes, width, biHeight, rgb);
}

bool dibToRgb(const uint8_t *sample, size_t sampleBytes, int width, int biHeight, uint8_t *rgb)
{
    // Resolved on the first call only, with thread-safe initialization.
    static const SwapRow swapRow = rowKernel(dibKernelInUse());
    return convert(swapRow, sample, sampleBytes, width, biHeight, rgb);
}

} // namespace PLUGIN
} // namespace ORVIK
