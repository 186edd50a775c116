/*
 * Holds the vertical ruler at the shared thickness while its height follows the view, and
 * announces each new size to its listeners.
 */
#include "cverruler.h"

#include <QGraphicsView>
#include <QResizeEvent>

namespace ORVIK {
namespace UI {

CVerRuler::CVerRuler(QGraphicsView *view)
    : EdgeRuler(view, Qt::Vertical)
{
    setFixedSize(thickness(), view->height());
}

void CVerRuler::resizeEvent(QResizeEvent *event)
{
    setFixedSize(thickness(), event->size().height());
    emit sizeChanged(size());
    EdgeRuler::resizeEvent(event);
}

} // namespace UI
} // namespace ORVIK
