/*
 * Shows an Annotation in a graphics scene as an open polyline; bounding box and drawing are
 * computed afresh from the shared object's coordinates, and moves are written into that object.
 */
#include "qtannotation.h"

#include "annotation.h"

#include <QPainter>
#include <QPolygonF>

namespace {

QPolygonF polygonOf(const Annotation &annotation)
{
    QPolygonF polygon;
    for (const QPointF &p : annotation.getCoordinates())
        polygon << p;
    return polygon;
}

} // namespace

QtAnnotation::QtAnnotation(std::shared_ptr<Annotation> annotation, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_annotation(std::move(annotation))
{
    setFlag(QGraphicsItem::ItemIsSelectable);
}

QtAnnotation::~QtAnnotation() = default;

std::shared_ptr<Annotation> QtAnnotation::getAnnotation() const
{
    return m_annotation;
}

void QtAnnotation::moveBy(const QPointF &offset)
{
    if (!m_annotation)
        return;
    // Must precede the move: boundingRect is derived from the coordinates, and the scene has to
    // learn of the change while the old box still holds.
    prepareGeometryChange();
    m_annotation->moveBy(offset);
    update();
    emit annotationChanged();
}

QRectF QtAnnotation::boundingRect() const
{
    if (!m_annotation)
        return QRectF();
    // The margin gives flat lines an area: (0, 0) to (10, 0) becomes 14 by 4.
    return polygonOf(*m_annotation).boundingRect().adjusted(-2, -2, 2, 2);
}

void QtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_annotation || m_annotation->getCoordinates().size() < 2)
        return;
    // Width 0 makes a cosmetic pen, one pixel wide at any zoom.
    painter->setPen(QPen(m_annotation->storedColor().isValid() ? m_annotation->storedColor()
                                                                : QColor(Qt::red),
                         0));
    painter->drawPolyline(polygonOf(*m_annotation));
}
