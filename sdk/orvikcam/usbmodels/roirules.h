#pragma once

// Region rules the CMOS models with a hardware window share.

#include "icam.h"

#include <cstdint>

namespace orvikcam {

// Edges to multiples: left and top down, right and bottom up (step 1 keeps an edge).
RoiRect AlignRoiEdges(const RoiRect &r, std::int32_t leftStep, std::int32_t topStep, std::int32_t rightStep,
                      std::int32_t bottomStep);

// A rectangle narrower than minWidth (or with left and right both 0) grows
// to minWidth to the right when the frame leaves more room there than on
// the left, else to the left; the same downward or upward for minHeight.
// Edges stay inside the frame.
RoiRect GrowRoiToMinimum(const RoiRect &r, std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t minWidth,
                         std::int32_t minHeight);

// All zero: the whole frameWidth x frameHeight. Else narrower than minWidth
// (or, with zeroWidthWidens, left = right = 0) widened toward the larger
// margin, lower than minHeight likewise; edges are not kept inside the frame.
RoiRect FullOrWidenedRoi(const RoiRect &r, std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t minWidth,
                         std::int32_t minHeight, bool zeroWidthWidens);

inline bool RoiIsZero(const RoiRect &r) { return !r.left && !r.top && !r.right && !r.bottom; }

// The window a region write asks for: all zero the whole frameWidth x
// frameHeight; false for an empty or negative rectangle.
bool WindowOfRoi(const RoiRect &roi, std::int32_t frameWidth, std::int32_t frameHeight, RoiRect *window);

// Samples of a frame read: the region's size when one is given, else width x height.
std::int64_t ReadSamples(int width, int height, const RoiRect *region);

} // namespace orvikcam
