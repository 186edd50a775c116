#pragma once

#include <QString>

#include <memory>

namespace ORVIK {
namespace MEASURE {

// What the measure layer reads of the program's settings cache, in one place:
// the calibration scale (micrometres per image pixel, written as the
// annotation file's "Scale") and the primary screen's pixels per centimetre
// (the overlay's default radius). The shell installs a source backed by the
// settings cache at start-up; until then, and in tests, the defaults of this
// base class apply: scale 1.0 (no calibration), 37 (a 96 dpi screen), unit 0 (pixels),
// labels shown, degrees, radius labels, the fixed overlays off, night style,
// magnification 1, no centre line, five polygon edges and the folder "./".
// GUI thread only.
class MeasureSettingsSource
{
public:
    virtual ~MeasureSettingsSource();

    virtual float calibrationScale() const;
    virtual int screenPixelsPerCm() const;
    // Display unit of lengths: 0 pixels, 1 cm, 2 mm, 3 micrometres, 4 inches.
    virtual int lengthUnit() const;
    // Whether the measuring shapes draw their value labels.
    virtual bool showMeasureLabel() const;
    // Line direction lock: 0 none, 1 horizontal, 2 vertical.
    virtual int lineConstraint() const;
    // Angles in radians instead of degrees.
    virtual bool angleInRadians() const;
    // Circle labels: 0 radius, other values diameter.
    virtual int circleMode() const;
    // Switches of the fixed overlays.
    virtual bool showCrossBar() const;
    virtual bool showGridLine() const;
    virtual bool showScaleBar() const;
    virtual bool showRulerBar() const;
    // 0 day style, 1 night style.
    virtual int windowsStyle() const;
    // Magnification of the current objective.
    virtual double objectiveMagnification() const;
    // The parallel shape's centre line switch.
    virtual bool showCenterline() const;
    // Vertices of a new regular polygon, as stored (callers clamp it).
    virtual int polygonEdgesNumber() const;
    // Start folder of the picture shape's file dialog.
    virtual QString pictureFolder() const;

    // The installed source, or the defaults when none is.
    static const MeasureSettingsSource &current();
    // Replaces the installed source; an empty pointer restores the defaults.
    static void install(std::shared_ptr<const MeasureSettingsSource> source);
};

// A scale that is zero, negative or not finite means "no calibration": 1.0.
float effectiveCalibrationScale(float scale);

} // namespace MEASURE
} // namespace ORVIK
