#pragma once

#include "boxshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The measuring rectangle (type 9): width, height, area and perimeter of its
// box in the label.
class Rectangle : public BoxShape
{
    Q_OBJECT

public:
    Rectangle(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    // "Rectangle," and perimeter, area, height and width in the display unit.
    QString GetMeasureRow() const override;

protected:
    void DrawOutline(QPainter *painter, const QRect &view) const override;
    void FillLabel(MeasureLabel *label, double w, double h) const override;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
