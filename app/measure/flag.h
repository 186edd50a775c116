#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A pennant (type 14) whose pole stands on the centre: a pole 3 pixels wide
// and one centimetre of screen pixels high, the same number of pixels in
// both coordinate systems.
class Flag : public BaseShape
{
    Q_OBJECT

public:
    Flag(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    // The outline for the pole foot v and height b.
    static QPolygon Outline(QPoint v, int b);

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    bool InRange(QPoint point) override;
    void CreateLabel() override;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
