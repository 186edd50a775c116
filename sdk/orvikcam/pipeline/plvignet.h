#pragma once

// Vignetting correction (a radial gain on the luma), dynamic defect
// suppression (single samples far above their four neighbours) and the
// processor's vignetting settings.

#include "hresult.h"
#include "plproc.h"

#include <cstddef>
#include <cstdint>

namespace orvikcam {

// Entries of the gain table of a w x h frame: round(half diagonal) + 1.
std::size_t vignetGainCount(int width, int height);
// Distance map (w x h integers, row-major) and gains (vignetGainCount
// doubles) for an amount in radians and a mid point 0..0.25.
void MakeVignetTables(int width, int height, double amount, double midPoint, std::int32_t *map, double *gains);

// In place over an image of samplesPerPixel 1, 3 or 4 (rows padded to 4
// bytes); map row r belongs to image row r. Grey images take the green row
// of the transform.
void ApplyVignet8Bgr(std::uint8_t *image, int width, int height, const std::int32_t *map, const double *gains,
                     int bits, int samplesPerPixel);
void ApplyVignet8Rgb(std::uint8_t *image, int width, int height, const std::int32_t *map, const double *gains,
                     int bits, int samplesPerPixel);
void ApplyVignet16Bgr(std::uint16_t *image, int width, int height, const std::int32_t *map, const double *gains,
                      int bits, int samplesPerPixel);
void ApplyVignet16Rgb(std::uint16_t *image, int width, int height, const std::int32_t *map, const double *gains,
                      int bits, int samplesPerPixel);

// Off unless T1 > 10 and T2 != 0. Interior samples above
// trunc(a x T1 / 10) are replaced by a (T2 = 100) or trunc(a x T2 / 100),
// a the integer mean of the four neighbours; in place, rows top to bottom.
void DynamicDefect8Color(std::uint8_t *image, int width, int height, int samplesPerPixel, int t1, int t2);
void DynamicDefect8Mono(std::uint8_t *image, int width, int height, int samplesPerPixel, int t1, int t2);
void DynamicDefect16Color(std::uint16_t *image, int width, int height, int samplesPerPixel, int t1, int t2);
void DynamicDefect16Mono(std::uint16_t *image, int width, int height, int samplesPerPixel, int t1, int t2);

// Builds the processor's tables for a frame of w x h when vignetting is on
// and the size or the parameters changed since the last build. Runs before
// the frame's bands start.
template <typename Sample>
void PrepareVignetTables(PlProc<Sample> *proc, int width, int height);

// Settings. The integer forms: amount = v x pi / 180 x 0.6 (read back
// x 180 / (0.6 pi)), mid point = v x 0.0025 (read back x 400), both
// truncated when read. Amount -100..100, mid point 0..0.25, clamped;
// a value that is not a number is E_INVALIDARG. The tables follow on the
// next frame. E_UNEXPECTED without a processor.
template <typename Sample>
HRESULT PL_SetVignetAmountInt(PlProc<Sample> *proc, int value);
template <typename Sample>
HRESULT PL_GetVignetAmountInt(const PlProc<Sample> *proc, int *value);
template <typename Sample>
HRESULT PL_SetVignetMidPointInt(PlProc<Sample> *proc, int value);
template <typename Sample>
HRESULT PL_GetVignetMidPointInt(const PlProc<Sample> *proc, int *value);
template <typename Sample>
HRESULT PL_SetVignetAmount(PlProc<Sample> *proc, double value);
template <typename Sample>
HRESULT PL_GetVignetAmount(const PlProc<Sample> *proc, double *value);
template <typename Sample>
HRESULT PL_SetVignetMidPoint(PlProc<Sample> *proc, double value);
template <typename Sample>
HRESULT PL_GetVignetMidPoint(const PlProc<Sample> *proc, double *value);

} // namespace orvikcam
