#pragma once

#include "boxshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The measuring ellipse (type 16) inscribed in its box: major and minor axis
// (the box's longer and shorter side), perimeter and area in the label.
class Ellispe : public BoxShape
{
    Q_OBJECT

public:
    Ellispe(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    // "Ellispe," and perimeter, area, width and height in the display unit.
    QString GetMeasureRow() const override;

    // Perimeter of the ellipse inscribed in a w x h box, pixels.
    static double Perimeter(double w, double h);

protected:
    void DrawOutline(QPainter *painter, const QRect &view) const override;
    void FillLabel(MeasureLabel *label, double w, double h) const override;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
