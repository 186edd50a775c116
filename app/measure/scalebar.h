#pragma once

#include "fixedoverlay.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A scale bar (type 24) of scale-bar-width micrometres, always 40 pixels from
// the left and bottom edges of what is painted, in the manager's own style,
// with its length in the display unit above it. Switch: show scale bar.
class ScaleBar : public FixedOverlay
{
    Q_OBJECT

public:
    ScaleBar(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);
    ~ScaleBar() override;

    // Length of a bar of the given micrometres in image pixels at the
    // calibration scale (micrometres per pixel), within 0..2^30.
    static int PixelLength(float micrometres, float scale);
    // The text above a bar, e.g. "200 pixels", "0.1 mm" or "100 µm".
    static QString LabelText(float micrometres, float scale, int lengthUnit);

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    // Moves the anchor last hit; no undo record.
    void Adjust(int dx, int dy, bool record) override;
    bool InRange(QPoint point) override;
};

// Whether p lies in the box (a0.x, a0.y - 20, scale-bar-width / scale pixels,
// 25) of a bar anchored at a0, with the calibration scale of the settings.
bool inScaleBarBox(QPoint a0, int scaleBarWidth, QPoint p);

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
