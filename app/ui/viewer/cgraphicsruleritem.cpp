/*
 * Implements a draggable measuring line that reports its length in item units. Hovering sets
 * m_state to 0 over an end square, 1 over the rest of the ruler and 2 when the pointer is gone;
 * mouseMoveEvent then moves one end or both and emits CalibrationSize. The drawing, the bounds and
 * the hit area are all built from the two ends and their unit normal, with pixel sizes divided by
 * the zoom that paint last stored. Until setBounds supplies a rectangle, nothing is drawn or
 * dragged.
 */
#include "cgraphicsruleritem.h"

#include "sceneitemview.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace ORVIK {
namespace UI {

namespace {

// Screen pixels, like the two constants below. Guides reach this far to each side of the line, and
// paint clips them to the bounds.
constexpr double kGuideReach = 50000.0;
constexpr double kBandHalfWidth = 20.0;
constexpr double kTickStep = 20.0;

} // namespace

CGraphicsRulerItem::CGraphicsRulerItem(const QPointF &centre, double length, QGraphicsItem *parent)
    : ViewerRulerItem(parent)
{
    // Starts horizontal: centre x 100 and length 40 put the ends at 80 and 120.
    m_ends = {QPointF(centre.x() - length / 2.0, centre.y()),
              QPointF(centre.x() + length / 2.0, centre.y())};
    setAcceptHoverEvents(true);
}

CGraphicsRulerItem::~CGraphicsRulerItem() = default;

void CGraphicsRulerItem::setBounds(const QRectF &bounds)
{
    m_bounds = bounds;
    // A repaint is enough, as boundingRect does not depend on m_bounds.
    update();
}

QSizeF CGraphicsRulerItem::lengthSize() const
{
    return QSizeF(length(), 0.0);
}

bool CGraphicsRulerItem::isActive() const
{
    return m_state != 2;
}

double CGraphicsRulerItem::length() const
{
    const QPointF d = m_ends[0] - m_ends[1];
    return std::hypot(d.x(), d.y());
}

// Turns the line's direction by a quarter and divides it by its length: a difference of (3, 4)
// gives (0.8, -0.6). On false, n is left untouched.
bool CGraphicsRulerItem::normal(QPointF *n) const
{
    const QPointF d = m_ends[0] - m_ends[1];
    const double l = std::hypot(d.x(), d.y());
    // Written as a negation so that NaN is rejected too.
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    *n = QPointF(d.y() / l, -d.x() / l);
    return true;
}

QRectF CGraphicsRulerItem::endSquare(int index) const
{
    const double a = m_endSize / m_zoom;
    return QRectF(m_ends[index] - QPointF(a, a), QSizeF(2 * a, 2 * a));
}

QRectF CGraphicsRulerItem::boundingRect() const
{
    const double grow = m_endSize / m_zoom;
    QPointF n;
    QRectF box;
    if (normal(&n)) {
        const QPointF g = n * (kGuideReach / m_zoom);
        QPolygonF corners;
        corners << m_ends[0] + g << m_ends[0] - g << m_ends[1] + g << m_ends[1] - g;
        box = corners.boundingRect();
    } else {
        box = QRectF(m_ends[0], m_ends[1]).normalized();
    }
    return box.normalized().adjusted(-grow, -grow, grow, grow);
}

QPainterPath CGraphicsRulerItem::shape() const
{
    QPainterPath path;
    // The end squares overlap the band. With the default odd-even rule the overlaps would become
    // holes that miss the pointer.
    path.setFillRule(Qt::WindingFill);
    QPointF n;
    if (normal(&n)) {
        const QPointF b = n * (kBandHalfWidth / m_zoom);
        QPolygonF band;
        band << m_ends[0] + b << m_ends[0] - b << m_ends[1] - b << m_ends[1] + b;
        path.addPolygon(band);
        path.closeSubpath();
    }
    path.addRect(endSquare(0));
    path.addRect(endSquare(1));
    return path;
}

bool CGraphicsRulerItem::contains(const QPointF &point) const
{
    return shape().contains(point);
}

bool CGraphicsRulerItem::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    // Tests one point, the path's current position, and ignores the mode. An area that merely
    // crosses the ruler does not count unless that point lies on it.
    return contains(path.currentPosition());
}

