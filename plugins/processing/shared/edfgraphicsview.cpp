/*
 * Shows one pixmap in a scene the view owns and lets the user pan and zoom it. SetPixmap swaps the
 * picture inside a single item, so zoom and scroll position carry over from one image to the next.
 * Dragging moves the scroll bars by the distance between successive mouse positions, while the
 * wheel changes the view transform within the scale limits.
 */
#include "edfgraphicsview.h"

#include <QGraphicsPixmapItem>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace ORVIK {
namespace PLUGIN {

EDFGraphicsView::EDFGraphicsView(QWidget *parent)
    : QGraphicsView(parent)
{
    setScene(&m_scene);
}

EDFGraphicsView::~EDFGraphicsView()
{
    // The member scene is destroyed before the QGraphicsView base, so the view lets go of it
    // first.
    setScene(nullptr);
}

void EDFGraphicsView::SetPixmap(const QPixmap &pixmap)
{
    if (!m_item) {
        m_item = new QGraphicsPixmapItem;
        // The scene owns the item from here on; m_item is only a shortcut to it.
        m_scene.addItem(m_item);
    }
    m_scene.setSceneRect(0, 0, pixmap.width(), pixmap.height());
    m_item->setPixmap(pixmap);
}

void EDFGraphicsView::FitView()
{
    fitInView(sceneRect(), Qt::KeepAspectRatio);
}

QPixmap EDFGraphicsView::GetPixmap() const
{
    return m_item ? m_item->pixmap() : QPixmap();
}

void EDFGraphicsView::scrollBy(const QPoint &from, const QPoint &to)
{
    // Dragging from x 100 to 130 gives dx -30, so the picture follows the mouse to the right. In
    // right-to-left layouts the horizontal bar runs the other way, so the sign flips.
    const int dx = layoutDirection() == Qt::RightToLeft ? to.x() - from.x() : from.x() - to.x();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + from.y() - to.y());
}

void EDFGraphicsView::mousePressEvent(QMouseEvent *event)
{
    // A second button pressed during a drag does not restart it; the first release of any button
    // ends it.
    if (!m_dragging) {
        m_dragging = true;
        m_last = event->pos();
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void EDFGraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        scrollBy(m_last, event->pos());
        m_last = event->pos();
        viewport()->update();
    }
    event->accept();
}

void EDFGraphicsView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_last.isNull())
        scrollBy(m_last, event->pos());
    if (m_dragging) {
        m_dragging = false;
        m_last = QPoint();
        viewport()->setCursor(Qt::ArrowCursor);
    }
    event->accept();
}

void EDFGraphicsView::wheelEvent(QWheelEvent *event)
{
    const QPoint cursor = event->position().toPoint();
    const QPointF scenePoint = mapToScene(cursor);
    const double w = viewport()->width();
    const double h = viewport()->height();
    const double s = transform().m11();
    if (event->angleDelta().y() > 0) {
        // The last step is shortened to land on the limit: at scale 4.5 a full step would give
        // 5.4, so the factor becomes 5 / 4.5.
        const double factor = s * kStep > kMaxScale ? kMaxScale / s : kStep;
        scale(factor, factor);
    } else {
        const double factor = s / kStep < kMinScale ? kMinScale / s : 1.0 / kStep;
        scale(factor, factor);
        // Maps the scene point with the new scale; subtracting the cursor position gives the
        // scroll values that keep that point under the cursor.
        const QPointF mapped = transform().map(scenePoint);
        horizontalScrollBar()->setValue(int(mapped.x() - (cursor.x() / w) * w));
        verticalScrollBar()->setValue(int(mapped.y() - (cursor.y() / h) * h));
        viewport()->update();
    }
    event->accept();
}

// fitPending belongs to the caller and is cleared only once a picture was shown, so an empty icon
// leaves the first fit still to come.
void EDFGraphicsView::ShowIcon(const QIcon &icon, bool &fitPending)
{
    if (icon.isNull())
        return;
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        return;
    SetPixmap(icon.pixmap(sizes.first()));
    if (fitPending) {
        FitView();
        fitPending = false;
    }
}

} // namespace PLUGIN
} // namespace ORVIK
