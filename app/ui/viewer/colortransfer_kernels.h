#pragma once

#include <cstddef>
#include <cstdint>

namespace ORVIK {
namespace UI {
namespace ColorTransferKernels {

// Per-call constants of the vector hue and saturation step, made by
// colortransfer.cpp from the integer parameters.
struct HueSaturationSetup
{
    bool turnHue = false;
    int hue = 0; // -1000..1000: from either bound on no coloured pixel turns, as beyond it
    bool saturate = false;
    // The saturation factor s' of a coloured pixel, split as
    // |s'| = 255 * whole + part (both 0..255) so that the kernel's products
    // stay in 16 bits. saturation < 0: one factor, negative, in whole[0] and
    // part[0]. saturation > 0: s' >= 0 depends on the pixel's saturation S
    // (1..255) only through u = max(S - firstS, 0), entries 0..lastIndex.
    bool negativeFactor = false;
    int firstS = 0;
    int lastIndex = 0;
    alignas(16) uint8_t whole[256] = {};
    alignas(16) uint8_t part[256] = {};
    bool gray = false;
};

// The step over whole blocks of 16 packed RGB24 pixels (tables already
// applied); src may equal dst. Returns the pixels done, pixels rounded down to
// a multiple of 16; the caller does the rest.
size_t hueSaturationAvx2(const uint8_t *src, uint8_t *dst, size_t pixels,
                         const HueSaturationSetup &setup);

} // namespace ColorTransferKernels
} // namespace UI
} // namespace ORVIK
