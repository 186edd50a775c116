/*
 * Supplies what a rectangle adds to BoxShape: the outline, the label figures and the export row.
 */
#include "rectangle.h"

#include "measurelabel.h"

#include <QPainter>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

Rectangle::Rectangle(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BoxShape(point, manager, showHandles, SHAPE_RECTANGLE)
{
}

void Rectangle::DrawOutline(QPainter *painter, const QRect &view) const
{
    painter->drawRect(view);
}

void Rectangle::FillLabel(MeasureLabel *label, double w, double h) const
{
    label->AddValue(tr("Width"), MeasureLabel::Length, float(w));
    label->AddValue(tr("Height"), MeasureLabel::Length, float(h));
    label->AddValue(tr("Area"), MeasureLabel::Area, float(w * h));
    label->AddValue(tr("Perimeter"), MeasureLabel::Length, float((w + h) * 2));
}

QString Rectangle::GetMeasureRow() const
{
    const Box box = Bounds();
    // Without a box the row keeps its place with zeros. The perimeter is built from the converted
    // sides, while the area is multiplied in image pixels first and then converted as an area.
    const double w = HasBox() ? MeasureLabel::ConvertLength(float(box.width())) : 0.0;
    const double h = HasBox() ? MeasureLabel::ConvertLength(float(box.height())) : 0.0;
    const double area = HasBox() ? MeasureLabel::ConvertArea(float(box.width() * box.height())) : 0.0;
    // The empty fields hold the place of columns a rectangle does not fill: eight fields follow
    // the name, as in the regular polygon's row.
    return tr("Rectangle") + QLatin1Char(',') + QString::asprintf("%.2f,%.2f,,%.2f,%.2f,,,", 2 * (w + h), area, h, w);
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
