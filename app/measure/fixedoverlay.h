#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// What the cross bar, grid, scale bar and ruler share: complete from
// construction, no label, no overlay text, no export row, never hit. Each is
// switched by a setting read at every paint and draws nothing while the
// manager knows no image size.
class FixedOverlay : public BaseShape
{
    Q_OBJECT

public:
    int GetCursor() const override;
    QString ToString() const override;
    QString GetMeasureRow() const override;
    void OnMouseMove(QPoint point) override;
    bool InRange(QPoint point) override;
    void CreateLabel() override;

protected:
    FixedOverlay(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles, int type);

    // The common start of a paint: false when the switch is off, the shape is
    // hidden or removed, or the image size has a zero side; otherwise takes
    // the source style (when there is one) and sets the line pen.
    bool BeginPaint(QPainter *painter, bool enabled, const ShapeProperty *source, bool onView);
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