QVector<QLineF> CGraphicsRulerItem::lines(double zoom) const
{
    QVector<QLineF> out;
    out.append(QLineF(m_ends[0], m_ends[1]));
    QPointF n;
    if (!normal(&n) || !(zoom > 0.0))
        return out;
    const QPointF middle = (m_ends[0] + m_ends[1]) / 2.0;
    const QPointF g = n * (kGuideReach / zoom);
    for (const QPointF &p : {m_ends[0], m_ends[1], middle})
        out.append(QLineF(p + g, p - g));
    const double step = kTickStep / zoom;
    // Ticks run from the middle towards each end, so both sides draw the one at the middle.
    for (int side = 0; side < 2; ++side) {
        const QPointF toEnd = m_ends[side] - middle;
        const double half = std::hypot(toEnd.x(), toEnd.y());
        const QPointF u = toEnd / half;
        out.reserve(out.size() + int(half / step) + 2);
        // Example: at zoom 2 the step is 10 units, so a half of 45 gets ticks at 0, 10, 20, 30 and
        // 40. The end itself gets none, as a guide is already there. Multiplying k afresh avoids
        // adding up rounding errors.
        for (qint64 k = 0; double(k) * step < half; ++k) {
            const QPointF q = middle + u * (double(k) * step);
            // Each fifth tick, counted from the middle, reaches 20 pixels to either side, the
            // others 10.
            const double t = (k % 5 == 0 ? 20.0 : 10.0) / zoom;
            out.append(QLineF(q + n * t, q - n * t));
        }
    }
    return out;
}

void CGraphicsRulerItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const double zoom = paintedZoom(painter);
    // The bounds grow with 1/zoom: a real change is announced to the scene.
    if (std::abs(zoom - m_zoom) > 0.01) {
        prepareGeometryChange();
        m_zoom = zoom;
    }
    // Checked after the zoom update, so the item's geometry follows the view even while nothing is
    // drawn.
    if (m_bounds.isNull())
        return;
    painter->save();
    // Replaces the painter's current clip and cuts the long guides off at the bounds; restore
    // brings the old clip back.
    painter->setClipRect(m_bounds, Qt::ReplaceClip);
    QPen pen(m_color, m_penWidth / m_zoom, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawLines(lines(m_zoom));
    pen.setColor(Qt::white);
    painter->setPen(pen);
    painter->drawRect(endSquare(0));
    painter->drawRect(endSquare(1));
    painter->restore();
}

void CGraphicsRulerItem::setViewCursor(const QCursor &cursor)
{
    if (QWidget *viewport = firstViewport(this))
        viewport->setCursor(cursor);
}

void CGraphicsRulerItem::hoverEnterEvent(QGraphicsSceneHoverEvent *)
{
    if (QWidget *viewport = firstViewport(this))
        m_savedCursor = viewport->cursor();
    setViewCursor(Qt::SizeAllCursor);
    m_state = 1;
}

void CGraphicsRulerItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    m_state = 1;
    QCursor cursor(Qt::SizeAllCursor);
    for (int i = 0; i < 2; ++i) {
        // The squares are tested before settling for a move of the whole ruler, since they overlap
        // its band.
        if (endSquare(i).contains(event->pos())) {
            cursor = QCursor(Qt::CrossCursor);
            m_state = 0;
            break;
        }
    }
    setViewCursor(cursor);
}

void CGraphicsRulerItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    setViewCursor(m_savedCursor);
    m_state = 2;
}

void CGraphicsRulerItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    m_pressed = true;
    m_lastPos = event->pos();
    event->accept();
}

void CGraphicsRulerItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    const QPointF p = event->pos();
    if (m_pressed && !m_bounds.isNull()) {
        if (m_state == 0) {
            prepareGeometryChange();
            const QPointF d0 = p - m_ends[0];
            const QPointF d1 = p - m_ends[1];
            // Chosen afresh on each move; at equal distance end 1 is taken.
            const int nearest = std::hypot(d0.x(), d0.y()) < std::hypot(d1.x(), d1.y()) ? 0 : 1;
            // Outside the bounds the end stays at its last valid place, yet the length is still
            // emitted below.
            if (m_bounds.contains(p))
                m_ends[nearest] = p;
        } else if (m_state == 1) {
            const QPointF d = p - m_lastPos;
            // Returning here skips the update of m_lastPos, so the next step is measured from the
            // last accepted position. After a refused move from 50 to 70, a move to 55 shifts the
            // ruler by 5 and keeps it under the pointer.
            if (!m_bounds.contains(m_ends[0] + d) || !m_bounds.contains(m_ends[1] + d))
                return;
            prepareGeometryChange();
            m_ends[0] += d;
            m_ends[1] += d;
        }
        emit CalibrationSize(lengthSize());
    }
    m_lastPos = p;
}

void CGraphicsRulerItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    m_pressed = false;
}

void CGraphicsRulerItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *)
{
    // The second press of a double click arrives here and not in mousePressEvent, so it does not
    // start a drag.
    emit showRuler(lengthSize());
}

} // namespace UI
} // namespace ORVIK
