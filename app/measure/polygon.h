#pragma once

#include "closedoutline.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The polygon clicked vertex by vertex (type 10 of the overlay).
class Polygon : public ClosedOutline
{
    Q_OBJECT

public:
    Polygon(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    void OnMouseMove(QPoint point) override;
    void OnMouseRelease(QPoint point) override;

protected:
    QString RowName() const override;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
