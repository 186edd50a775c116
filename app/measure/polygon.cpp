/*
 * Builds a polygon from clicks: moves only update the pending point, and each release while
 * drawing appends a vertex.
 */
#include "polygon.h"

#include "measurelabel.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

Polygon::Polygon(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : ClosedOutline(point, manager, showHandles, SHAPE_POLYGON_10)
{
}

void Polygon::OnMouseMove(QPoint point)
{
    if (m_creating)
        m_pending = point;
}

void Polygon::OnMouseRelease(QPoint point)
{
    if (m_creating)
        m_anchors.append(point);
    // Tested apart from m_creating, so label drags on a finished polygon are handled too.
    if (m_labelHit)
        ClampLabel();
}

QString Polygon::RowName() const
{
    return tr("Polygon");
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
