/*
 * Answers each settings question from a public field, so a test can steer measuring code by
 * assigning values. The getters read their field at every call and keep no copy, so a change made
 * through the pointer from install() shows at the next question.
 */
#pragma once

#include "measuresettingssource.h"

#include <memory>

// Measure settings for tests: every value a plain field. install() makes a
// fresh source current and returns it for the test to change.
class TestMeasureSettings : public ORVIK::MEASURE::MeasureSettingsSource
{
public:
    // A fresh source starts from these defaults, so a test sets only what it cares about and calls
    // install() again to get them back.
    float scale = 1.0f;
    int unit = 0;
    bool labels = true;
    bool radians = false;
    int circle = 0;
    bool crossBar = false;
    bool gridLine = false;
    bool scaleBar = false;
    bool rulerBar = false;
    int style = 1;
    double objective = 1.0;
    bool centerline = false;
    int edges = 5;
    int pixelsPerCm = 37;
    QString folder = QStringLiteral("./");

    float calibrationScale() const override { return scale; }
    int lengthUnit() const override { return unit; }
    bool showMeasureLabel() const override { return labels; }
    bool angleInRadians() const override { return radians; }
    int circleMode() const override { return circle; }
    bool showCrossBar() const override { return crossBar; }
    bool showGridLine() const override { return gridLine; }
    bool showScaleBar() const override { return scaleBar; }
    bool showRulerBar() const override { return rulerBar; }
    int windowsStyle() const override { return style; }
    double objectiveMagnification() const override { return objective; }
    bool showCenterline() const override { return centerline; }
    int polygonEdgesNumber() const override { return edges; }
    int screenPixelsPerCm() const override { return pixelsPerCm; }
    QString pictureFolder() const override { return folder; }

    static std::shared_ptr<TestMeasureSettings> install()
    {
        auto source = std::make_shared<TestMeasureSettings>();
        // The base class is named because this class's install() hides the one it inherits. Both
        // sides share one object.
        MeasureSettingsSource::install(source);
        return source;
    }
};
