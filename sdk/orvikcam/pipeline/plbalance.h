#pragma once

// One-push white and black balance measured on a frame, and the per-site
// black levels of raw Bayer frames. The measurements run on the processing
// thread; the requests are single flags set from the caller's thread.

#include "hresult.h"
#include "plproc.h"

#include <cstdint>

namespace orvikcam {

// A measuring region after preparation: exclusive right and bottom, in the
// frame the samples are walked in (width x height).
struct BalanceRegion {
    int left, top, right, bottom;
    int width, height;
};

// The region of a measurement (exclusive right and bottom, frame pixels) in
// a frame of frameWidth x frameHeight, against the hardware region of
// interest `roi` (exclusive, or null) and the frame's reduction factor.
// False, with the "bad rc" line under `name`, for a region outside the ROI;
// false for a region empty after clamping or scaling. `device`: the sums
// come from the camera, so the region is not scaled.
bool PrepareBalanceRegion(const char *name, const PixelRect &region, const PixelRect *roi, int factor,
                          int frameWidth, int frameHeight, bool device, BalanceRegion *out);

// Measuring operations of a raw frame (w x h samples, already reduced by
// the processor's binning). They read the processor's frame region and
// binning and, for camera statistics, the trailer behind the samples.
template <typename Sample>
void WhiteBalanceInit(PlProc<Sample> *proc, const Sample *raw, int w, int h);
template <typename Sample>
void BlackBalanceInit(PlProc<Sample> *proc, const Sample *raw, int w, int h);
template <typename Sample>
void BlackBalanceInitMono(PlProc<Sample> *proc, const Sample *raw, int w, int h);
// 24-bit colour models: `image` in the output layout, `device` the frame as
// the camera sent it (for its trailer).
void WhiteBalanceInitBmp(PlProc8 *proc, const std::uint8_t *image, int w, int h, const std::uint8_t *device);
void BlackBalanceInitBmp(PlProc8 *proc, const std::uint8_t *image, int w, int h, const std::uint8_t *device);

// Saturating subtraction of the site's black level (the 8-bit form uses the
// low bytes) and the per-site white-balance tables, in place.
void SubtractBlackBayer8(std::uint8_t code, const std::uint16_t levels[3], int width, int height, std::uint8_t *raw);
void SubtractBlackBayer16(std::uint8_t code, const std::uint16_t levels[3], int width, int height,
                          std::uint16_t *raw);
void ApplyWbTablesBayer8(std::uint8_t code, const std::uint8_t *red, const std::uint8_t *green,
                         const std::uint8_t *blue, int width, int height, std::uint8_t *raw);
void ApplyWbTablesBayer16(std::uint8_t code, const std::uint16_t *red, const std::uint16_t *green,
                          const std::uint16_t *blue, int width, int height, std::uint16_t *raw);

// Requests served by the next frame. White balance: E_NOTIMPL on monochrome
// models (no request set); E_UNEXPECTED without a processor.
template <typename Sample>
HRESULT PL_AwbOnce(PlProc<Sample> *proc);
template <typename Sample>
HRESULT PL_AwbInit(PlProc<Sample> *proc);
template <typename Sample>
HRESULT PL_AbbOnce(PlProc<Sample> *proc);

} // namespace orvikcam
