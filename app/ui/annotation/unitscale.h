#pragma once

#include <QString>

// Display units of lengths, chosen by "measure/length_unit": 0 pixels, 1 cm,
// 2 mm, 3 um, 4 inches. The calibration scale is micrometres per image pixel;
// a scale that is zero, negative or not finite means "no calibration" and the
// length reads in pixels whatever the unit.

// Length of one image pixel in the current unit of the settings cache. Lengths
// are multiplied by it once, areas twice. Always finite and positive.
double GetUnitScale();
// The ruler suffix of the current unit: "px", "cm", "mm", "µm", "inch"; empty
// for an unknown unit. "px" while the scale is not a valid calibration.
QString GetUnitSuffix();

// The same for a given unit and scale (micrometres per pixel). The division is
// done in single precision and widened; any result that is not finite and
// positive (an underflowing scale) gives 1.0.
double unitScaleFor(int unit, float scale);
QString unitSuffixFor(int unit, float scale);
