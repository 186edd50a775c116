/*
 * Answers the measure layer's questions from the SettingsManager singleton. Each getter reads the
 * singleton when called and keeps no copy, so a changed setting counts from the next question on.
 * installForProgram() has to run before the measure layer can see these values.
 */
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
    // Zero or less means that no value is cached yet; the base class then answers, so callers do
    // not get the unset value.
    return cached > 0 ? cached : MeasureSettingsSource::screenPixelsPerCm();
}

int SettingsMeasureSource::lengthUnit() const
{
    // Asks a method instead of reading a field, so the unit is whatever the manager decides to
    // display.
    return SettingsManager::instance()->displayLengthUnit();
}

bool SettingsMeasureSource::showMeasureLabel() const
{
    return SettingsManager::instance()->show_measure_label;
}

int SettingsMeasureSource::lineConstraint() const
{
    return SettingsManager::instance()->line_constraint;
}

bool SettingsMeasureSource::angleInRadians() const
{
    // Only 0 means not radians; any other stored number counts as radians.
    return SettingsManager::instance()->angle_unit != 0;
}

int SettingsMeasureSource::circleMode() const
{
    return SettingsManager::instance()->circle_mode;
}

bool SettingsMeasureSource::showCrossBar() const
{
    return SettingsManager::instance()->show_cross_bar;
}

bool SettingsMeasureSource::showGridLine() const
{
    return SettingsManager::instance()->show_grid_line;
}

bool SettingsMeasureSource::showScaleBar() const
{
    return SettingsManager::instance()->show_scale_bar;
}

bool SettingsMeasureSource::showRulerBar() const
{
    return SettingsManager::instance()->show_ruler_bar;
}

int SettingsMeasureSource::windowsStyle() const
{
    return SettingsManager::instance()->windows_style;
}

double SettingsMeasureSource::objectiveMagnification() const
{
    return double(SettingsManager::instance()->objective);
}

bool SettingsMeasureSource::showCenterline() const
{
    return SettingsManager::instance()->show_centerline;
}

int SettingsMeasureSource::polygonEdgesNumber() const
{
    return SettingsManager::instance()->polygon_edges_number;
}

QString SettingsMeasureSource::pictureFolder() const
{
    return SettingsManager::instance()->last_folder;
}

void SettingsMeasureSource::installForProgram()
{
    // Ownership goes to the measure layer through the shared pointer. The class adds no fields of
    // its own, so installing again merely replaces one source with an equal one.
    ORVIK::MEASURE::MeasureSettingsSource::install(std::make_shared<SettingsMeasureSource>());
}

} // namespace GLOBAL
} // namespace ORVIK
