#pragma once

#include "fixedoverlay.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A grid over the image (type 23) every grid-width image pixels, not at 0 and
// not at the far edges, in the manager's own style. Switch: show grid line.
class GridLine : public FixedOverlay
{
    Q_OBJECT

public:
    GridLine(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);
    ~GridLine() override;

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
