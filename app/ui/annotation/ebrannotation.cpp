/*
 * Measures the distance between two points and draws it as a segment with a long normal through
 * each end. The tool previews these three lines with scene items after the first point; the second
 * point ends the drawing and removes them. The item clips the same lines to the scene bounds,
 * accepts hits on each of them and shows the scaled length at the middle.
 */
#include "ebrannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
#include "unitscale.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

EBRAnnotationTool::EBRAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

EBRAnnotationTool::~EBRAnnotationTool()
{
    removeAids();
}

QString EBRAnnotationTool::name() const
{
    return QStringLiteral("EBRmentannotation");
}

QAction *EBRAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("EBRAnnotation"), tr("EBR"), name());
}

// Runs on cancel, on completion and on destruction; the next move of a new drawing makes the lines
// again through ensureAid.
void EBRAnnotationTool::removeAids()
{
    removeAid(m_limitA);
    removeAid(m_limitB);
    removeAid(m_segment);
    removeLiveLabel();
}

void EBRAnnotationTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    removeAids();
}

void EBRAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    // The event is adjusted before the base class sees it, just as in mouseMoveEvent, so the
    // placed point agrees with the preview.
    constrainToAxis(event);
    AnnotationTool::mousePressEvent(event);
}

void EBRAnnotationTool::appendPoint(QPointF scenePos)
{
    AnnotationManger *manager = annotationManager();
    QtAnnotation *generating = manager ? manager->generatingAnnotation() : nullptr;
    if (!m_drawing || !generating || !generating->getAnnotation()
        || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    // Read before the append, which changes the count: the first point only becomes m_lastPoint,
    // the second completes the measurement. The check above refuses a second point on the first.
    const bool empty = generating->getAnnotation()->pointCount() == 0;
    generating->appendPoint(scenePos);
    if (empty) {
        m_lastPoint = scenePos;
        return;
    }
    manager->endGenerating(false);
    removeAids();
    resetDrawing();
}

void EBRAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    constrainToAxis(event);
    AnnotationTool::mouseMoveEvent(event);
    const QPointF c = v->mapToScene(event->pos());
    // Outside the scene rectangle the preview stays where the last move left it.
    if (!v->sceneRect().contains(c))
        return;
    if (m_drawing && v->scene()) {
        QGraphicsScene *scene = v->scene();
        auto *a = AnnotationDraw::ensureAid<QGraphicsLimitLineItem>(m_limitA, scene);
        auto *b = AnnotationDraw::ensureAid<QGraphicsLimitLineItem>(m_limitB, scene);
        auto *segment = AnnotationDraw::ensureAid<QGraphicsLineItem>(m_segment, scene);
        const QPen pen = previewPen(annotationSettings().lineColor, annotationSettings().lineWidth);
        // The casts give the list a single element type, which the loop needs.
        for (QGraphicsLineItem *line : {static_cast<QGraphicsLineItem *>(a), static_cast<QGraphicsLineItem *>(b), segment})
            line->setPen(pen);
        segment->setLine(QLineF(c, m_lastPoint));
        // On the last point the segment has no normal.
        const std::optional<QLineF> normal = SceneLines::normalAt(c, m_lastPoint, kEBRNormalLength);
        a->setVisible(bool(normal));
        b->setVisible(bool(normal));
        if (normal) {
            // The normal is built at the cursor and shifted by the segment to reach the first
            // point: with the cursor at (30, 0) and the first point at (0, 0), the shift is (-30,
            // 0).
            a->setLine(*normal);
            b->setLine(normal->translated(m_lastPoint - c));
        }
        showLiveLabel(tr("Length") + ":" + AnnotationDraw::valueText(segment->line().length() * GetUnitScale())
                          + QtAnnotation::unitSuffix(),
                      c);
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
    }
    event->accept();
}

EBRQtAnnotation::EBRQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                 float coordinateScale)
    : SceneWideQtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

QString EBRQtAnnotation::composeLabel() const
{
    if (!m_annotation)
        return QString();
    return tr("Length") + " : " + AnnotationDraw::valueText(m_annotation->length() * GetUnitScale()) + unitSuffix();
}

