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

int SettingsMeasureSource::lengthUnit() const
{
    return SettingsManager::instance()->length_unit;
}

bool SettingsMeasureSource::showMeasureLabel() const
{
    return SettingsManager::instance()->show_measure_label;
}

int SettingsMeasureSource::lineConstraint() const
{
    return SettingsManager::instance()->line_constraint;
}

void SettingsMeasureSource::installForProgram()
{
    ORVIK::MEASURE::MeasureSettingsSource::install(std::make_shared<SettingsMeasureSource>());
}

} // namespace GLOBAL
} // namespace ORVIK
