/*
 * Turns a unit number and a calibration scale into a length factor and its suffix. Both go through
 * calibratedUnitScale(), so for units 1 to 4 a factor that falls back to 1.0 comes with the suffix
 * "px".
 */
#include "unitscale.h"

#include "settingsmanager.h"

#include <cmath>

namespace {

// Pixel length in a calibrated unit (1 to 4), or 0 when the scale or the
// result is no usable calibration.
float calibratedUnitScale(int unit, float scale)
{
    if (!std::isfinite(scale) || scale <= 0.0f)
        return 0.0f;
    float u = 0.0f;
    switch (unit) {
    case 1:
        u = scale / 10000.0f;
        break;
    case 2:
        u = scale / 1000.0f;
        break;
    case 3:
        u = scale;
        break;
    case 4:
        // Micrometres to centimetres, then to inches: a scale of 25400 gives 2.54 and then 1.
        u = scale / 10000.0f / 2.54f;
        break;
    default:
        return 0.0f;
    }
    // A tiny positive scale can still underflow to zero in the divisions, so the result is tested
    // as well.
    return std::isfinite(u) && u > 0.0f ? u : 0.0f;
}

bool isCalibratedUnit(int unit)
{
    return unit >= 1 && unit <= 4;
}

} // namespace

double unitScaleFor(int unit, float scale)
{
    const float u = calibratedUnitScale(unit, scale);
    return u > 0.0f ? double(u) : 1.0;
}

QString unitSuffixFor(int unit, float scale)
{
    if (isCalibratedUnit(unit) && calibratedUnitScale(unit, scale) <= 0.0f)
        return QStringLiteral("px");
    switch (unit) {
    case 0:
        return QStringLiteral("px");
    case 1:
        return QStringLiteral("cm");
    case 2:
        return QStringLiteral("mm");
    case 3:
        // The bytes are the UTF-8 form of the micro sign.
        return QString::fromUtf8("\xc2\xb5m");
    case 4:
        return QStringLiteral("inch");
    default:
        return QString();
    }
}

double GetUnitScale()
{
    const auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    return unitScaleFor(settings->length_unit, settings->scale);
}

QString GetUnitSuffix()
{
    const auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    return unitSuffixFor(settings->length_unit, settings->scale);
}
