#pragma once

// The exposure slider's mapping between slider positions and exposure values
// over the camera's range [min, max] (camera units; the slider runs over the
// same range truncated to integers). Position p maps to
//   min + (max - min) / (1 + e^-(15 t - 10)),  t = (p - min) / (max - min),
// whose midpoint lies at two thirds of the slider; exposureToPosition is the
// inverse, truncated toward zero. Both ends are exact. A range whose ends are
// equal (or that is not valid) maps every position to min and every exposure
// to position 0; nothing divides by zero or yields NaN.
class ExposureCurve
{
public:
    ExposureCurve() = default;
    ExposureCurve(double min, double max);

    double min() const { return m_min; }
    double max() const { return m_max; }
    // Slider ends: the range ends truncated toward zero.
    int sliderMinimum() const;
    int sliderMaximum() const;

    double positionToExposure(int position) const;
    // x is clamped into [min, max] first; the result lies in
    // [0, sliderMaximum()].
    int exposureToPosition(double x) const;

    // The exposure spin box's single step after it changed from previous to
    // x: 0.01 near the lower end (below min + 1 while rising, at or below it
    // while falling), 1 elsewhere.
    static double stepFor(double x, double previous, double min);

    // A camera-reported range made safe for the slider and spin box: ends
    // that are not finite give false (keep the old range); a reversed range
    // is swapped; negative ends become 0 and ends beyond the slider's integer
    // range are clamped to it.
    static bool sanitizeRange(double *min, double *max);

private:
    bool isDegenerate() const { return !(m_max > m_min); }

    double m_min = 0.0;
    double m_max = 1024.0;
};
