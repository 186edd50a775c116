/*
 * Draws an open polyline press by press and shows it as an item with its total length. While
 * drawing, the manager's generating annotation holds the committed points, and the tool adds a
 * preview path through them to the cursor, reread at each move. A double click or finishAnnotation
 * goes through complete, which adds the end point, stores the chain and ends the generating, or
 * cancels a chain that is too short. The item keeps its points in annotation coordinates and maps
 * them to item coordinates for painting and bounds; hit tests go the other way, from the item
 * point to annotation coordinates.
 */
#include "brokenlineannotation.h"

#include "annotation.h"
#include "annotationhittest.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolsupport.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
#include "unitscale.h"

#include <QAction>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cfloat>
#include <limits>

namespace {

using AnnotationToolSupport::formatValue;

} // namespace

BrokenLineAnnotationTool::BrokenLineAnnotationTool(AnnotationManger *manager,
                                                   ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

BrokenLineAnnotationTool::~BrokenLineAnnotationTool()
{
    // The preview path sits in the scene, so without this it would stay there after the tool is
    // gone.
    removePreview();
}

QString BrokenLineAnnotationTool::name() const
{
    return QStringLiteral("rectanglementannotation");
}

QAction *BrokenLineAnnotationTool::getToolAction()
{
    if (!m_toolAction)
        m_toolAction = AnnotationToolSupport::makeToolAction(QStringLiteral("BrokenLineAnnotation"), tr("BrokenLine"), name());
    return m_toolAction;
}

void BrokenLineAnnotationTool::removePreview()
{
    QGraphicsItem *path = m_rubberPath;
    removeAid(path);
    // The local above is a base-class copy of the pointer, so the member is cleared separately.
    // mouseMoveEvent makes a new path only when it is null; a stale value would be used after
    // removal.
    m_rubberPath = nullptr;
    removeLiveLabel();
}

void BrokenLineAnnotationTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    removePreview();
    m_points.clear();
}

void BrokenLineAnnotationTool::appendPoint(QPointF scenePos)
{
    AnnotationManger *manager = annotationManager();
    // A press on the last point is dropped, which keeps segments of zero length out of the chain.
    if (!manager || !m_drawing || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    QtAnnotation *generating = manager->generatingAnnotation();
    if (!generating)
        return;
    // The annotation receives float values while m_lastPoint keeps full precision, so the repeat
    // test above compares unrounded positions.
    generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
    m_lastPoint = scenePos;
}

void BrokenLineAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    AnnotationTool::mouseMoveEvent(event);
    AnnotationManger *manager = annotationManager();
    QtAnnotation *generating = manager ? manager->generatingAnnotation() : nullptr;
    if (m_drawing && v->scene() && generating && generating->getAnnotation()) {
        if (!m_rubberPath) {
            m_rubberPath = new QGraphicsPathItem;
            // The highest float value as depth keeps the preview above items with a lower one.
            m_rubberPath->setZValue(double(FLT_MAX));
            v->scene()->addItem(m_rubberPath);
        }
        const QPointF c = v->mapToScene(event->pos());
        // Read afresh at each move, so points committed by a press since the last one show up. The
        // copy also serves complete as a fallback; the cursor is added only to the preview, never
        // to the annotation.
        m_points = generating->getAnnotation()->getCoordinates();
        QPolygonF polyline(QVector<QPointF>(m_points.begin(), m_points.end()));
        polyline << c;
        QPainterPath path;
        path.addPolygon(polyline);
        // This is the length of the open segment alone, while the finished item shows the whole
        // chain. From a last point (0, 0) to the cursor at (3, 4) it reads 5 times the unit scale.
        showLiveLabel(formatValue(QLineF(m_lastPoint, c).length() * GetUnitScale()) + QtAnnotation::unitSuffix(), c);
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
        m_rubberPath->setPen(previewPen(annotationSettings().lineColor, annotationSettings().lineWidth));
        m_rubberPath->setPath(path);
    }
    event->accept();
}

