#pragma once

#include "fixedoverlay.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The centre cross over the whole image (type 22), in the style of the single
// selected shape or the manager's. Switch: show cross bar.
class CrossBar : public FixedOverlay
{
    Q_OBJECT

public:
    CrossBar(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);
    ~CrossBar() override;

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
