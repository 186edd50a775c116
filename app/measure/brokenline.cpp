/*
 * Collects clicked vertices into an open line and reports its total length. While m_creating is
 * set, mouse moves update only the loose end and each release adds a vertex; the double click ends
 * this phase through FinishAtBoxCentre. Paint draws the loose end only during creation and
 * measures only afterwards.
 */
#include "brokenline.h"

#include "ioverlayermanager.h"
#include "measurelabel.h"
#include "polyline.h"

#include <QPainter>
#include <QPolygon>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

BrokenLine::BrokenLine(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(point, manager, showHandles)
    , m_currentPoint(point)
{
    m_type = SHAPE_BROKEN_LINE;
    CreateLabel();
}

void BrokenLine::CreateLabel()
{
    CreateLabelAtReference();
}

int BrokenLine::GetCursor() const
{
    return LineCursor();
}

void BrokenLine::OnMouseMove(QPoint point)
{
    if (m_creating)
        m_currentPoint = point;
}

void BrokenLine::OnMouseRelease(QPoint point)
{
    // m_creating stays set here, so the next release adds another vertex.
    if (m_creating)
        m_anchors.append(point);
    if (m_labelHit)
        ClampLabel();
}

void BrokenLine::OnMouseDoubleClick(QPoint)
{
    if (m_creating && !m_anchors.isEmpty())
        FinishAtBoxCentre();
}

void BrokenLine::Adjust(int dx, int dy, bool record)
{
    AdjustVertex(dx, dy);
    BaseShape::Adjust(dx, dy, record);
}

bool BrokenLine::InRange(QPoint point)
{
    // While drawing, every point counts as inside; the polygon test applies only to the finished
    // line.
    return m_creating || Polyline::contains(m_anchors, point);
}

void BrokenLine::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    painter->save();
    ApplyLinePen(painter, onView);
    QPolygon view;
    for (const QPoint &p : qAsConst(m_anchors))
        view << m_manager->ImageToView(p, onView);
    // The loose end is added to the view points alone, so it never becomes a vertex or enters the
    // length.
    if (m_creating && !m_anchors.isEmpty()) {
        view << m_manager->ImageToView(m_currentPoint, onView);
        painter->drawPolyline(view);
    } else if (!m_creating && m_anchors.size() >= 2) {
        painter->drawPolyline(view);
        RefreshLength(Polyline::length(m_anchors));
    }
    painter->restore();
    BaseShape::Paint(painter, onView, drawHandles);
}

QString BrokenLine::GetMeasureRow() const
{
    // Fewer than two vertices have no length and print 0.00. The length is the seventh of nine
    // comma-separated fields, so the empty ones must stay.
    const float pixels = m_anchors.size() >= 2 ? Polyline::length(m_anchors) : 0.0f;
    return tr("Brokenline") + QLatin1Char(',')
           + QString::asprintf(",,,,,%.2f,,", double(MeasureLabel::ConvertLength(pixels)));
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
