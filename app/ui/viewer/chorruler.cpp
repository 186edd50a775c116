/*
 * Sizes a horizontal edge ruler, first to its view's width and, on each resize, to five times the
 * scene's width, then announces the size through sizeChanged.
 */
#include "chorruler.h"

#include <QGraphicsView>
#include <QResizeEvent>

#include <algorithm>

namespace ORVIK {
namespace UI {

CHorRuler::CHorRuler(QGraphicsView *view)
    : EdgeRuler(view, Qt::Horizontal)
{
    setFixedSize(view->width(), thickness());
}

void CHorRuler::resizeEvent(QResizeEvent *event)
{
    if (QGraphicsView *v = view()) {
        const double wide = 5.0 * v->sceneRect().width();
        // Clamped while still a double, because an out-of-range conversion to int is undefined.
        setFixedSize(int(std::clamp(wide, 0.0, double(QWIDGETSIZE_MAX))), thickness());
    }
    emit sizeChanged(size());
    EdgeRuler::resizeEvent(event);
}

} // namespace UI
} // namespace ORVIK
