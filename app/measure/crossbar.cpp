/*
 * Draws a horizontal and a vertical line through the middle of the image, provided BeginPaint
 * agrees to the current settings. The ends are computed in image pixels and converted one by one.
 */
#include "crossbar.h"

#include "ioverlayermanager.h"
#include "measuresettingssource.h"

#include <QPainter>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

CrossBar::CrossBar(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : FixedOverlay(point, manager, showHandles, SHAPE_CROSS_BAR)
{
}

CrossBar::~CrossBar() = default;

void CrossBar::Paint(QPainter *painter, bool onView, bool)
{
    if (!painter)
        return;
    // Saved outside the condition, so the restore below matches it even when nothing is drawn.
    painter->save();
    if (BeginPaint(painter, MeasureSettingsSource::current().showCrossBar(), m_manager->CurrentProperty(), onView)) {
        const QSize image = m_manager->ImageSize();
        const int w = image.width(), h = image.height();
        const auto view = [&](int x, int y) { return Drawable(m_manager->ImageToView(QPoint(x, y), onView)); };
        // Halves are rounded down: an image of 641 x 480 gets its lines at y 240 and x 320.
        painter->drawLine(view(0, h / 2), view(w, h / 2));
        painter->drawLine(view(w / 2, 0), view(w / 2, h));
    }
    painter->restore();
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
