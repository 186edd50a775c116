/*
 * Paints a bar between two points with end ticks and a length text; line width, ticks and text are
 * divided by the zoom to keep their screen size. paint measures the text and stores its box, which
 * boundingRect reads back, so the bounds include the text only after a first paint. Without
 * exactly two points there are no bounds and nothing is drawn.
 */
#include "scaleqtannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "unitscale.h"

#include <QFontMetrics>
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

// The unit scale converts the annotation's length: 200 at a unit scale of 0.5 is shown as 100.
QString ScaleQtAnnotation::lengthText() const
{
    if (!m_annotation)
        return QString();
    return AnnotationDraw::valueText(GetUnitScale() * m_annotation->length()) + unitSuffix();
}

QRect ScaleQtAnnotation::textRect() const
{
    return m_textRect;
}

// Where paint puts the text origin: centred above the bar's middle.
static QPoint textOrigin(const QPointF &middle, const QRect &text)
{
    // The result is the left end of the text's baseline. For a middle of (100.4, 50) and a 41 x 12
    // text it is (80, 44), so the baseline lies above the bar.
    return QPoint(int(std::lround(middle.x())) - text.width() / 2,
                  int(std::lround(middle.y())) - text.height() / 2);
}

QRectF ScaleQtAnnotation::boundingRect() const
{
    if (!m_annotation || m_annotation->pointCount() != 2)
        return QRectF();
    const qreal e = 5.0 / qreal(m_zoom > 0 ? m_zoom : 1.0f);
    const QPointF p1 = mapFromScene(m_annotation->point(0));
    const QPointF p2 = mapFromScene(m_annotation->point(1));
    // A horizontal bar has no height, so e adds the reach of the ticks: 2.5 units up and down at
    // zoom 2.
    const QRectF bar = QRectF(p1, p2).normalized().adjusted(0, -e, 0, e);
    if (m_textRect.isEmpty())
        return bar;
    return bar | QRectF(m_textRect.translated(textOrigin((p1 + p2) / 2, m_textRect)));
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
    // Tick ends are cut to whole item coordinates: at zoom 2, the point (10.7, 20) gets a tick at
    // x = 10 from y = 17 to 22.
    for (const QPointF &p : {p1, p2})
        painter->drawLine(QLineF(std::trunc(p.x()), std::trunc(p.y() - tick), std::trunc(p.x()),
                                 std::trunc(p.y() + tick)));

    // A copy, since scaling m_labelFont itself would shrink or grow it again with each paint. A
    // font sized in pixels reports no positive point size and falls back to 10.
    QFont font = m_labelFont;
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(points / z);
    const QString text = lengthText();
    const QRect rect = QFontMetrics(font).boundingRect(text);
    // The bounds hold the text: announce a change of its box, not every paint.
    if (rect != m_textRect) {
        // Must precede the assignment, because boundingRect reads m_textRect.
        prepareGeometryChange();
        m_textRect = rect;
    }
    painter->setFont(font);
    painter->drawText(textOrigin((p1 + p2) / 2, rect), text);
    painter->restore();
}

TV_ANNOTATION_ITEM_REGISTRATION(ScaleQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        24, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new ScaleQtAnnotation(annotation, manager, 1.0f);
        });
}
