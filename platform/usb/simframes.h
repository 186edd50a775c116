#pragma once

// The simulated cameras' one frame generator: frame n of a seed as 8-bit
// mosaic samples, a pure function of (seed, n, position), brighter with the
// exposure factor the model passes. Patterns: "const:<v>" (every sample v),
// "flat:<v>" (every sample v x exposure, clipped: a fixed scene),
// "seeded" (default), "ramp" (sample = position mod 256), "mark" (32, with
// 255 in 16 x 16 sample blocks at the first and the last samples of the
// frame, so row order and shear show; needs the frame's rows, see fillRows).

#include "usbtypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Usb {

class USB_EXPORT SimFrameSource
{
public:
    virtual ~SimFrameSource();
    // Writes len samples of frame n from sample offset on. exposure: 1 is the
    // reference brightness.
    virtual void fill(uint64_t n, size_t offset, uint8_t *dst, size_t len, double exposure) const = 0;
    // The same for a frame of frameSamples samples in rows of rowSamples, for
    // patterns laid out in two dimensions; the others ignore the geometry.
    virtual void fillRows(uint64_t n, size_t offset, uint8_t *dst, size_t len, double exposure,
                          size_t rowSamples, size_t frameSamples) const;

    // Null for an unknown pattern text.
    static std::shared_ptr<SimFrameSource> fromPattern(const std::string &pattern, uint64_t seed = 1);
};

} // namespace Usb
