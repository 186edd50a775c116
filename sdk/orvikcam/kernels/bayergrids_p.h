#pragma once

// Bayer grids named to the library's conversions, by Bayer code.

#include "ipp.h"

namespace orvikcam {

// Red-first conversions (Bayer to RGB, AHD): the Rgb column names each
// code's cell row by row, the Bgr column the same cell with red and blue
// exchanged so that the library's red lands in component 2.
constexpr IppiBayerGrid kGridBgr[4] = {ippiBayerGBRG, ippiBayerBGGR, ippiBayerRGGB, ippiBayerGRBG};
constexpr IppiBayerGrid kGridRgb[4] = {ippiBayerGRBG, ippiBayerRGGB, ippiBayerBGGR, ippiBayerGBRG};

// The blue-first VNG conversion takes the other half: the true cell for
// blue-green-red output, red and blue exchanged for red-green-blue.
constexpr IppiBayerGrid kVngGridBgr[4] = {ippiBayerGRBG, ippiBayerRGGB, ippiBayerBGGR, ippiBayerGBRG};
constexpr IppiBayerGrid kVngGridRgb[4] = {ippiBayerGBRG, ippiBayerBGGR, ippiBayerRGGB, ippiBayerGRBG};

} // namespace orvikcam
