#pragma once

#include "measuresettingssource.h"

namespace ORVIK {
namespace GLOBAL {

// The measure layer's view of the settings cache: its calibration scale and
// screen pixels per centimetre (the measure defaults while that is unset).
class SettingsMeasureSource : public ORVIK::MEASURE::MeasureSettingsSource
{
public:
    float calibrationScale() const override;
    int screenPixelsPerCm() const override;
    int lengthUnit() const override;
    bool showMeasureLabel() const override;
    int lineConstraint() const override;
    bool angleInRadians() const override;
    int circleMode() const override;
    bool showCrossBar() const override;
    bool showGridLine() const override;
    bool showScaleBar() const override;
    bool showRulerBar() const override;
    int windowsStyle() const override;
    double objectiveMagnification() const override;
    bool showCenterline() const override;
    int polygonEdgesNumber() const override;
    QString pictureFolder() const override;

    // Installs a source over the settings cache as the measure layer's.
    static void installForProgram();
};

} // namespace GLOBAL
} // namespace ORVIK
