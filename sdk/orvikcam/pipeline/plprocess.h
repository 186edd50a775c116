#pragma once

// Creation, workers and per-frame order of the frame processors, and the
// demosaic dispatch and output finishing they share. Both sample widths;
// every operation on a null processor does nothing.

#include "frameutils.h"
#include "plproc.h"

#include <cstdint>

namespace orvikcam {

struct DefectEntry;

// Null when the video width or height is 0 or less.
PlProc8 *PL_New8(const ProcessorSetup &setup);
PlProc16 *PL_New16(const ProcessorSetup &setup);
template <typename Sample>
void PL_Delete(PlProc<Sample> *proc);
// Starts 0, 1 or 3 "threadBottom" workers (none for mono, camera-side ISP or
// MULTITHREAD off; none with at most 3 processors, 1 below 8, else 3).
template <typename Sample>
void PL_Start(PlProc<Sample> *proc);
template <typename Sample>
void PL_Stop(PlProc<Sample> *proc);
// Workers PL_Start would start for a processor count.
int workerCountFor(unsigned processors);

// Caller's tables, copied (256 or 65536 entries) and published with the
// processor's table set, so frames never read the caller's memory; null clears.
template <typename Sample>
void PL_SetLinear(PlProc<Sample> *proc, const Sample *table);
template <typename Sample>
void PL_SetCurve(PlProc<Sample> *proc, const Sample *table);

// One video frame. `region`: inclusive processing pixels, or null; binning
// 0 and 1 mean none. 16-bit colour: out8 and/or out16 (the 16-bit output).
// `received`: bytes the raw buffer holds (0: unknown); trailers behind the
// samples are read only when covered.
void ProcessVideoFrame(PlProc8 *proc, std::uint8_t *raw, std::uint8_t *out, const PixelRect *region,
                       std::uint8_t binning, bool still);
void ProcessVideoFrame(PlProc16 *proc, std::uint16_t *raw, std::uint8_t *out8, std::uint16_t *out16,
                       const PixelRect *region, std::uint8_t binning, bool still);
// 24-bit colour input (already in the output layout in `out`).
void ProcessVideoFrameColour(PlProc8 *proc, const std::uint8_t *raw, std::uint8_t *out, const PixelRect *region,
                             std::uint8_t binning, bool still);
void ProcessVideoFrameMono(PlProc8 *proc, std::uint8_t *raw, std::uint8_t *out, const PixelRect *region,
                           std::uint8_t binning, bool still, std::uint32_t received = 0);
void ProcessVideoFrameMono(PlProc16 *proc, std::uint16_t *raw, std::uint8_t *out8, std::uint16_t *out16,
                           const PixelRect *region, std::uint8_t binning, bool still, std::uint32_t received = 0);

// Synchronous grab: outputBits 24/32/48/64 colour, 8/16 grey; code 4 = own.
bool ProcessGrabFrame(PlProc8 *proc, std::uint8_t *raw, void *out, int outputBits, int videoWidth, int videoHeight,
                      int procWidth, int procHeight, std::uint8_t code);
bool ProcessGrabFrame(PlProc16 *proc, std::uint16_t *raw, void *out, int outputBits, int videoWidth, int videoHeight,
                      int procWidth, int procHeight, std::uint8_t code);

// Replaces the camera's known defect pixels in a raw frame (w x h samples).
template <typename Sample>
void CorrectDefectPixels(PlProc<Sample> *proc, int count, const DefectEntry *entries, int width, int height,
                         Sample *raw, const PixelRect *region);

// Raw mosaic to the output layout: the user callback when installed, else
// the kernel of the method.
template <typename Sample>
void Demosaic(PlProc<Sample> *proc, std::uint8_t code, std::uint8_t method, int width, int height, const Sample *raw,
              Sample *out);
template <typename Sample>
void ExpandMono(PlProc<Sample> *proc, int width, int height, const Sample *raw, Sample *out);
// Mirror, negative, the first rotation flag. PlProc8 finishes `out8`;
// PlProc16 by its RGB option (16-bit outputs only out16, else both).
void FinishOutput(PlProc8 *proc, std::uint8_t *out8, int width, int height);
void FinishOutput(PlProc16 *proc, std::uint8_t *out8, std::uint16_t *out16, int width, int height);

// Pixel sizes of a frame: region or processing size, binned.
struct FrameSizes {
    int W, H, PW, PH;
};
template <typename Sample>
FrameSizes frameSizes(const PlProc<Sample> *proc, const PixelRect *region, std::uint8_t binning);

} // namespace orvikcam
