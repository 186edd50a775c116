/*
 * Converts gains between register and value with one of four formulas chosen by sensor index,
 * rounding to 32-bit integers that saturate instead of overflowing. Both directions must pick the
 * same formula for an index.
 */
#include "gainconversion.h"

#include <cmath>
#include <limits>

namespace Zr {

namespace {

constexpr float kInt32Top = 2147483648.0f; // 2^31, exact in float

bool logForm(std::uint32_t index)
{
    return index == 5 || index == 6;
}

} // namespace

std::int32_t truncateSaturating(float value)
{
    // Casting NaN or an out-of-range float to an integer is undefined in C++, so these cases are
    // settled before the cast.
    if (std::isnan(value))
        return 0;
    if (value >= kInt32Top)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -kInt32Top)
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

std::int32_t roundHalfAway(float value)
{
    if (std::isnan(value))
        return 0;
    return truncateSaturating(value > 0.0f ? value + 0.5f : value - 0.5f);
}

std::int32_t gainRegisterToValue(std::uint32_t sensorIndex, std::int32_t reg)
{
    float v;
    if (sensorIndex == 3) {
        v = float(double(reg) / 3.3);
    } else if (logForm(sensorIndex)) {
        // The cap at 2047 keeps the quotient above zero and the logarithm finite: the largest
        // result is 66, and register 1024 gives 6.02, rounded to 6.
        const double r = reg >= 2048 ? 2047.0 : double(reg);
        const float quotient = float((2048.0 - r) / 2048.0);
        v = -20.0f * std::log10(quotient);
    } else if (sensorIndex == 9) {
        v = float(double(reg) / 32.0);
    } else {
        v = float(double(reg) / 10.0);
    }
    return roundHalfAway(v);
}

bool gainValueToRegister(std::uint32_t sensorIndex, double value, std::int32_t *reg)
{
    double r;
    if (sensorIndex == 3)
        r = value * 3.3;
    else if (logForm(sensorIndex))
        r = 2048.0 - 2048.0 * std::pow(10.0, -value / 20.0);
    else if (sensorIndex == 9)
        r = value * 32.0;
    else
        r = value * 10.0;
    // Tested after narrowing, since a finite double can become infinite as a float; on false, reg
    // is left untouched.
    const float stored = float(r);
    if (!std::isfinite(stored))
        return false;
    *reg = roundHalfAway(stored);
    return true;
}

} // namespace Zr
