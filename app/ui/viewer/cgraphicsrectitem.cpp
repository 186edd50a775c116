/*
 * Lets the user drag a rectangle or its handles with the mouse and labels it with a caption, which
 * can show the mean gray level of a histogram. Hovering decides what a drag will do:
 * hoverMoveEvent stores a zone, and mouseMoveEvent applies the pointer to the side, corner or
 * whole rectangle that the zone stands for. Releasing the button normalises the result and reports
 * it through locChanged. paint records the zoom in m_zoom, and the handles, caption box and bounds
 * derive their sizes from it, so they stay in step with what was last drawn.
 */
#include "cgraphicsrectitem.h"

#include "sceneitemview.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace ORVIK {
namespace UI {

CGraphicsRectItem::CGraphicsRectItem(const QRectF &rect, QGraphicsItem *parent)
    : ViewerRegionItem(rect, parent), m_caption(tr("Auto Expose Area"))
{
    // Without hover events m_zone would stay 9 and a drag would change nothing.
    setAcceptHoverEvents(true);
}

CGraphicsRectItem::~CGraphicsRectItem() = default;

void CGraphicsRectItem::setCaption(const QString &caption)
{
    // The bounds include the caption box, so the scene must be told before the text changes.
    prepareGeometryChange();
    m_caption = caption;
    update();
}

void CGraphicsRectItem::setColor(const QColor &color)
{
    m_color = color;
}

bool CGraphicsRectItem::isMovableMode() const
{
    // Zone 9 means the pointer is not over the item; 0 to 7 are the handles and 8 the rest of the
    // item.
    return m_zone != 9;
}

QVector<QRectF> CGraphicsRectItem::handles() const
{
    const QRectF r = rect().normalized();
    // Half the side of a square. At zoom 2 it is 4 / 2 = 2 units, so a square is 4 units wide and
    // covers 8 screen pixels.
    const double a = m_handleSize / m_zoom;
    const QPointF centres[] = {r.topLeft(),
                               r.topRight(),
                               r.bottomLeft(),
                               r.bottomRight(),
                               QPointF(r.center().x(), r.top()),
                               QPointF(r.center().x(), r.bottom()),
                               QPointF(r.left(), r.center().y()),
                               QPointF(r.right(), r.center().y())};
    QVector<QRectF> out;
    for (const QPointF &c : centres)
        out.append(QRectF(c - QPointF(a, a), QSizeF(2 * a, 2 * a)));
    return out;
}

QRectF CGraphicsRectItem::captionBox() const
{
    const QRectF r = rect().normalized();
    const QRectF text = QFontMetricsF(m_font).boundingRect(m_caption).adjusted(-4, -4, 4, 4);
    // The same scale as the caption in paint; change both together.
    const double s = 1.5 / m_zoom;
    QRectF box(text.topLeft() * s, text.bottomRight() * s);
    box.moveTopLeft(r.topLeft());
    box.setTop(box.top() - text.width());
    return box.normalized();
}

QRectF CGraphicsRectItem::boundingRect() const
{
    const double a = m_handleSize / m_zoom;
    // The squares are centred on the frame, so they stick out by a on each side.
    return rect().normalized().adjusted(-a, -a, a, a).united(captionBox()).normalized();
}

void CGraphicsRectItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const double zoom = paintedZoom(painter);
    // The bounds grow with 1/zoom: a real change is announced to the scene.
    if (std::abs(zoom - m_zoom) > 0.01) {
        prepareGeometryChange();
        // Set before drawing starts: pen width, handles and caption below all divide by it and
        // have to fit the bounds just announced.
        m_zoom = zoom;
    }
    const QRectF r = rect().normalized();
    const double w = m_penWidth / m_zoom;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    // This solid black line shows through the gaps of the dotted line drawn over it.
    painter->setPen(QPen(Qt::black, w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRect(r);
    painter->setPen(QPen(m_color, w, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRect(r);
    painter->setPen(QPen(Qt::white, w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRects(handles());

    const double s = 1.5 / m_zoom;
    painter->scale(s, s);
    QPainterPath path;
    // The painter is now scaled by s, so positions are divided by s to land on the frame's corner:
    // at zoom 1, a left edge of 30 is passed as 20 and drawn at 20 * 1.5 = 30. The offset of 4 is
    // scaled too and comes to 6 screen pixels at any zoom.
    path.addText(QPointF(r.left() / s, r.top() / s - 4), m_font, m_caption);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 75));
    painter->drawRect(path.boundingRect().adjusted(-2, -2, 2, 2));
    painter->setBrush(m_color);
    painter->drawPath(path);
    painter->restore();
}

void CGraphicsRectItem::setViewCursor(const QCursor &cursor)
{
    if (QWidget *viewport = firstViewport(this))
        viewport->setCursor(cursor);
}

void CGraphicsRectItem::hoverEnterEvent(QGraphicsSceneHoverEvent *)
{
    // Read before the cursor is replaced; hoverLeaveEvent puts it back.
    if (QWidget *viewport = firstViewport(this))
        m_savedCursor = viewport->cursor();
    setViewCursor(Qt::SizeAllCursor);
}

void CGraphicsRectItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    // Both tables run parallel to handles(), so the three must keep the same order. Zone numbers
    // differ from the index for the last three: bottom is 7, left 5 and right 6.
    static const int zones[] = {0, 1, 2, 3, 4, 7, 5, 6};
    static const Qt::CursorShape cursors[] = {Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
                                              Qt::SizeVerCursor,   Qt::SizeVerCursor,
                                              Qt::SizeHorCursor,   Qt::SizeHorCursor};
    const QVector<QRectF> squares = handles();
    for (int i = 0; i < squares.size(); ++i) {
        // The first match wins, so on a tiny rectangle with overlapping squares a corner is taken
        // before an edge.
        if (squares[i].contains(event->pos())) {
            m_zone = zones[i];
            setViewCursor(cursors[i]);
            return;
        }
    }
    m_zone = 8;
    setViewCursor(Qt::SizeAllCursor);
}

void CGraphicsRectItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    setViewCursor(m_savedCursor);
    m_zone = 9;
}

void CGraphicsRectItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    m_pressed = true;
    m_lastPos = event->pos();
    // Accepting the press makes this item receive the moves and the release that follow.
    event->accept();
}

void CGraphicsRectItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    QPointF p = event->pos();
    const QRectF sceneRect = scene() ? scene()->sceneRect() : QRectF();
    if (scene()) {
        // An item position is compared directly with the scene rectangle. This holds as long as
        // the item stays at the scene origin without a transform; dragging keeps to that by
        // changing rect() and not the item's position.
        p.setX(qBound(sceneRect.left(), p.x(), sceneRect.right()));
        p.setY(qBound(sceneRect.top(), p.y(), sceneRect.bottom()));
    }
    if (!m_pressed)
        return;
    prepareGeometryChange();
    const QPointF d = p - m_lastPos;
    QRectF r = rect();
    switch (m_zone) {
    // The opposite corner stays put, so pulling past it gives a negative size: a left edge dragged
    // to 60 with the right at 50 has width -10. It is left that way during the drag, because
    // normalising here would swap the sides that m_zone refers to.
    case 0: r.setTopLeft(p); break;
    case 1: r.setTopRight(p); break;
    case 2: r.setBottomLeft(p); break;
    case 3: r.setBottomRight(p); break;
    case 4: r.setTop(p.y()); break;
    case 5: r.setLeft(p.x()); break;
    case 6: r.setRight(p.x()); break;
    case 7: r.setBottom(p.y()); break;
    case 8: r.translate(d); break;
    default: break;
    }
    // Shifts the rectangle back inside without resizing it: 80 to 110 in a scene ending at 100
    // becomes 70 to 100. Right and bottom are checked last, so they win if the rectangle is larger
    // than the scene.
    if (scene()) {
        if (r.left() < sceneRect.left())
            r.moveLeft(sceneRect.left());
        if (r.top() < sceneRect.top())
            r.moveTop(sceneRect.top());
        if (r.right() > sceneRect.right())
            r.moveRight(sceneRect.right());
        if (r.bottom() > sceneRect.bottom())
            r.moveBottom(sceneRect.bottom());
    }
    setRect(r);
    // Stores the clamped position, so pointer travel outside the scene does not add to the next
    // step.
    m_lastPos = p;
}

void CGraphicsRectItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    const QRectF r = rect().normalized();
    // Sent before setRect, so a directly connected slot should use the argument; rect() may still
    // have a negative size.
    emit locChanged(r);
    setRect(r);
}

int CGraphicsRectItem::meanLevel(const QVector<double> &histogram)
{
    qint64 count = 0;
    double weighted = 0.0;
    for (int i = 0; i < histogram.size(); ++i) {
        const double bin = histogram[i];
        if (!std::isfinite(bin) || bin <= 0.0)
            continue;
        // The cap lies below the largest qint64, which keeps the conversion defined. Truncation
        // happens after each bin, so two bins of 0.6 leave the count at 0.
        count = qint64(std::min(double(count) + bin, 9.0e18));
        weighted += double(i) * bin;
    }
    if (count <= 0 || !std::isfinite(weighted))
        return 0;
    // Example: bins {0, 2, 2} give 6 / 4 = 1.5, which rounds to 2.
    const double mean = std::floor(weighted / double(count) + 0.5);
    return std::isfinite(mean) ? int(qBound(0.0, mean, 2147483647.0)) : 0;
}

void CGraphicsRectItem::onChangeGray(QVector<double> red, QVector<double> green,
                                     QVector<double> blue, QVector<double> gray, int left,
                                     int right, double gamma, bool)
{
    // Seven arguments select the other overload; the ROI flag is dropped.
    onChangeGray(red, green, blue, gray, left, right, gamma);
}

void CGraphicsRectItem::onChangeGray(const QVector<double> &, const QVector<double> &,
                                     const QVector<double> &, const QVector<double> &gray, int,
                                     int, double)
{
    const int m = meanLevel(gray);
    setCaption(QStringLiteral("ROI_GRAY:") + QString::number(m));
    qDebug() << "gray: " << m;
}

} // namespace UI
} // namespace ORVIK
