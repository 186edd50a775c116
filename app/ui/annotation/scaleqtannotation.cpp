#include "scaleqtannotation.h"

#include "annotation.h"
#include "annotationitemfactory.h"

#include <QPainter>
#include <QPen>

#include <cmath>

ScaleQtAnnotation::ScaleQtAnnotation(std::shared_ptr<Annotation> annotation,
                                     AnnotationManger *manager, float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
    m_labelFont.setPointSize(10);
    setToolTip(QString());
}

ScaleQtAnnotation::~ScaleQtAnnotation() = default;

double ScaleQtAnnotation::savedScale() const
{
    return m_savedScale;
}

void ScaleQtAnnotation::setSavedScale(double scale)
{
    m_savedScale = scale;
}

QRectF ScaleQtAnnotation::boundingRect() const
{
    if (!m_annotation || m_annotation->pointCount() != 2)
        return QRectF();
    const qreal e = 5.0 / qreal(m_zoom > 0 ? m_zoom : 1.0f);
    const QPointF p1 = mapFromScene(m_annotation->point(0));
    const QPointF p2 = mapFromScene(m_annotation->point(1));
    const QRectF bar = QRectF(p1, p2).normalized();
    return bar.adjusted(0, -e, 0, e);
}

void ScaleQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_annotation || m_annotation->pointCount() != 2)
        return;
    updateZoom(painter);
    const qreal z = qreal(m_zoom);
    painter->save();
    const QColor c = paintColor();
    painter->setPen(QPen(QBrush(isSelected() ? c.lighter(150) : c), qreal(m_barWidth) / z,
                         Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const QPointF p1 = mapFromScene(m_annotation->point(0));
    const QPointF p2 = mapFromScene(m_annotation->point(1));
    painter->drawLine(p1, p2);
    const qreal tick = 5.0 / z;
    for (const QPointF &p : {p1, p2})
        painter->drawLine(QLineF(std::trunc(p.x()), std::trunc(p.y() - tick), std::trunc(p.x()),
                                 std::trunc(p.y() + tick)));
    painter->restore();
}

TV_ANNOTATION_ITEM_REGISTRATION(ScaleQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        24, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new ScaleQtAnnotation(annotation, manager, 1.0f);
        });
}
