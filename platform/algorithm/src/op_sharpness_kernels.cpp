/*
 * Hands the scalar kernel and the work-size query straight to the shared bodies, which get their
 * own internal-linkage copy in this translation unit.
 */
#include "op_sharpness_kernels_p.h"

namespace ORVIK {
namespace ALGORITHM {

size_t sharpnessWorkFloats(int width, int height) { return workFloats(width, height); }

SharpnessSums sharpnessOfFrameScalar(const void *pixels, size_t rowBytes, int width, int height, int channels,
                                     int bits, float *work, int *indexes)
{
    return frameSums(pixels, rowBytes, width, height, channels, bits, work, indexes);
}

} // namespace ALGORITHM
} // namespace ORVIK
