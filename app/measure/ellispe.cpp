/*
 * Supplies the ellipse inscribed in the box that BoxShape maintains: its outline, its label values
 * and its export row. All measures derive from the box's width and height.
 */
#include "ellispe.h"

#include "measurelabel.h"
#include "shapegeometry.h"

#include <QPainter>

#include <algorithm>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

Ellispe::Ellispe(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BoxShape(point, manager, showHandles, SHAPE_ELLIPSE)
{
}

double Ellispe::Perimeter(double w, double h)
{
    // Halved because EllipsePerimeter is given the semi-axes, not the full sides.
    return EllipsePerimeter(w / 2, h / 2);
}

void Ellispe::DrawOutline(QPainter *painter, const QRect &view) const
{
    painter->drawEllipse(view);
}

void Ellispe::FillLabel(MeasureLabel *label, double w, double h) const
{
    // The label sorts the two sides by size, whereas the row keeps them as width, then height.
    label->AddValue(tr("Major Axis"), MeasureLabel::Length, float(std::max(w, h)));
    label->AddValue(tr("Minor Axis"), MeasureLabel::Length, float(std::min(w, h)));
    label->AddValue(tr("Perimeter"), MeasureLabel::Length, float(Perimeter(w, h)));
    // Pi times both semi-axes, hence the quarter: a 20 x 10 box gives about 157.08.
    label->AddValue(tr("Area"), MeasureLabel::Area, float(w * 3.1415926 * h * 0.25));
}

QString Ellispe::GetMeasureRow() const
{
    const Box box = Bounds();
    // Bounds also answers for one to three anchors, so HasBox is asked first and an incomplete
    // shape exports zeros.
    const double w = HasBox() ? box.width() : 0.0;
    const double h = HasBox() ? box.height() : 0.0;
    return tr("Ellispe") + QLatin1Char(',')
           + QString::asprintf("%.2f,%.2f,,%.2f,%.2f,,,", double(MeasureLabel::ConvertLength(float(Perimeter(w, h)))),
                               double(MeasureLabel::ConvertArea(float(w * 3.1415926 * h * 0.25))),
                               double(MeasureLabel::ConvertLength(float(w))),
                               double(MeasureLabel::ConvertLength(float(h))));
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
