/*
 * Lets the user draw an angle from three points, the vertex first and then the ends of the two
 * arms, and shows the finished annotation. During drawing the tool adds clicked points to the
 * manager's generating annotation, while a CAngleGraphicsItem previews them together with the
 * mouse position. The third point removes the preview and ends the generating. AngleQtAnnotation
 * then paints from the Annotation's own angle and radius, so preview and finished item compute
 * these separately and share only drawAngleArc().
 */
#include "angleannotation.h"

#include "annotation.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolsupport.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
#include "shapegeometry.h"
#include "unitscale.h"

#include <QAction>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

using AnnotationToolSupport::formatValue;

// Sixteenths of a degree, truncated, held inside the int range.
int sixteenths(double degrees)
{
    // Converting NaN or infinity to int is undefined, so both become 0.
    if (!std::isfinite(degrees))
        return 0;
    // QPainter counts in sixteenths of a degree: 90.03 degrees gives 1440.48, cut to 1440. The
    // clamp comes before the cast because an out-of-range double cannot be converted either.
    return int(std::clamp(std::trunc(degrees * 16), -2147483647.0, 2147483647.0));
}

// The arc from the start direction (truncated to whole degrees) over span
// degrees, on the square of half side r round the vertex.
void drawAngleArc(QPainter *painter, const QPointF &vertex, double r, double start, double span)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative radii.
    if (!(r > 0) || !std::isfinite(r))
        return;
    // Only the start loses its fraction: a start of 30.7 and a span of 45.5 degrees become 480 and
    // 728.
    painter->drawArc(QRectF(vertex.x() - r, vertex.y() - r, 2 * r, 2 * r),
                     sixteenths(std::trunc(std::isfinite(start) ? start : 0)), sixteenths(span));
}

} // namespace

AngleAnnotationTool::CAngleGraphicsItem::CAngleGraphicsItem() = default;
AngleAnnotationTool::CAngleGraphicsItem::~CAngleGraphicsItem() = default;

void AngleAnnotationTool::CAngleGraphicsItem::setPoints(const QList<QPointF> &points)
{
    // Must come before the points change, because the scene still has the item filed under its old
    // bounding rectangle.
    prepareGeometryChange();
    m_points = points;
    // Refreshes the start and end angle along with the points, so paint(), boundingRect() and the
    // live label work from the same state.
    ORVIK::MEASURE::AngleArc(std::vector<QPointF>(points.begin(), points.end()), m_start, m_end);
}

QList<QPointF> AngleAnnotationTool::CAngleGraphicsItem::points() const
{
    return m_points;
}

double AngleAnnotationTool::CAngleGraphicsItem::startAngle() const
{
    return m_start;
}

double AngleAnnotationTool::CAngleGraphicsItem::endAngle() const
{
    return m_end;
}

// Half the shorter arm, so the arc crosses both arms: lengths 80 and 50 give 25. With the vertex
// alone nothing is measured and the answer is half of FLT_MAX, not 0.
double AngleAnnotationTool::CAngleGraphicsItem::arcRadius() const
{
    double shortest = double(FLT_MAX);
    for (int i = 1; i < m_points.size(); ++i)
        shortest = std::min(shortest, QLineF(m_points[0], m_points[i]).length());
    return shortest / 2;
}

QRectF AngleAnnotationTool::CAngleGraphicsItem::boundingRect() const
{
    if (m_points.isEmpty())
        return QRectF();
    QRectF box = QPolygonF(m_points.toVector()).boundingRect();
    // Beyond 180 degrees the arc runs round the far side of the vertex, outside the box of the
    // three points, so its whole square is added.
    if (m_points.size() == 3 && m_end - m_start > 180) {
        const double r = arcRadius();
        box = box.united(QRectF(m_points[0].x() - r, m_points[0].y() - r, 2 * r, 2 * r));
    }
    // A margin of 10 screen pixels expressed in item units: at a level of detail of 2 it is 5. It
    // leaves room for the pen, whose width boundingRect() of the points ignores.
    const double grow = 10 / (m_levelOfDetail > 0 ? m_levelOfDetail : 1);
    return box.adjusted(-grow, -grow, grow, grow);
}

