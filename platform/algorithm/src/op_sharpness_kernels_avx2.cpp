// Built with -mavx2 (no FMA, so every sum equals the scalar kernel's); called
// only where the CPU has AVX2.

#include "op_sharpness_kernels_p.h"

namespace ORVIK {
namespace ALGORITHM {

SharpnessSums sharpnessOfFrameAvx2(const void *pixels, size_t rowBytes, int width, int height, int channels,
                                   int bits, float *work, int *indexes)
{
    return frameSums(pixels, rowBytes, width, height, channels, bits, work, indexes);
}

} // namespace ALGORITHM
} // namespace ORVIK