// Hits the segment or either normal. Distances are in annotation coordinates and are multiplied by
// the zoom before they are compared with the sensitivity, so the tolerance stays the same on
// screen.
bool EBRQtAnnotation::contains(const QPointF &point) const
{
    if (!m_annotation || m_annotation->pointCount() != 2 || !boundingRect().contains(point))
        return false;
    const qreal s = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
    const QPointF q = mapToScene(point) / s;
    const QPointF a = m_annotation->point(0);
    const QPointF b = m_annotation->point(1);
    const double zoom = AnnotationDraw::safeZoom(m_zoom);
    const double sensitivity = double(annotationSettings().selectionSensitivity);
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    // Coinciding ends give no direction and would divide by zero below, so only the distance to
    // the point counts.
    if (length == 0)
        return QLineF(q, a).length() * zoom < sensitivity;
    // Distances to the segment's line and to the normals through a and b,
    // from the unit direction: nothing near 2^31 is computed.
    const QPointF u = d / length;
    const QPointF qa = q - a;
    const QPointF qb = q - b;
    // The cross product with the unit direction gives the distance to the segment's line; the dot
    // products below give the distances to the two normals.
    const double wS = std::abs(qa.x() * u.y() - qa.y() * u.x());
    const double wA = std::abs(QPointF::dotProduct(qa, u));
    const double wB = std::abs(QPointF::dotProduct(qb, u));
    const double v = std::min({wS, wA, wB});
    if (v * zoom >= sensitivity)
        return false;
    // v is a copy of one of the three, so the comparison is exact. On a tie with a normal, the
    // normal wins and the check of the ends is skipped.
    const bool onSegmentLine = v == wS && wS < wA && wS < wB;
    // Between the ends wA + wB equals the length, so o is just -wS; beyond an end it falls
    // quickly. For ends (0, 0) and (100, 0), point (40, 2) gives -2 and hits at sensitivity 5 and
    // zoom 1, while (150, 2) gives -102 and misses.
    const double o = length - wS - wA - wB;
    return !(onSegmentLine && std::abs(o) * zoom > sensitivity);
}

void EBRQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (!m_annotation || m_annotation->pointCount() != 2)
        return;
    painter->save();
    updateZoom(painter);
    const qreal s = qreal(m_coordinateScale);
    // Ends and clipping rectangle are in scene coordinates; only the clipped parts are mapped to
    // the item.
    const QPointF a = m_annotation->point(0) * s;
    const QPointF b = m_annotation->point(1) * s;
    const QRectF rect = sceneBounds();
    painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
    // Only the parts inside the image reach the painter.
    if (const std::optional<QLineF> normal = SceneLines::normalAt(a, b, kEBRNormalLength)) {
        for (const QLineF &line : {*normal, normal->translated(b - a)})
            if (const std::optional<QLineF> part = SceneLines::clipped(line, rect))
                painter->drawLine(mapFromScene(part->p1()), mapFromScene(part->p2()));
    }
    if (const std::optional<QLineF> part = SceneLines::clipped(QLineF(a, b), rect))
        painter->drawLine(mapFromScene(part->p1()), mapFromScene(part->p2()));
    const QPointF middle = mapFromScene((a + b) / 2);
    const double zoom = AnnotationDraw::safeZoom(m_zoom);
    // Dividing by the zoom keeps the square's screen size: a handle size of 6 at zoom 0.5 gives a
    // half side of 12 units, so 12 pixels across.
    const double half = annotationSettings().handleSize / zoom;
    painter->setPen(QPen(QBrush(QColor(0, 0, 0)), 1.0 / zoom));
    painter->setBrush(QColor(255, 255, 255, 120));
    painter->drawRect(QRectF(middle.x() - half, middle.y() - half, 2 * half, 2 * half));
    setLabelPos(middle);
    // Composed at every paint, so a changed unit scale shows with the next repaint.
    setLabelText(composeLabel());
    SceneWideQtAnnotation::paint(painter, option, widget);
    // Restored only after the base class has painted, so its painter changes are undone as well.
    painter->restore();
}

void EBRQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    SceneWideQtAnnotation::hoverMoveEvent(event);
    hoverNearestVertex(event->scenePos());
}

TV_ANNOTATION_TOOL_REGISTRATION(EBRAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(EBRQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        38, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            // A scale of 1.0 makes annotation coordinates equal to scene coordinates.
            return new EBRQtAnnotation(annotation, manager, 1.0f);
        });
}
