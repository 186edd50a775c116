#pragma once

#include <QRect>
#include <QtGlobal>

// The arithmetic of the exposure page's region metering.
//
// Buffer convention: RGB24, 3 bytes a pixel, rows top-down without padding
// (row y starts at y * width * 3), the layout of KxData::GetDisplayData.
// The rectangle is in the same pixel coordinates; pixel (i, j) is inside when
// rect.left() <= i <= rect.right() and rect.top() <= j <= rect.bottom().
class RegionMeter
{
public:
    // Weighted mean 0.3 b0 + 0.6 b1 + 0.1 b2 over the pixels of rect that lie
    // inside the buffer (each pixel's weighted value truncated, the mean by
    // integer division; exact, no floating point). False when no pixel lies inside or the buffer is
    // null or empty.
    static bool meanOver(const unsigned char *rgb24, int width, int height, const QRect &rect,
                         int *mean);

    // Half-width of the band around the target within which nothing changes.
    static constexpr int kBand = 15;
    // Shortest time between two changes of the camera's target, ms.
    static constexpr qint64 kAdjustIntervalMs = 500;

    enum class Direction { None, Raise, Lower };
    // Which way the camera's target should move for a metered mean.
    static Direction directionFor(int target, int mean);
    // The camera's next target, raised or lowered by 30 % (truncated); -1 when
    // it must not change: the target is 0 or below, a raise would reach 255
    // or a lowering would reach 0.
    static int nextTarget(Direction direction, int cameraTarget);
};
