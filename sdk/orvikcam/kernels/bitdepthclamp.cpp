/*
 * Caps 16-bit output components at the maximum of a bit depth, taking the 256-bit run loop when
 * the processor state reports AVX2. Depths of 16 and more return early, as no 16-bit value can
 * exceed them.
 */
#include "kernels.h"

#include "bitdepthclamp_kernels.h"
#include "processstate.h"

namespace orvikcam {

void ClampToBitDepth16(std::uint16_t *out, int width, int height, int P, int bits)
{
    clampImage16(sse2::clampRun16, out, width, height, P, bits);
}

void ClampToBitDepth16Avx2(std::uint16_t *out, int width, int height, int P, int bits)
{
    clampImage16(avx2::clampRun16, out, width, height, P, bits);
}

void clampOutputToBitDepth16(std::uint16_t *out, int width, int height, int P, int bits)
{
    if (bits >= 16)
        return;
    (processState().avx2 ? ClampToBitDepth16Avx2 : ClampToBitDepth16)(out, width, height, P, bits);
}

} // namespace orvikcam
