/*
 * Draws vertical and then horizontal lines at multiples of the grid width, once the common gate
 * has passed and loaded the style.
 */
#include "gridline.h"

#include "ioverlayermanager.h"
#include "measuresettingssource.h"

#include <QPainter>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

GridLine::GridLine(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : FixedOverlay(point, manager, showHandles, SHAPE_GRID_LINE)
{
}

GridLine::~GridLine() = default;

void GridLine::Paint(QPainter *painter, bool onView, bool)
{
    if (!painter)
        return;
    painter->save();
    // BeginPaint must run before gridWidth is read, since it takes over the manager's style. A
    // width below 1 would keep the loops from advancing.
    if (BeginPaint(painter, MeasureSettingsSource::current().showGridLine(), m_manager->ManagerProperty(), onView)
        && m_property.gridWidth >= 1) {
        const QSize image = m_manager->ImageSize();
        const qint64 g = m_property.gridWidth;
        const auto view = [&](qint64 x, qint64 y) {
            return Drawable(m_manager->ImageToView(QPoint(int(x), int(y)), onView));
        };
        // The 64-bit counter cannot overflow near the int limit. Width 100 and g = 25 give lines
        // at 25, 50 and 75.
        for (qint64 x = g; x < image.width(); x += g) {
            QPoint lower = view(x, image.height());
            lower.setY(lower.y() / 4 * 4);
            painter->drawLine(view(x, 0), lower);
        }
        for (qint64 y = g; y < image.height(); y += g)
            painter->drawLine(view(0, y), view(image.width(), y));
    }
    painter->restore();
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
