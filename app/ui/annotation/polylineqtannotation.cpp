/*
 * Draws an annotation's points as an open line and reports bounds that cover it. Both methods map
 * the scene points afresh on each call, so a point change leaves nothing to refresh here. They
 * share the zoom, which paint stores before it divides the pen width.
 */
#include "polylineqtannotation.h"

#include "annotation.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>

PolylineQtAnnotation::PolylineQtAnnotation(std::shared_ptr<Annotation> annotation,
                                           AnnotationManger *manager, float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

PolylineQtAnnotation::~PolylineQtAnnotation() = default;

QRectF PolylineQtAnnotation::boundingRect() const
{
    if (!m_annotation)
        return QRectF();
    QPolygonF polygon;
    for (const QPointF &p : m_annotation->getCoordinates())
        polygon << mapFromScene(p);
    // The outline width in item units: 3.5 at zoom 2 gives 1.75 on each side.
    const qreal margin = qreal(m_outlineWidth) / qreal(m_zoom > 0 ? m_zoom : 1.0f);
    return polygon.boundingRect().adjusted(-margin, -margin, margin, margin);
}

void PolylineQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                 QWidget *widget)
{
    // Must come first, because the pen width below is divided by m_zoom.
    updateZoom(painter);
    if (m_annotation && m_annotation->pointCount() >= 2) {
        QPolygonF polygon;
        for (const QPointF &p : m_annotation->getCoordinates())
            polygon << mapFromScene(p);
        painter->save();
        painter->setPen(QPen(QBrush(paintColor()), qreal(m_lineWidth) / qreal(m_zoom),
                             Qt::PenStyle(m_lineStyle)));
        painter->drawPolyline(polygon);
        painter->restore();
    }
    QtAnnotation::paint(painter, option, widget);
}
