#pragma once

// Flat field and dark field of a frame processor: the one-push captures, the
// per-frame corrections, the defect pixels found in the dark frame, the
// status words and the calibration files.
//
// Raw frames are w x h samples; colour-input frames (pixel formats 5..8 and
// 11) are 24-bit images in the output layout. A frame larger than the
// calibration arrays (the processing size) is neither added nor corrected.
// The corrections take the correction's mutex, so an import never swaps the
// tables under a frame.

#include "hresult.h"
#include "plproc.h"

#include <cstdint>

namespace orvikcam {

// Pixel formats whose frames arrive as colour images.
bool isColourInputFormat(std::uint8_t pixelFormat);

// Adds one raw frame into the flat-field sums; the N-th builds the gains
// (Bayer or mono by the model). Calls the flat-field hook after each frame.
template <typename Sample>
void CaptureFlatField(PlProc<Sample> *proc, const Sample *raw, int width, int height);
// Adds one raw frame into the dark-field sums; the N-th averages the dark
// frame and finds its defect pixels. Calls the dark-field hook after each frame.
void CaptureDarkField8(PlProc8 *proc, const std::uint8_t *raw, int width, int height);
void CaptureDarkField16(PlProc16 *proc, const std::uint16_t *raw, int width, int height);
void CaptureFlatFieldRgb(PlProc8 *proc, const std::uint8_t *image, int width, int height);
void CaptureDarkFieldRgb(PlProc8 *proc, const std::uint8_t *image, int width, int height);

// Repairs the listed defect pixels of a raw frame of proc->width x
// proc->height (width given), in list order: the mean of the four
// neighbours at distance 1 (mono) or 2 (Bayer). Nothing unless the process
// allows defect correction and flag 0x1000 is set.
void InterpolateDefects8(int width, std::uint8_t *raw, PlProc8 *proc);
void InterpolateDefects16(int width, std::uint16_t *raw, PlProc16 *proc);
void InterpolateDefectsRgb(int width, std::uint8_t *image, PlProc8 *proc);

// The frame-time steps of a raw frame: flat-field capture and correction,
// dark-field capture, subtraction and defect repair.
template <typename Sample>
void FlatDarkSteps(PlProc<Sample> *proc, Sample *raw, int width, int height);
// The same for a colour-input image.
void FlatDarkStepsRgb(PlProc8 *proc, std::uint8_t *image, int width, int height);

// One-push capture: frames to average 1 when 0, count 0, sums cleared,
// capturing set. E_UNEXPECTED without a processor.
template <typename Sample>
HRESULT PL_FfcOnce(PlProc<Sample> *proc);
template <typename Sample>
HRESULT PL_DfcOnce(PlProc<Sample> *proc);
// Status value: 0xFFFFFFFF clears a ready correction (S_FALSE when none),
// 1 enables a ready one (else E_UNEXPECTED), 0 disables, 0xFF0000nn
// (nn 1..255) sets the frames to average; anything else E_INVALIDARG.
template <typename Sample>
HRESULT PL_SetFfcStatus(PlProc<Sample> *proc, std::uint32_t value);
template <typename Sample>
HRESULT PL_SetDfcStatus(PlProc<Sample> *proc, std::uint32_t value);
// Bits 0..7: 1 ready and enabled, 2 ready, 0 not ready; while capturing
// also frames to average in bits 16..23 and frames added in bits 8..15.
template <typename Sample>
std::uint32_t PL_GetFfcStatus(PlProc<Sample> *proc);
template <typename Sample>
std::uint32_t PL_GetDfcStatus(PlProc<Sample> *proc);

// Calibration files. width x height is the caller's current frame size.
// Exports are written atomically; an import that fails changes nothing and
// never enables the correction.
template <typename Sample>
HRESULT PL_FfcExport(PlProc<Sample> *proc, const char16_t *path, int width, int height);
template <typename Sample>
HRESULT PL_FfcImport(PlProc<Sample> *proc, const char16_t *path, int width, int height);
template <typename Sample>
HRESULT PL_DfcExport(PlProc<Sample> *proc, const char16_t *path, int width, int height);
template <typename Sample>
HRESULT PL_DfcImport(PlProc<Sample> *proc, const char16_t *path, int width, int height);

} // namespace orvikcam
