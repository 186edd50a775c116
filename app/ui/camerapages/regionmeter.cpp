/*
 * Supplies the arithmetic for metering a rectangle of the picture, without keeping any state.
 * meanOver gives the mean of the region, directionFor compares it with the wanted value, and
 * nextTarget works out the number to set from the camera's present target.
 */
#include "regionmeter.h"

#include <algorithm>

bool RegionMeter::meanOver(const unsigned char *rgb24, int width, int height, const QRect &rect,
                           int *mean)
{
    if (!rgb24 || width <= 0 || height <= 0 || rect.isEmpty())
        return false;
    // QRect's right() and bottom() are the last pixels inside, so the limits are width - 1 and
    // height - 1 and the loops include both ends.
    const int left = std::max(rect.left(), 0);
    const int right = std::min(rect.right(), width - 1);
    const int top = std::max(rect.top(), 0);
    const int bottom = std::min(rect.bottom(), height - 1);
    // Past this test at least one pixel is summed, so the division by count is defined.
    if (left > right || top > bottom)
        return false;

    // 64-bit: a 10000 x 10000 region sums past 2^31.
    qint64 sum = 0;
    qint64 count = 0;
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int j = top; j <= bottom; ++j) {
        const unsigned char *p = rgb24 + static_cast<size_t>(j) * stride + static_cast<size_t>(left) * 3;
        // trunc(sum + 0.3 b0 + 0.6 b1 + 0.1 b2) with sum an integer, in exact
        // integer arithmetic (floating point gives 7.999... for 1, 12, 5).
        qint64 rowSum = 0;
        for (int i = left; i <= right; ++i, p += 3)
            rowSum += (3 * p[0] + 6 * p[1] + p[2]) / 10;
        sum += rowSum;
        count += right - left + 1;
    }
    *mean = static_cast<int>(sum / count);
    return true;
}

RegionMeter::Direction RegionMeter::directionFor(int target, int mean)
{
    // The band includes its edge: a difference of 15 changes nothing, 16 does.
    if (target - mean > kBand)
        return Direction::Raise;
    if (mean - target > kBand)
        return Direction::Lower;
    return Direction::None;
}

int RegionMeter::nextTarget(Direction direction, int cameraTarget)
{
    if (direction == Direction::None || cameraTarget <= 0)
        return -1;
    const double t = cameraTarget;
    if (direction == Direction::Raise) {
        // A target of 196 gives 254.8 and becomes 254; 197 gives 256.1 and is refused with -1.
        const double n = t + 0.3 * t;
        return n < 255.0 ? static_cast<int>(n) : -1;
    }
    // Compared after truncation: 0.7 would otherwise set 0.
    const int n = static_cast<int>(t - 0.3 * t);
    return n > 0 ? n : -1;
}
