#pragma once

#include "closedoutline.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The outline drawn freehand (type 20): every move adds a point. It never
// shows anchor squares, whatever its reader asked for.
class PenShape : public ClosedOutline
{
    Q_OBJECT

public:
    PenShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    void OnMouseMove(QPoint point) override;
    void OnMouseRelease(QPoint point) override;

protected:
    QString RowName() const override;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
