#pragma once

#include <memory>

namespace ORVIK {
namespace MEASURE {

// What the measure layer reads of the program's settings cache, in one place:
// the calibration scale (micrometres per image pixel, written as the
// annotation file's "Scale") and the primary screen's pixels per centimetre
// (the overlay's default radius). The shell installs a source backed by the
// settings cache at start-up; until then, and in tests, the defaults of this
// base class apply: scale 1.0 (no calibration) and 37 (a 96 dpi screen).
// GUI thread only.
class MeasureSettingsSource
{
public:
    virtual ~MeasureSettingsSource();

    virtual float calibrationScale() const;
    virtual int screenPixelsPerCm() const;

    // The installed source, or the defaults when none is.
    static const MeasureSettingsSource &current();
    // Replaces the installed source; an empty pointer restores the defaults.
    static void install(std::shared_ptr<const MeasureSettingsSource> source);
};

// A scale that is zero, negative or not finite means "no calibration": 1.0.
float effectiveCalibrationScale(float scale);

} // namespace MEASURE
} // namespace ORVIK
