/*
 * Chooses the kernel that widens gray pixels to RGB triples from what the CPU supports. The choice
 * is made on first use and kept in function statics, so later frames pay only for an indirect
 * call; grayToRgbWith bypasses it and takes a kernel per call.
 */
#include "graytorgb.h"
#include "graytorgb_kernels.h"

namespace ORVIK {
namespace PLUGIN {

namespace {

using Widen = void (*)(const uint8_t *, size_t, uint8_t *);

Widen kernelFunction(GrayKernel kernel)
{
    switch (kernel) {
    case GrayKernel::Avx2:
        return grayToRgbAvx2;
    case GrayKernel::Ssse3:
        return grayToRgbSsse3;
    case GrayKernel::Scalar:
        break;
    }
    return grayToRgbScalar;
}

GrayKernel pickKernel()
{
    // Widest first, since a CPU with AVX2 also reports SSSE3 and would stop at the narrower
    // kernel.
    if (grayKernelSupported(GrayKernel::Avx2))
        return GrayKernel::Avx2;
    if (grayKernelSupported(GrayKernel::Ssse3))
        return GrayKernel::Ssse3;
    return GrayKernel::Scalar;
}

} // namespace

bool grayKernelSupported(GrayKernel kernel)
{
    switch (kernel) {
    case GrayKernel::Avx2:
        return __builtin_cpu_supports("avx2");
    case GrayKernel::Ssse3:
        return __builtin_cpu_supports("ssse3");
    case GrayKernel::Scalar:
        break;
    }
    return true;
}

GrayKernel grayKernelInUse()
{
    static const GrayKernel kernel = pickKernel();
    return kernel;
}

bool grayToRgbWith(GrayKernel kernel, const uint8_t *gray, size_t pixels, uint8_t *rgb)
{
    // Must come first: running a kernel the CPU lacks raises an illegal instruction.
    if (!grayKernelSupported(kernel))
        return false;
    kernelFunction(kernel)(gray, pixels, rgb);
    return true;
}

void grayToRgb(const uint8_t *gray, size_t pixels, uint8_t *rgb)
{
    static const Widen widen = kernelFunction(grayKernelInUse());
    widen(gray, pixels, rgb);
}

} // namespace PLUGIN
} // namespace ORVIK
