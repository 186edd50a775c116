#include "autoexposure.h"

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

} // namespace orvikcam