void BrokenLineAnnotationTool::complete(QMouseEvent *doubleClick, QPoint viewPos)
{
    // Comes before the checks so that the preview disappears on every way out, also when nothing
    // was being drawn.
    removePreview();
    AnnotationManger *manager = annotationManager();
    QGraphicsView *v = view();
    if (!m_drawing || !manager || !v) {
        if (doubleClick)
            AnnotationTool::mouseDoubleClickEvent(doubleClick);
        return;
    }
    // The points as they are now (a press after the last move has added
    // one), then the end point unless it repeats the last.
    QtAnnotation *generating = manager->generatingAnnotation();
    std::vector<QPointF> points = generating && generating->getAnnotation()
                                      ? generating->getAnnotation()->getCoordinates()
                                      : m_points;
    const QPointF end = v->mapToScene(viewPos);
    // Qt delivers a press before the double click, so the end point may already be in the chain.
    // With (0, 0) and (10, 0) stored, ending at (10, 0) keeps two points, while ending at (10, 5)
    // makes three.
    if (points.empty() || QLineF(points.back(), end).length() != 0)
        points.push_back(end);
    if (generating && points.size() >= 2) {
        // The full chain is stored before the generating ends, so the annotation that is kept
        // includes the end point.
        generating->setCoordinates(points);
        manager->endGenerating(false);
    } else {
        cancelAnnotation();
        if (doubleClick)
            AnnotationTool::mouseDoubleClickEvent(doubleClick);
    }
    // Reached after both keeping and cancelling, so the next drawing starts with no points left
    // over.
    resetDrawing();
    m_points.clear();
}

void BrokenLineAnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    complete(event, event->pos());
}

void BrokenLineAnnotationTool::finishAnnotation(QPoint viewPos)
{
    complete(nullptr, viewPos);
}

BrokenLineQtAnnotation::BrokenLineQtAnnotation(std::shared_ptr<Annotation> annotation,
                                               AnnotationManger *manager, float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

QPolygonF BrokenLineQtAnnotation::itemPolygon() const
{
    QPolygonF polygon;
    if (!m_annotation)
        return polygon;
    const std::vector<QPointF> coordinates = m_annotation->getCoordinates();
    polygon.reserve(int(coordinates.size()));
    const qreal s = qreal(m_coordinateScale);
    for (const QPointF &p : coordinates)
        polygon << p * s;
    // One transform for the whole chain (long strokes).
    return sceneTransform().inverted().map(polygon);
}

QRectF BrokenLineQtAnnotation::boundingRect() const
{
    if (!m_annotation || m_annotation->pointCount() == 0)
        return QRectF();
    // Sensitivity and outline width are screen sizes, so dividing by the zoom gives scene units.
    // With 5 and 2 at zoom 2 the rectangle grows by 3.5 on each side. A zoom of zero or less
    // counts as 1.
    const qreal grow = (qreal(annotationSettings().selectionSensitivity) + qreal(m_outlineWidth))
                       / qreal(m_zoom > 0 ? m_zoom : 1.0f);
    return itemPolygon().boundingRect().adjusted(-grow, -grow, grow, grow);
}

bool BrokenLineQtAnnotation::chainContains(const QPointF &point, double g, bool closed) const
{
    // The rectangle rejects distant points before the chain is examined. It is already widened by
    // the sensitivity, so a near miss beside an outer edge still reaches the real test.
    if (!m_annotation || !boundingRect().contains(point))
        return false;
    const qreal scale = qreal(m_coordinateScale > 0 ? m_coordinateScale : 1.0f);
    // Dividing the scene position by the scale gives annotation coordinates, the ones the chain is
    // stored in: at scale 2, scene point (20, 10) is tested as (10, 5).
    return AnnotationHitTest::chainHit(m_annotation->getCoordinates(), mapToScene(point) / scale, g, closed);
}

bool BrokenLineQtAnnotation::contains(const QPointF &point) const
{
    return chainContains(point,
                         double(annotationSettings().selectionSensitivity) / double(m_zoom > 0 ? m_zoom : 1.0f),
                         false);
}

bool BrokenLineQtAnnotation::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    // Only the path's current position is tested; its outline and the selection mode have no
    // effect.
    return contains(path.currentPosition());
}

QString BrokenLineQtAnnotation::composeLabel() const
{
    if (!m_annotation)
        return QString();
    return formatValue(m_annotation->length() * GetUnitScale()) + unitSuffix();
}

void BrokenLineQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                   QWidget *widget)
{
    if (!m_annotation)
        return;
    // Must come first, because the pen width below is divided by the zoom: a width of 2 at zoom 4
    // becomes 0.5 units, which is 2 pixels on screen.
    updateZoom(painter);
    if (m_annotation->pointCount() >= 2) {
        painter->save();
        painter->setPen(QPen(QBrush(paintColor()), qreal(m_lineWidth) / qreal(m_zoom),
                             Qt::PenStyle(m_lineStyle), Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(itemPolygon());
        painter->restore();
    }
    setLabelPos(QPointF(0, 0));
    setLabelText(composeLabel());
    QtAnnotation::paint(painter, option, widget);
}

void BrokenLineQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    hoverNearestVertex(event->scenePos());
}

TV_ANNOTATION_TOOL_REGISTRATION(BrokenLineAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(BrokenLineQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        18, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new BrokenLineQtAnnotation(annotation, manager, 1.0f);
        });
}
