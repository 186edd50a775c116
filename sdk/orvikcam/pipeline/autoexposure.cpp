#include "autoexposure.h"

#include "orvikcamlog.h"

#include <algorithm>
#include <cstring>

namespace orvikcam {

std::uint32_t antiFlickerRound(std::uint32_t mode, std::uint32_t time, std::uint32_t maxTime)
{
    if (mode > 1)
        return time;
    // Periods of 25000/3 are counted in thirds of a microsecond.
    const std::uint64_t scale = mode == 0 ? 3 : 1;
    const std::uint64_t period = mode == 0 ? 25000 : 10000;
    const std::uint64_t m = std::uint64_t(time) * scale;
    std::uint64_t n = m / period + (m % period >= period / 2 ? 1 : 0);
    if (n == 0)
        return std::uint32_t(period / scale);
    if (n * period / scale > maxTime)
        --n;
    return std::uint32_t(n * period / scale);
}

namespace {

// The rectangle clipped to the frame; false (and the log line) when empty.
bool clipRect(const char *name, int width, int height, const AeRect &rc, AeRect &out)
{
    out.left = std::max(rc.left, 0);
    out.top = std::max(rc.top, 0);
    out.right = std::min(rc.right, width);
    out.bottom = std::min(rc.bottom, height);
    if (out.right > out.left && out.bottom > out.top)
        return true;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: bad, w = %d, h = %d, rc = [%d, %d, %d, %d]", name, width, height, rc.left,
                    rc.top, rc.right, rc.bottom);
    return false;
}

template <typename Sample>
const Sample *rowOf(const Sample *data, int width, int height, int y)
{
    return data + std::size_t(height - 1 - y) * std::size_t(width);
}

template <typename Sample>
std::uint64_t sumOf(const Sample *data, int width, int height, const AeRect &c)
{
    std::uint64_t sum = 0;
    for (int y = c.top; y < c.bottom; ++y) {
        const Sample *row = rowOf(data, width, height, y);
        for (int x = c.left; x < c.right; ++x)
            sum += row[x];
    }
    return sum;
}

std::uint64_t areaOf(const AeRect &c) { return std::uint64_t(c.right - c.left) * std::uint64_t(c.bottom - c.top); }

int to8Bits(std::uint64_t value, int bitDepth)
{
    if (bitDepth > 8)
        value >>= (bitDepth - 8);
    return int(std::min<std::uint64_t>(value, 255));
}

template <typename Sample>
int peakAverage(const char *name, int width, int height, const AeRect &rc, const Sample *data, int percent,
                std::uint32_t *histogram, int bitDepth)
{
    AeRect c;
    if (!data || !histogram || !clipRect(name, width, height, rc, c))
        return -1;
    const std::size_t bins = std::size_t(1) << bitDepth;
    std::memset(histogram, 0, bins * sizeof *histogram);
    for (int y = c.top; y < c.bottom; ++y) {
        const Sample *row = rowOf(data, width, height, y);
        for (int x = c.left; x < c.right; ++x)
            ++histogram[std::min<std::size_t>(row[x], bins - 1)];
    }
    const std::uint64_t n = std::max<std::uint64_t>(areaOf(c) * std::uint64_t(std::max(percent, 0)) / 100, 1);
    std::uint64_t running = 0, sum = 0;
    for (std::size_t v = bins; v-- > 0 && running < n;) {
        const std::uint64_t count = histogram[v];
        if (running + count >= n) {
            sum += v * (n - running);
            running = n;
        } else {
            sum += v * count;
            running += count;
        }
    }
    const int result = to8Bits(sum / n, bitDepth);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", name, unsigned(result));
    return result;
}

} // namespace

int GetAverageIntensityByte(int width, int height, const AeRect &rc, const std::uint8_t *data)
{
    AeRect c;
    if (!data || !clipRect("GetAverageIntensityByte", width, height, rc, c))
        return -1;
    const int result = to8Bits(sumOf(data, width, height, c) / areaOf(c), 8);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "GetAverageIntensityByte", unsigned(result));
    return result;
}

int GetAverageIntensityUshort(int width, int height, const AeRect &rc, const std::uint16_t *data, int bitDepth)
{
    AeRect c;
    if (!data || !clipRect("GetAverageIntensityUshort", width, height, rc, c))
        return -1;
    const int result = to8Bits(sumOf(data, width, height, c) / areaOf(c), bitDepth);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %lld", "GetAverageIntensityUshort", static_cast<long long>(result));
    return result;
}

int PeakAverageIntensityByte(int width, int height, const AeRect &rc, const std::uint8_t *data, int percent,
                             std::uint32_t *histogram)
{
    return peakAverage("PeakAverageIntensityByte", width, height, rc, data, percent, histogram, 8);
}

int PeakAverageIntensityUshort(int width, int height, const AeRect &rc, const std::uint16_t *data, int percent,
                               std::uint32_t *histogram, int bitDepth)
{
    bitDepth = std::clamp(bitDepth, 8, 16);
    return peakAverage("PeakAverageIntensityUshort", width, height, rc, data, percent, histogram, bitDepth);
}

} // namespace orvikcam
