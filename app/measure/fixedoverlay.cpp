/*
 * Neutral answers for overlays that are switched rather than edited, plus the common gate for
 * painting. A derived Paint calls BeginPaint first and draws only when it returns true. The gate
 * changes the painter's pen, so the caller puts save and restore around it.
 */
#include "fixedoverlay.h"

#include "ioverlayermanager.h"

#include <QPainter>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

FixedOverlay::FixedOverlay(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles, int type)
    : BaseShape(point, manager, showHandles)
{
    m_type = type;
    m_creating = false;
}

int FixedOverlay::GetCursor() const
{
    return -1;
}

QString FixedOverlay::ToString() const
{
    return QString();
}

QString FixedOverlay::GetMeasureRow() const
{
    return QString();
}

void FixedOverlay::OnMouseMove(QPoint) {}

bool FixedOverlay::InRange(QPoint)
{
    return false;
}

void FixedOverlay::CreateLabel() {}

bool FixedOverlay::BeginPaint(QPainter *painter, bool enabled, const ShapeProperty *source, bool onView)
{
    if (!painter || !enabled || m_removed || !m_visible)
        return false;
    const QSize image = m_manager->ImageSize();
    if (image.width() <= 0 || image.height() <= 0)
        return false;
    // Copied anew at each paint, before the pen is set, so a changed source style shows at the
    // next repaint.
    if (source)
        SetProperty(*source);
    ApplyLinePen(painter, onView);
    return true;
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
