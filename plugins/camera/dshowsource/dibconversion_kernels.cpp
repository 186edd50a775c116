/*
 * Swaps pixel by pixel in plain C++, for whole rows or the tail the AVX2 kernel leaves.
 */
#include "dibconversion_kernels.h"

namespace ORVIK {
namespace PLUGIN {

void swapRowScalar(const uint8_t *in, uint8_t *out, size_t pixels)
{
    for (size_t i = 0; i < pixels * 3; i += 3) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
    }
}

} // namespace PLUGIN
} // namespace ORVIK
