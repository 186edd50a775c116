/*
 * Draws a filled pennant whose foot is m_center and answers hits on the square that encloses it.
 * Both take their size from the screen setting, Paint as drawn pixels and InRange converted to
 * image pixels.
 */
#include "flag.h"

#include "ioverlayermanager.h"
#include "measuresettingssource.h"

#include <QPainter>
#include <QPolygon>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

Flag::Flag(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(point, manager, showHandles)
{
    m_type = SHAPE_FLAG;
    m_creating = false;
}

void Flag::CreateLabel() {}

int Flag::GetCursor() const
{
    return m_bodyHit ? Qt::SizeAllCursor : -1;
}

QPolygon Flag::Outline(QPoint v, int b)
{
    // With v = (100, 100) and b = 38 the corners are (100, 62), (138, 62), (103, 81) and (103,
    // 100).
    return QPolygon({v, QPoint(v.x(), v.y() - b), QPoint(v.x() + b, v.y() - b), QPoint(v.x() + 3, v.y() - b / 2),
                     QPoint(v.x() + 3, v.y())});
}

bool Flag::InRange(QPoint p)
{
    const qint64 s = m_manager->ViewToImageLength(MeasureSettingsSource::current().screenPixelsPerCm());
    // The borders are exclusive, so a point exactly on the foot is no hit.
    return m_center.x() < p.x() && p.x() < m_center.x() + s && m_center.y() - s < p.y() && p.y() < m_center.y();
}

void Flag::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    // A negative setting becomes 0, which keeps the outline from flipping below the foot.
    const int b = qBound(0, MeasureSettingsSource::current().screenPixelsPerCm(), 1 << 20);
    const QPoint v = Drawable(m_manager->ImageToView(m_center, onView));
    painter->save();
    ApplyLinePen(painter, onView);
    painter->setBrush(QColor::fromRgba(m_property.lineColor));
    painter->drawPolygon(Outline(v, b), Qt::OddEvenFill);
    painter->restore();
    BaseShape::Paint(painter, onView, drawHandles);
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
