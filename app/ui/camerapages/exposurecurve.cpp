/*
 * Converts between integer slider positions and exposure values along a logistic curve that
 * spreads low exposures over a longer part of the travel. Both conversions read the same stored
 * range and deal with its ends before the formula runs, while stepFor and sanitizeRange work on
 * their arguments alone.
 */
#include "exposurecurve.h"

#include <climits>
#include <cmath>

namespace {
constexpr double kSteepness = 15.0;
constexpr double kOffset = 10.0;
constexpr double kSliderLimit = static_cast<double>(INT_MAX);
} // namespace

ExposureCurve::ExposureCurve(double min, double max)
    : m_min(min), m_max(max)
{
}

int ExposureCurve::sliderMinimum() const
{
    return static_cast<int>(m_min);
}

int ExposureCurve::sliderMaximum() const
{
    return static_cast<int>(m_max);
}

double ExposureCurve::positionToExposure(int position) const
{
    if (isDegenerate() || position <= 0 || position <= sliderMinimum())
        return m_min;
    // The formula stops short of the top: at t = 1 it yields about 0.9933 of the range, so the end
    // value has to be returned directly.
    if (position >= sliderMaximum())
        return m_max;
    const double t = (position - m_min) / (m_max - m_min);
    return m_min + (m_max - m_min) / (1.0 + std::exp(-(kSteepness * t - kOffset)));
}

int ExposureCurve::exposureToPosition(double x) const
{
    if (isDegenerate() || std::isnan(x))
        return 0;
    if (x <= m_min)
        return 0;
    if (x >= m_max)
        return sliderMaximum();
    // With min 0 and max 1024, x = 512 gives t = 0.5, the logarithm is 0 and the position is 1024
    // * 10 / 15 = 682.67, truncated to 682.
    const double t = (x - m_min) / (m_max - m_min);
    const double position = m_min + (m_max - m_min) * (kOffset - std::log(1.0 / t - 1.0)) / kSteepness;
    // Exposures just above min map below the slider; the curve's lowest
    // reachable value is min + range / (1 + e^10).
    if (!(position > 0.0))
        return 0;
    if (position >= sliderMaximum())
        return sliderMaximum();
    return static_cast<int>(position);
}

double ExposureCurve::stepFor(double x, double previous, double min)
{
    if ((x < min + 1.0 && x > previous) || (x <= min + 1.0 && x < previous))
        return 0.01;
    return 1.0;
}

bool ExposureCurve::sanitizeRange(double *min, double *max)
{
    if (!std::isfinite(*min) || !std::isfinite(*max))
        return false;
    if (*min > *max) {
        const double low = *max;
        *max = *min;
        *min = low;
    }
    *min = std::fmin(std::fmax(*min, 0.0), kSliderLimit);
    *max = std::fmin(std::fmax(*max, 0.0), kSliderLimit);
    return true;
}
