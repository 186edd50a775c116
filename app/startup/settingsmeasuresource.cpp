#include "settingsmeasuresource.h"

#include "settingsmanager.h"

namespace ORVIK {
namespace GLOBAL {

float SettingsMeasureSource::calibrationScale() const
{
    return SettingsManager::instance()->scale;
}

int SettingsMeasureSource::screenPixelsPerCm() const
{
    const int cached = SettingsManager::instance()->screen_pixels_per_cm;
    return cached > 0 ? cached : MeasureSettingsSource::screenPixelsPerCm();
}

void SettingsMeasureSource::installForProgram()
{
    ORVIK::MEASURE::MeasureSettingsSource::install(std::make_shared<SettingsMeasureSource>());
}

} // namespace GLOBAL
} // namespace ORVIK
