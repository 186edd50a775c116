/*
 * Draws and measures an outline through the anchors that closes only once drawing is over. During
 * creation Paint shows an open line ending at m_pending; after the double click it shows a polygon
 * and refreshes perimeter and area. The handlers here add no vertices and do not move m_pending,
 * which is left to the rest of the class hierarchy.
 */
#include "closedoutline.h"

#include "ioverlayermanager.h"
#include "measurelabel.h"
#include "polyline.h"

#include <QPainter>
#include <QPolygon>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

ClosedOutline::ClosedOutline(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles, int type)
    : BaseShape(point, manager, showHandles)
    , m_pending(point)
{
    m_type = type;
    CreateLabel();
}

void ClosedOutline::CreateLabel()
{
    CreateLabelAtReference();
}

int ClosedOutline::GetCursor() const
{
    return LineCursor();
}

void ClosedOutline::Adjust(int dx, int dy, bool record)
{
    AdjustVertex(dx, dy);
    BaseShape::Adjust(dx, dy, record);
}

void ClosedOutline::OnMouseDoubleClick(QPoint)
{
    // Ignored until there is at least one vertex, so an empty outline is not finished this way.
    if (m_creating && !m_anchors.isEmpty())
        FinishAtBoxCentre();
}

bool ClosedOutline::InRange(QPoint point)
{
    return m_creating || Polyline::contains(m_anchors, point);
}

void ClosedOutline::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    painter->save();
    ApplyLinePen(painter, onView);
    QPolygon view;
    // One place more than the anchors, for the pending point added while drawing.
    view.reserve(m_anchors.size() + 1);
    for (const QPoint &p : qAsConst(m_anchors))
        view << Drawable(m_manager->ImageToView(p, onView));
    if (m_creating && !m_anchors.isEmpty()) {
        view << Drawable(m_manager->ImageToView(m_pending, onView));
        // A polyline leaves out the edge back to the first vertex, which drawPolygon adds once the
        // outline is finished.
        painter->drawPolyline(view);
    } else if (!m_creating && m_anchors.size() >= 2) {
        painter->drawPolygon(view);
        // Going through qint64 cuts the fraction of the area: 12.7 is shown as 12.
        RefreshLabel({{tr("Perimeter"), MeasureLabel::Length, Polyline::closedLength(m_anchors)},
                      {tr("Area"), MeasureLabel::Area, float(qint64(Polyline::area(m_anchors)))}});
    }
    painter->restore();
    BaseShape::Paint(painter, onView, drawHandles);
}

QString ClosedOutline::GetMeasureRow() const
{
    // Perimeter and area are the second and third of nine fields, and the empty ones keep the
    // columns aligned.
    const double perimeter = MeasureLabel::ConvertLength(Polyline::closedLength(m_anchors));
    const double area = MeasureLabel::ConvertArea(float(Polyline::area(m_anchors)));
    return RowName() + QLatin1Char(',') + QString::asprintf("%.2f,%.2f,,,,,,", perimeter, area);
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
