/*
 * Turns two presses into a hexagon and shows it as a canvas item. While drawing, the tool rebuilds
 * a preview on each mouse move from the start point and the cursor; the closing press computes the
 * points the same way, hands them to the item the manager is generating and ends the generation.
 * The item keeps no polygon of its own: bounds, hit test and painting read the annotation's
 * coordinates each time. The registration at the end ties the item to type 10.
 */
#include "regularpolygonannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationhittest.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "polyannotation.h"
#include "qgraphicstextitemwithbackground.h"
#include "shapegeometry.h"
#include "unitscale.h"

#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// Preview and committed shape share this count, so the result matches what was shown.
constexpr int kEdges = 6;

QPolygonF toPolygon(const std::vector<QPointF> &points)
{
    return QPolygonF(QVector<QPointF>(points.begin(), points.end()));
}

} // namespace

RegularPolygonAnnotationTool::RegularPolygonAnnotationTool(AnnotationManger *manager,
                                                           ORVIK::MEASURE::SHAPE_TYPE type)
    : MeasureShapeTool(manager, type)
{
}

RegularPolygonAnnotationTool::~RegularPolygonAnnotationTool()
{
    removeAids();
}

QString RegularPolygonAnnotationTool::name() const
{
    return QStringLiteral("regularpolygonannotation");
}

QAction *RegularPolygonAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("RegularPolygonAnnotation"),
                                      tr("RegularPolygon"), name());
}

void RegularPolygonAnnotationTool::removeAids()
{
    removeAid(m_preview);
    removeAid(m_radiusLine);
    removeLiveLabel();
}

// Without a view nothing happens, and the event is not accepted either. The aids created here stay
// in m_radiusLine and m_preview until removeAids.
void RegularPolygonAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    AnnotationTool::mouseMoveEvent(event);
    if (m_drawing && v->scene()) {
        const QPointF c = v->mapToScene(event->pos());
        const QPen pen = previewPen(annotationSettings().lineColor, annotationSettings().lineWidth);
        auto *line = AnnotationDraw::ensureAid<QGraphicsLineItem>(m_radiusLine, v->scene());
        line->setPen(pen);
        line->setLine(QLineF(c, m_startPoint));
        auto *preview = AnnotationDraw::ensureAid<QGraphicsPolygonItem>(m_preview, v->scene());
        preview->setPen(pen);
        preview->setPolygon(toPolygon(ORVIK::MEASURE::RegularPolygonPoints(m_startPoint, c, kEdges)));
        showLiveLabel(AnnotationDraw::valueText(QLineF(c, m_startPoint).length() * GetUnitScale())
                          + QtAnnotation::unitSuffix(),
                      c);
        // The check covers the case that showLiveLabel left no label. The text colour differs from
        // the aids, which use the line colour.
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
    }
    event->accept();
}

void RegularPolygonAnnotationTool::appendPoint(QPointF scenePos)
{
    AnnotationManger *manager = annotationManager();
    auto *generating = manager ? qobject_cast<RegularPolygonQtAnnotation *>(manager->generatingAnnotation())
                               : nullptr;
    // A press at the last point is ignored: centre and vertex would coincide and the hexagon would
    // have no size. The drawing stays open for another press.
    if (!m_drawing || !generating || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    const QPointF centre = m_startPoint;
    // Both point sets go in before the generation ends, so the manager finishes an item that
    // already has its shape.
    generating->setCoordinates(ORVIK::MEASURE::RegularPolygonPoints(centre, scenePos, kEdges));
    generating->setDerivedPoints({centre, scenePos});
    manager->endGenerating(false);
    removeAids();
    resetDrawing();
}

RegularPolygonQtAnnotation::RegularPolygonQtAnnotation(std::shared_ptr<Annotation> annotation,
                                                       AnnotationManger *manager, float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

// The geometry change is announced before the points are replaced, because the scene needs the old
// bounds to be still valid then. The hook and the signal follow once the new points are in place.
void RegularPolygonQtAnnotation::setDerivedPoints(const std::vector<QPointF> &points)
{
    prepareGeometryChange();
    if (m_annotation)
        m_annotation->setDerivedPoints(points);
    geometryHook();
    emit annotationChanged(this);
}

// Coordinates times the scale give scene positions, and the inverse scene transform takes them to
// item space. With a scale of 2 and the item moved to (3, 0), the coordinate (10, 5) becomes (20,
// 10) in the scene and (17, 10) in the item.
QPolygonF RegularPolygonQtAnnotation::itemPolygon() const
{
    QPolygonF polygon;
    if (!m_annotation)
        return polygon;
    const qreal s = qreal(m_coordinateScale);
    for (const QPointF &p : m_annotation->getCoordinates())
        polygon << p * s;
    return sceneTransform().inverted().map(polygon);
}

QRectF RegularPolygonQtAnnotation::boundingRect() const
{
    const QPolygonF polygon = itemPolygon();
    if (polygon.isEmpty())
        return QRectF();
    // Dividing by the zoom keeps the margin constant on screen: 8 + 2 pixels at zoom 2 add 5 units
    // on each side. contains rejects points outside these bounds, so a smaller margin would cut
    // off part of its hit zone.
    const qreal grow = (qreal(annotationSettings().selectionSensitivity) + qreal(m_outlineWidth))
                       / AnnotationDraw::safeZoom(m_zoom);
    return polygon.boundingRect().adjusted(-grow, -grow, grow, grow);
}

bool RegularPolygonQtAnnotation::contains(const QPointF &point) const
{
    if (!m_annotation || !boundingRect().contains(point))
        return false;
    const std::vector<QPointF> c = m_annotation->getCoordinates();
    const std::size_t n = c.size();
    if (n < 2)
        return false;
    // The edges are tested in annotation coordinates, hence the division; a scale that is not
    // positive counts as 1.
    const qreal scale = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
    const QPointF q = mapToScene(point) / scale;
    const double d = double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
    // The modulo closes the outline: with six points, i = 5 tests the edge from point 5 back to
    // point 0.
    for (std::size_t i = 0; i < n; ++i)
        if (AnnotationHitTest::edgeHit(c[i], c[(i + 1) % n], q, d))
            return true;
    return false;
}

QString RegularPolygonQtAnnotation::composeLabel() const
{
    return m_annotation ? PolyQtAnnotation::perimeterAndArea(*m_annotation) : QString();
}

void RegularPolygonQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                       QWidget *widget)
{
    if (!m_annotation)
        return;
    painter->save();
    // Comes first because the pen below is built from m_zoom.
    updateZoom(painter);
    if (m_annotation->pointCount() >= 2) {
        painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolygon(itemPolygon());
        // Label position and text are set before the base paint, so it runs with the values of the
        // current shape.
        setLabelPos(mapFromScene(m_annotation->boxCenter() * qreal(m_coordinateScale)));
        setLabelText(composeLabel());
        QtAnnotation::paint(painter, option, widget);
    }
    painter->restore();
}

void RegularPolygonQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    hoverNearestVertex(event->scenePos());
}

TV_ANNOTATION_TOOL_REGISTRATION(RegularPolygonAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(RegularPolygonQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        10, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new RegularPolygonQtAnnotation(annotation, manager, 1.0f);
        });
}
