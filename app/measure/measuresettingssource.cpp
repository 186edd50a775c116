/*
 * Gives the measure layer one place to read settings from, with built-in defaults until a source
 * is installed. current looks up the installed source on each call, so readers see a replacement
 * the next time they ask.
 */
#include "measuresettingssource.h"

#include <cmath>

namespace ORVIK {
namespace MEASURE {

namespace {

std::shared_ptr<const MeasureSettingsSource> &installedSource()
{
    // A local static is built on first use, so an early caller does not depend on the order in
    // which globals are set up.
    static std::shared_ptr<const MeasureSettingsSource> source;
    return source;
}

} // namespace

MeasureSettingsSource::~MeasureSettingsSource() = default;

float MeasureSettingsSource::calibrationScale() const
{
    return 1.0f;
}

int MeasureSettingsSource::screenPixelsPerCm() const
{
    return 37;
}

int MeasureSettingsSource::lengthUnit() const
{
    return 0;
}

bool MeasureSettingsSource::showMeasureLabel() const
{
    return true;
}

int MeasureSettingsSource::lineConstraint() const
{
    return 0;
}

bool MeasureSettingsSource::angleInRadians() const
{
    return false;
}

int MeasureSettingsSource::circleMode() const
{
    return 0;
}

bool MeasureSettingsSource::showCrossBar() const
{
    return false;
}

bool MeasureSettingsSource::showGridLine() const
{
    return false;
}

bool MeasureSettingsSource::showScaleBar() const
{
    return false;
}

bool MeasureSettingsSource::showRulerBar() const
{
    return false;
}

int MeasureSettingsSource::windowsStyle() const
{
    return 1;
}

double MeasureSettingsSource::objectiveMagnification() const
{
    return 1.0;
}

bool MeasureSettingsSource::showCenterline() const
{
    return false;
}

int MeasureSettingsSource::polygonEdgesNumber() const
{
    return 5;
}

QString MeasureSettingsSource::pictureFolder() const
{
    return QStringLiteral("./");
}

const MeasureSettingsSource &MeasureSettingsSource::current()
{
    static const MeasureSettingsSource defaults;
    const auto &source = installedSource();
    // The reference stays good while the source lives. install drops the manager's share of the
    // old one, so callers should not keep the reference across it.
    return source ? *source : defaults;
}

void MeasureSettingsSource::install(std::shared_ptr<const MeasureSettingsSource> source)
{
    installedSource() = std::move(source);
}

float effectiveCalibrationScale(float scale)
{
    // NaN already fails the comparison with 0, but infinity passes it, so the finite test is
    // needed too.
    return (std::isfinite(scale) && scale > 0.0f) ? scale : 1.0f;
}

} // namespace MEASURE
} // namespace ORVIK