void AngleAnnotationTool::CAngleGraphicsItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *,
                                                    QWidget *)
{
    if (m_points.isEmpty())
        return;
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    // The zoom is known only while painting, yet boundingRect() needs it for its margin. Changes
    // up to 0.01 are ignored so that rounding noise does not announce a new geometry on every
    // paint.
    if (lod > 0 && std::isfinite(lod) && std::abs(lod - m_levelOfDetail) > 0.01) {
        prepareGeometryChange();
        m_levelOfDetail = lod;
    }
    // Dividing by the zoom keeps the line equally thick on screen: width 2 at zoom 4 is drawn 0.5
    // units wide.
    painter->setPen(QPen(annotationSettings().lineColor, annotationSettings().lineWidth / m_levelOfDetail,
                         Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const QPointF vertex = m_points[0];
    painter->drawPoint(vertex);
    for (int i = 1; i < m_points.size(); ++i) {
        painter->drawPoint(m_points[i]);
        painter->drawLine(QLineF(vertex, m_points[i]));
    }
    drawAngleArc(painter, vertex, arcRadius(), m_start, m_end - m_start);
}

AngleAnnotationTool::AngleAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

AngleAnnotationTool::~AngleAnnotationTool()
{
    // The preview sits in the view's scene, not in the tool, so it has to be taken out before the
    // tool goes.
    removePreview();
}

QString AngleAnnotationTool::name() const
{
    return QStringLiteral("rectanglementannotation");
}

QAction *AngleAnnotationTool::getToolAction()
{
    // Made on the first request; later calls return the same action.
    if (!m_toolAction)
        m_toolAction = AnnotationToolSupport::makeToolAction(QStringLiteral("AngleAnnotation"), tr("Angle"), name());
    return m_toolAction;
}

void AngleAnnotationTool::removePreview()
{
    // removeAid() gets a base-class copy of the pointer, so the member is cleared separately.
    // mouseMoveEvent() relies on the null to know that it must make a new preview.
    QGraphicsItem *preview = m_preview;
    removeAid(preview);
    m_preview = nullptr;
    removeLiveLabel();
    m_previewPoints.clear();
}

void AngleAnnotationTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    removePreview();
}

void AngleAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    // Comes before the base class handles the press, as in mouseMoveEvent(), so that clicked and
    // previewed points follow the same constraint.
    constrainToAxis(event);
    AnnotationTool::mousePressEvent(event);
}

void AngleAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    constrainToAxis(event);
    AnnotationTool::mouseMoveEvent(event);
    AnnotationManger *manager = annotationManager();
    QtAnnotation *generating = manager ? manager->generatingAnnotation() : nullptr;
    if (m_drawing && v->scene() && generating && generating->getAnnotation()) {
        // Created on the first move of a drawing and reused until removePreview(). The huge z
        // value keeps it above the other items.
        if (!m_preview) {
            m_preview = new CAngleGraphicsItem;
            m_preview->setZValue(double(FLT_MAX));
            v->scene()->addItem(m_preview);
        }
        const QPointF c = v->mapToScene(event->pos());
        const std::vector<QPointF> coordinates = generating->getAnnotation()->getCoordinates();
        // Rebuilt on every move: the points already taken, then the mouse position as a loose last
        // one. After one click the list has two points and the label shows a length; after two
        // clicks it has three and the label shows the angle.
        m_previewPoints = QList<QPointF>(coordinates.begin(), coordinates.end());
        m_previewPoints << c;
        m_preview->setPoints(m_previewPoints);
        QString text;
        if (m_previewPoints.size() == 2)
            text = formatValue(QLineF(m_previewPoints[0], c).length() * GetUnitScale()) + QtAnnotation::unitSuffix();
        else if (m_previewPoints.size() == 3)
            text = formatValue(m_preview->endAngle() - m_preview->startAngle()) + QStringLiteral(" \u00b0");
        showLiveLabel(text, c);
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
    }
    event->accept();
}

