/*
 * Aligns, enlarges and checks region rectangles in plain arithmetic, with no state and no device
 * access. Right and bottom are exclusive, so a size is the difference of two edges, and an
 * all-zero rectangle stands for the whole frame in FullOrWidenedRoi(), WindowOfRoi() and
 * ReadSamples().
 */
#include "roirules.h"

#include <algorithm>

namespace orvikcam {

namespace {

std::int32_t down(std::int32_t v, std::int32_t step)
{
    if (step <= 1)
        return v;
    // Rounds toward minus infinity, where plain division would round negative edges up: with step
    // 4, 5 gives 4 and -5 gives -8.
    return v >= 0 ? v / step * step : -((-v + step - 1) / step * step);
}

std::int32_t up(std::int32_t v, std::int32_t step)
{
    return step <= 1 ? v : -down(-v, step);
}

// One axis: [lo, hi) to at least size inside [0, extent).
void grow(std::int32_t &lo, std::int32_t &hi, std::int32_t extent, std::int32_t size, bool force)
{
    if (!force && hi - lo >= size)
        return;
    // Compares the free margins. In a frame of 100 with size 16, [2, 6) becomes [2, 18) and [90,
    // 96) becomes [80, 96).
    if (lo < extent - hi) {
        hi = lo + size;
    } else {
        lo = hi - size;
    }
    // Growth past an edge moves the whole span back: with size 80, [50, 55) becomes [-25, 55) and
    // then [0, 80).
    if (lo < 0) {
        hi -= lo;
        lo = 0;
    }
    // Skipped when the size exceeds the frame, since the shift would make lo negative.
    if (extent >= size && hi > extent) {
        lo -= hi - extent;
        hi = extent;
    }
}

} // namespace

RoiRect AlignRoiEdges(const RoiRect &r, std::int32_t leftStep, std::int32_t topStep, std::int32_t rightStep,
                      std::int32_t bottomStep)
{
    return {down(r.left, leftStep), down(r.top, topStep), up(r.right, rightStep), up(r.bottom, bottomStep)};
}

RoiRect GrowRoiToMinimum(const RoiRect &in, std::int32_t w, std::int32_t h, std::int32_t minW, std::int32_t minH)
{
    RoiRect r = in;
    grow(r.left, r.right, w, minW, r.left == 0 && r.right == 0);
    grow(r.top, r.bottom, h, minH, false);
    return r;
}

RoiRect FullOrWidenedRoi(const RoiRect &in, std::int32_t w, std::int32_t h, std::int32_t minW, std::int32_t minH,
                         bool zeroWidthWidens)
{
    // Must come first, or the whole-frame request would be widened to just the minimum size.
    if (RoiIsZero(in))
        return {0, 0, w, h};
    RoiRect r = in;
    if ((zeroWidthWidens && !r.left && !r.right) || r.right - r.left < minW) {
        if (r.left < w - r.right)
            r.right = r.left + minW;
        else
            r.left = r.right - minW;
    }
    if (r.bottom - r.top < minH) {
        if (r.top < h - r.bottom)
            r.bottom = r.top + minH;
        else
            r.top = r.bottom - minH;
    }
    return r;
}

bool WindowOfRoi(const RoiRect &roi, std::int32_t w, std::int32_t h, RoiRect *window)
{
    const RoiRect r = RoiIsZero(roi) ? RoiRect {0, 0, w, h} : roi;
    // The right and bottom edges are not compared with the frame, and *window is left untouched on
    // failure.
    if (r.right <= r.left || r.bottom <= r.top || r.left < 0 || r.top < 0)
        return false;
    *window = r;
    return true;
}

std::int64_t ReadSamples(int width, int height, const RoiRect *region)
{
    std::int64_t w = width, h = height;
    if (region && !RoiIsZero(*region)) {
        // Widened before subtracting, so that extreme edges cannot overflow; an empty or reversed
        // region counts as 0 samples.
        w = std::int64_t(region->right) - region->left;
        h = std::int64_t(region->bottom) - region->top;
    }
    return w <= 0 || h <= 0 ? 0 : w * h;
}

} // namespace orvikcam
