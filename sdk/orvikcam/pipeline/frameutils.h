#pragma once

// Small frame operations of the processors.

#include "plproc.h"

#include <cstdint>

namespace orvikcam {

struct DefectEntry;

// 255 - x over rows padded to 4 bytes.
void NegativeImage8(std::uint8_t *image, int width, int height, int bytesPerPixel, bool simd);
// M - x within the bit depth.
void NegativeImage16(std::uint16_t *image, int width, int height, int samplesPerPixel, int bits, bool simd);

// Fits a processed image (source, sw x sh) to the output size (ow x oh):
// horizontal box reduction by k = sw / ow (centred), horizontal enlargement
// by ow / sw (neighbour rule as the vertical step), vertical enlargement by
// oh / sh. Rows padded to 4 bytes. The source buffer may be overwritten.
void FitOutputSize(int ow, int oh, int sw, int sh, std::uint8_t *out, std::uint8_t *source, int bytesPerPixel);

// Bayer code of the 2 x 2 cell that begins at (x, y).
std::uint8_t BayerCodeAtOffset(std::uint8_t code, int x, int y);

// Defect repair of packed 2-byte and 24-bit frames; entries outside the
// frame (or region) are skipped.
void RepairDefectsYuv(int count, const DefectEntry *entries, int width, int height, std::uint8_t *frame);
void RepairDefectsRgb24(int count, const DefectEntry *entries, int width, int height, std::uint8_t *frame,
                        const PixelRect *region);

template <typename Sample>
void ReportWhiteBalance(PlProc<Sample> *proc);

// Gain table (Q12, 4096 = 1.0) from the accumulated frame in flatSums.
template <typename Sample>
void BuildFlatFieldGains(PlProc<Sample> *proc, int width, int height);

} // namespace orvikcam