void AngleAnnotationTool::appendPoint(QPointF scenePos)
{
    AnnotationManger *manager = annotationManager();
    // A point equal to the last one taken is dropped, so clicking twice on one spot does not add
    // an arm without length.
    if (!manager || !m_drawing || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    QtAnnotation *generating = manager->generatingAnnotation();
    if (!generating || !generating->getAnnotation())
        return;
    // Two points are already there, so this one completes the angle. It is appended before
    // endGenerating(), which must see all three points, and resetDrawing() comes last so that the
    // next press starts afresh.
    if (generating->getAnnotation()->pointCount() == 2) {
        removePreview();
        generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
        generating->update();
        manager->endGenerating(false);
        resetDrawing();
        return;
    }
    generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
    m_lastPoint = scenePos;
}

void AngleAnnotationTool::finishAnnotation(QPoint viewPos)
{
    // With two points taken, the finishing position becomes the third. With fewer there is no
    // angle to complete, so the drawing is cancelled.
    AnnotationManger *manager = annotationManager();
    QtAnnotation *generating = manager ? manager->generatingAnnotation() : nullptr;
    if (!m_drawing)
        return;
    // A point on the last one is not taken; the drawing goes on.
    if (view() && generating && generating->getAnnotation() && generating->getAnnotation()->pointCount() == 2)
        appendPoint(view()->mapToScene(viewPos));
    else
        cancelAnnotation();
}

AngleQtAnnotation::AngleQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                     float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

double AngleQtAnnotation::shownAngle() const
{
    // The angle as of the last paint(); it is not recomputed here, so a change shows up only after
    // a repaint.
    return m_shownAngle;
}

QRectF AngleQtAnnotation::boundingRect() const
{
    // Until all three points exist the item takes no space, is not hit and paints nothing; the
    // tool's preview is what the user sees meanwhile.
    if (!m_annotation || m_annotation->pointCount() != 3)
        return QRectF();
    // Stored coordinates times this scale are scene positions; contains() divides by it to go the
    // other way.
    const qreal s = qreal(m_coordinateScale);
    QPolygonF points;
    for (const QPointF &p : m_annotation->getCoordinates())
        points << mapFromScene(p * s);
    const double r = m_annotation->radius();
    const QRectF arc(points[0].x() - r, points[0].y() - r, 2 * r, 2 * r);
    // Sensitivity and outline width are screen sizes, so 6 and 2 at zoom 2 widen the box by 4
    // units. A zoom that is not positive counts as 1.
    const qreal grow = (qreal(annotationSettings().selectionSensitivity) + qreal(m_outlineWidth))
                       / qreal(m_zoom > 0 ? m_zoom : 1.0f);
    return points.boundingRect().united(arc).adjusted(-grow, -grow, grow, grow);
}

bool AngleQtAnnotation::contains(const QPointF &point) const
{
    // The box serves as a quick first test, so it has to include the selection margin; otherwise
    // points just beside an arm would be refused here.
    if (!m_finished || !m_annotation || m_annotation->pointCount() != 3 || !boundingRect().contains(point))
        return false;
    const qreal scale = qreal(m_coordinateScale > 0 ? m_coordinateScale : 1.0f);
    const QPointF q = mapToScene(point) / scale;
    // The reach shrinks as the view zooms in, staying the same on screen: 6 at zoom 3 leaves 2.
    const double t = double(annotationSettings().selectionSensitivity) / double(m_zoom > 0 ? m_zoom : 1.0f);
    const QPointF c0 = m_annotation->point(0);
    // Only the two arms are tested, so a point on the arc away from them is not a hit.
    for (int arm = 1; arm <= 2; ++arm) {
        const QPointF end = m_annotation->point(arm);
        // An arm without length has no direction to measure from.
        if (end != c0 && ORVIK::MEASURE::PointSegmentDistance(q, c0, end) < t)
            return true;
    }
    return false;
}

bool AngleQtAnnotation::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    // Judges the path by its current position alone, not by the area it encloses.
    return contains(path.currentPosition());
}

QString AngleQtAnnotation::composeLabel() const
{
    if (!m_annotation)
        return QString();
    return formatValue(m_annotation->angle()) + QStringLiteral(" \u00b0");
}

void AngleQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (!m_annotation || m_annotation->pointCount() != 3)
        return;
    painter->save();
    // Has to run before the pen is made, because the pen's width is divided by m_zoom.
    updateZoom(painter);
    painter->setPen(QPen(QBrush(paintColor()), qreal(m_lineWidth) / qreal(m_zoom), Qt::PenStyle(m_lineStyle),
                         Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    const qreal s = qreal(m_coordinateScale);
    const QPointF vertex = mapFromScene(m_annotation->point(0) * s);
    const QPointF first = mapFromScene(m_annotation->point(1) * s);
    const QPointF second = mapFromScene(m_annotation->point(2) * s);
    const std::vector<QPointF> derived = m_annotation->derivedPoints();
    // The first derived point carries the arc's start angle in its x, not a position; without
    // derived points the arc starts at 0.
    const double start = derived.empty() ? 0 : derived[0].x();
    drawAngleArc(painter, vertex, m_annotation->radius(), start, m_annotation->angle());
    painter->drawLine(QLineF(vertex, first));
    painter->drawLine(QLineF(vertex, second));
    m_shownAngle = m_annotation->angle();
    // The label follows the vertex and is set before the base class paints, so that call already
    // finds the current place and text.
    setLabelPos(vertex);
    setLabelText(composeLabel());
    QtAnnotation::paint(painter, option, widget);
    painter->restore();
}

void AngleQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    hoverNearestVertex(event->scenePos());
}

TV_ANNOTATION_TOOL_REGISTRATION(AngleAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(AngleQtAnnotation)
{
    // Items of type 11 are made here. The scale of 1.0 means their stored coordinates are scene
    // coordinates as they stand.
    AnnotationItemFactory::instance().registerItem(
        11, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new AngleQtAnnotation(annotation, manager, 1.0f);
        });
}
