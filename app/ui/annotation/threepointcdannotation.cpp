/*
 * Measures the distance between the centres of two circles, each given by three rim points:
 * coordinates 0 to 2 and 3 to 5. While drawing, the tool completes the missing point with the
 * cursor and shows circles, a line and a value for the stage reached. The item takes centres and
 * radii from the annotation's derived points and values, and hasShape guards the code that indexes
 * them. Hovering records in m_hoverIndex what lies nearest, and moveBy reads it to choose between
 * one circle and the whole item.
 */
#include "threepointcdannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "shapegeometry.h"
#include "unitscale.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using AnnotationDraw::circleRect;

ThreePointCDAnnotationTool::ThreePointCDAnnotationTool(AnnotationManger *manager,
                                                       ORVIK::MEASURE::SHAPE_TYPE type)
    : MeasureShapeTool(manager, type)
{
}

ThreePointCDAnnotationTool::~ThreePointCDAnnotationTool()
{
    removeAids();
}

QString ThreePointCDAnnotationTool::name() const
{
    return QStringLiteral("ThreePointCenterDistanceAnnotation");
}

QAction *ThreePointCDAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("ThreePointCDAnnotation"),
                                      tr("ThreePointCenterDistance"), name());
}

void ThreePointCDAnnotationTool::removeAids()
{
    removeAid(m_firstCircle);
    removeAid(m_secondCircle);
    removeAid(m_previewLine);
    removeLiveLabel();
}

void ThreePointCDAnnotationTool::appendPoint(QPointF scenePos)
{
    appendOrCommit(scenePos, 5);
}

void ThreePointCDAnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    selectItemAt(event->pos());
}

void ThreePointCDAnnotationTool::finishAnnotation(QPoint viewPos)
{
    finishWithAtLeast(viewPos, 5);
}

// n counts the points already placed, and p stands in for the next one. At least one must be
// placed: any count outside 1 to 4 reaches the default case, which reads points 3 and 4.
void ThreePointCDAnnotationTool::updateAids(const Annotation &annotation, const QPointF &p,
                                            QGraphicsScene *scene)
{
    auto *first = penAid<QGraphicsEllipseItem>(m_firstCircle, scene);
    auto *second = penAid<QGraphicsEllipseItem>(m_secondCircle, scene);
    auto *line = penAid<QGraphicsLineItem>(m_previewLine, scene);
    const int n = annotation.pointCount();
    QPointF c1;
    double r1 = 0;
    // With two points the first circle still follows the cursor; from three on it is fixed by its
    // own points.
    if (n == 2)
        ORVIK::MEASURE::CircleFrom3Points(annotation.point(0), annotation.point(1), p, c1, r1);
    else if (n >= 3)
        ORVIK::MEASURE::CircleFrom3Points(annotation.point(0), annotation.point(1),
                                          annotation.point(2), c1, r1);
    // The aids persist between moves, so visibility is set each time: the first circle appears
    // from two placed points, the second from five.
    first->setVisible(n >= 2);
    second->setVisible(n >= 5);
    if (n >= 2)
        first->setRect(circleRect(c1, r1));
    QString name = tr("Length");
    QLineF measured;
    // The measured line per stage: first point to cursor, radius of the first circle, first centre
    // to cursor, fourth point to cursor, and finally centre to centre. The same line is drawn and
    // labelled.
    switch (n) {
    case 1:
        measured = QLineF(annotation.point(0), p);
        break;
    case 2:
        name = tr("Radius");
        measured = QLineF(c1, p);
        break;
    case 3:
        measured = QLineF(c1, p);
        break;
    case 4:
        measured = QLineF(p, annotation.point(3));
        break;
    default: {
        QPointF c2;
        double r2 = 0;
        ORVIK::MEASURE::CircleFrom3Points(annotation.point(3), annotation.point(4), p, c2, r2);
        second->setRect(circleRect(c2, r2));
        measured = QLineF(c1, c2);
        break;
    }
    }
    line->setLine(measured);
    showValueLabel(name + ":" + AnnotationDraw::valueText(GetUnitScale() * measured.length()) + " "
                       + QtAnnotation::unitSuffix(),
                   p);
}

