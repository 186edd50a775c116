/*
 * Collects a freehand outline by appending the pointer position on each move while drawing;
 * ClosedOutline does the painting.
 */
#include "penshape.h"

#include "measurelabel.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

PenShape::PenShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool)
    : ClosedOutline(point, manager, false, SHAPE_FREE_REGION)
{
}

void PenShape::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    // Cleared at each paint, so a value set after construction has no effect.
    m_showHandles = false;
    ClosedOutline::Paint(painter, onView, drawHandles);
}

void PenShape::OnMouseMove(QPoint point)
{
    if (!m_creating)
        return;
    m_pending = point;
    // Points are not thinned; repeated positions are kept too.
    m_anchors.append(point);
}

void PenShape::OnMouseRelease(QPoint)
{
    if (m_labelHit)
        ClampLabel();
}

QString PenShape::RowName() const
{
    return tr("irregularPolygon");
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
