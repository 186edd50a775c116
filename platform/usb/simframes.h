#pragma once

// The simulated cameras' one frame generator: frame n of a seed as 8-bit
// mosaic samples, a pure function of (seed, n, position), brighter with the
// exposure factor the model passes. Patterns: "const:<v>" (every sample v),
// "flat:<v>" (every sample v x exposure, clipped: a fixed scene),
// "seeded" (default), "specimen" (the simulated microscope), "ramp" (sample = position mod 256), "mark" (32, with
// 255 in 16 x 16 sample blocks at the first and the last samples of the
// frame, so row order and shear show; needs the frame's rows, see fillRows).

#include "usbtypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Usb {

// The simulated sensors' pixel pitch (micrometres) and the Islay's
// reference exposure (time in us x gain in % / 100), for the microscope.
constexpr double kAvocetPixelUm = 2.0;
constexpr double kIslayPixelUm = 5.86;
constexpr double kOrvikcamPixelUm = 3.75;
constexpr double kIslayReferenceExposure = 20000;
constexpr double kOrvikcamReferenceExposure = 10000; // the other families' reference (us x gain % / 100)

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

    // Null for an unknown pattern text. "specimen" and "specimen:rggb": the
    // simulated microscope (platform/simscope) at a 3 um pixel.
    static std::shared_ptr<SimFrameSource> fromPattern(const std::string &pattern, uint64_t seed = 1);
    // The simulated microscope as seen by a sensor of that pixel size,
    // monochrome or an RGGB mosaic; exposure is exposure x gain relative to
    // the camera's reference.
    static std::shared_ptr<SimFrameSource> specimen(uint64_t seed, bool mosaic, double pixelSizeUm);
    enum class Mosaic { None, RGGB, GBRG };
    static std::shared_ptr<SimFrameSource> specimen(uint64_t seed, Mosaic mosaic, double pixelSizeUm);
    // True when the samples are a picture in rows (the specimen), which a
    // camera's transfer may lay out its own way; patterns keep their order.
    virtual bool isPicture() const { return false; }
};

} // namespace Usb