ThreePointCDQtAnnotation::ThreePointCDQtAnnotation(std::shared_ptr<Annotation> annotation,
                                                   AnnotationManger *manager, float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

// Six coordinates, two centres and two radii. Callers index all of these without further checks,
// so a partly built annotation must fail here.
bool ThreePointCDQtAnnotation::hasShape() const
{
    return m_annotation && m_annotation->pointCount() == 6 && m_annotation->derivedPoints().size() == 2
           && m_annotation->derivedValues().size() == 2;
}

// A drag that began on a centre shifts only the three rim points of that circle, 0 to 2 or 3 to 5;
// otherwise the whole item moves. Both ranges are limited by the point count, so an unfinished
// annotation is not read past its end.
void ThreePointCDQtAnnotation::moveBy(const QPointF &delta)
{
    if (!m_annotation)
        return;
    const int n = m_annotation->pointCount();
    int first = 0;
    int last = n;
    if (m_hoverIndex == kFirstCentre) {
        last = std::min(3, n);
    } else if (m_hoverIndex == kSecondCentre) {
        first = 3;
    } else {
        QtAnnotation::moveBy(delta);
        return;
    }
    for (int i = first; i < last; ++i)
        moveCoordinateBy(i, delta);
}

void ThreePointCDQtAnnotation::setCoordinate(int index, const QPointF &scenePos)
{
    if (m_annotation)
        QtAnnotation::setCoordinate(index, scenePos);
}

QRectF ThreePointCDQtAnnotation::boundingRect() const
{
    if (!hasShape())
        return QRectF();
    const qreal scale = qreal(m_coordinateScale);
    QRectF bounds;
    for (int i = 0; i < 2; ++i) {
        const QPointF c = mapFromScene(m_annotation->derivedPoints()[size_t(i)] * scale);
        // 3 * i picks the first rim point of each circle, 0 or 3. Measuring the radius between
        // mapped points gives it in item units, whatever the scale and transform.
        const QPointF rim = mapFromScene(m_annotation->point(3 * i) * scale);
        bounds |= circleRect(c, QLineF(c, rim).length());
    }
    const double grow = AnnotationDraw::hitMargin(m_outlineWidth, m_zoom);
    return bounds.adjusted(-grow, -grow, grow, grow);
}

bool ThreePointCDQtAnnotation::contains(const QPointF &point) const
{
    if (!hasShape() || !boundingRect().contains(point))
        return false;
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    const QPointF q = mapToScene(point) / scale;
    const double t = double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
    const std::vector<QPointF> centres = m_annotation->derivedPoints();
    const std::vector<double> radii = m_annotation->derivedValues();
    // The distance to a rim is the difference between the distance to the centre and the radius:
    // 53 from the centre of a circle of radius 50 gives 3. The smallest of both rims and the
    // centre line decides, so the inside of a circle is no hit. A sensitivity of 8 at zoom 2
    // allows less than 4.
    const double d1 = std::abs(QLineF(q, centres[0]).length() - radii[0]);
    const double d2 = std::abs(QLineF(q, centres[1]).length() - radii[1]);
    // Coincident centres: the distance to that point, not to a vertical line.
    const double h = ORVIK::MEASURE::PointLineDistance(QLineF(centres[0], centres[1]), q);
    return std::min({h, d1, d2}) < t;
}

// Only the end position of the path is tested; its outline and the selection mode play no part.
bool ThreePointCDQtAnnotation::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    return contains(path.currentPosition());
}

void ThreePointCDQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    if (!hasShape())
        return;
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    const QPointF q = event->scenePos() / scale;
    const double z = AnnotationDraw::safeZoom(m_zoom);
    // Distances here are multiplied by the zoom, so they compare directly with the sensitivity in
    // screen pixels.
    std::pair<int, double> nearest = AnnotationDraw::nearestPoint(m_annotation->getCoordinates(), q, z);
    // Decided before the centres compete, so the pointing hand appears for rim points only.
    const bool onPoint = nearest.second < double(annotationSettings().selectionSensitivity);
    AnnotationDraw::setViewCursor(this, onPoint ? Qt::PointingHandCursor : Qt::SizeAllCursor);
    const std::vector<QPointF> centres = m_annotation->derivedPoints();
    const double toFirst = QLineF(q, centres[0]).length() * z;
    // A centre wins only when strictly nearer than what was found before. With a rim point 12
    // pixels away, a first centre 3 units away at zoom 2 counts as 6 and replaces it; the second
    // must then beat 6.
    if (toFirst < nearest.second)
        nearest = {kFirstCentre, toFirst};
    if (nearest.second > QLineF(q, centres[1]).length() * z)
        nearest.first = kSecondCentre;
    m_hoverIndex = nearest.first;
    m_hoverNextIndex = -1;
    // A centre is no point: the drag moves its circle instead of a vertex.
    setHandleHovered(onPoint && m_hoverIndex < kFirstCentre);
}

void ThreePointCDQtAnnotation::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverLeaveEvent(event);
    // Clears the remembered centre, so that a later moveBy does not shift a single circle.
    m_hoverIndex = -1;
    setHandleHovered(false);
}

void ThreePointCDQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                     QWidget *widget)
{
    if (!m_annotation)
        return;
    // The zoom is updated even when there is no complete shape to draw.
    updateZoom(painter);
    if (!hasShape())
        return;
    const qreal scale = qreal(m_coordinateScale);
    const std::vector<QPointF> centres = m_annotation->derivedPoints();
    const QPointF c1 = mapFromScene(centres[0] * scale);
    const QPointF c2 = mapFromScene(centres[1] * scale);
    // Radii are measured in item units like in boundingRect, so the painted circles match the
    // bounds.
    const double r1 = QLineF(c1, mapFromScene(m_annotation->point(0) * scale)).length();
    const double r2 = QLineF(c2, mapFromScene(m_annotation->point(3) * scale)).length();
    // The label sits halfway between the centres: for (10, 0) and (30, 0) at (20, 0). It is set
    // before the base paint runs.
    setLabelPos((c1 + c2) / 2);
    setLabelText(tr("Length") + ": " + AnnotationDraw::valueText(GetUnitScale() * m_annotation->length()) + " "
                 + unitSuffix());
    painter->save();
    painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(c1, r1, r1);
    painter->drawEllipse(c2, r2, r2);
    painter->drawLine(c1, c2);
    // Restored before the dots and the base paint, so neither inherits the outline pen.
    painter->restore();
    AnnotationDraw::drawCentreDot(painter, c1, m_zoom);
    AnnotationDraw::drawCentreDot(painter, c2, m_zoom);
    QtAnnotation::paint(painter, option, widget);
}

TV_ANNOTATION_TOOL_REGISTRATION(ThreePointCDAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(ThreePointCDQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        31, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new ThreePointCDQtAnnotation(annotation, manager, 1.0f);
        });
}
