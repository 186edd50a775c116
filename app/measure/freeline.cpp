/*
 * Records a stroke point by point while m_creating is set and paints it as joined segments. The
 * release ends the recording, and later moves leave the path alone. Points stay in image pixels
 * and are mapped at each paint, so the stroke follows zoom and offset.
 */
#include "freeline.h"

#include "ioverlayermanager.h"

#include <QLine>
#include <QPainter>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

FreeLine::FreeLine(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(point, manager, showHandles)
{
    m_type = SHAPE_FREE_LINE;
    m_path.append(point);
}

void FreeLine::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    // A path of n points gives n - 1 segments, so a single point has nothing to draw.
    if (m_path.size() >= 2) {
        QVector<QLine> segments;
        segments.reserve(m_path.size() - 1);
        for (int i = 1; i < m_path.size(); ++i)
            segments.append(QLine(Drawable(m_manager->ImageToView(m_path.at(i - 1), onView)),
                                  Drawable(m_manager->ImageToView(m_path.at(i), onView))));
        painter->save();
        ApplyLinePen(painter, onView);
        painter->drawLines(segments);
        painter->restore();
    }
    BaseShape::Paint(painter, onView, drawHandles);
}

int FreeLine::GetCursor() const
{
    return Qt::ArrowCursor;
}

void FreeLine::OnMouseMove(QPoint point)
{
    if (m_creating)
        m_path.append(point);
}

void FreeLine::OnMouseRelease(QPoint)
{
    m_creating = false;
}

bool FreeLine::InRange(QPoint)
{
    return false;
}

void FreeLine::CreateLabel() {}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
