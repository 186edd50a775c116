/*
 * Draws a two-point line with ticks at its ends, from the presses that set it to the finished
 * item. The tool keeps the last point, stretches a preview from it to the cursor and adds points
 * to the item the manager is generating; the second point commits the item and clears the preview.
 * The item multiplies the annotation's coordinates by the coordinate scale and divides pixel sizes
 * by the zoom, so its bounds, hit test and drawing match.
 */
#include "lineannotation.h"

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
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cfloat>
#include <cmath>

namespace {

using AnnotationToolSupport::formatValue;

// Truncated toward zero, held inside the int range.
int truncated(double v)
{
    // Converting NaN or a value beyond the int range to int is undefined, so non-finite input
    // becomes 0 and the rest is clamped to 2^30 either way. 15.9 gives 15 and -3.7 gives -3.
    if (!std::isfinite(v))
        return 0;
    return int(std::trunc(std::clamp(v, -1073741824.0, 1073741824.0)));
}

} // namespace

LineAnnotationTool::LineAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

LineAnnotationTool::~LineAnnotationTool()
{
    // removeAid gets a local copy of the pointer, so the member has to be cleared separately.
    QGraphicsItem *line = m_rubberLine;
    removeAid(line);
    m_rubberLine = nullptr;
}

QString LineAnnotationTool::name() const
{
    return QStringLiteral("linementannotation");
}

QAction *LineAnnotationTool::getToolAction()
{
    if (!m_toolAction)
        m_toolAction = AnnotationToolSupport::makeToolAction(QStringLiteral("LineAnnotation"), tr("Line"), name());
    return m_toolAction;
}

QString LineAnnotationTool::liveText(double distance)
{
    return tr("Length") + ":" + formatValue(distance * GetUnitScale()) + QtAnnotation::unitSuffix();
}

void LineAnnotationTool::removePreview()
{
    QGraphicsItem *line = m_rubberLine;
    removeAid(line);
    m_rubberLine = nullptr;
    removeLiveLabel();
}

void LineAnnotationTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    removePreview();
}

void LineAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    // The press goes through the same constraint as the moves, so the second point lands where the
    // preview showed it. The first press has no earlier point to line up with.
    if (m_drawing)
        constrainToAxis(event);
    AnnotationTool::mousePressEvent(event);
}

void LineAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    constrainToAxis(event);
    AnnotationTool::mouseMoveEvent(event);
    if (m_drawing && v->scene()) {
        // Made on the first move of a drawing and reused until removePreview; the huge z value
        // keeps it above the annotations.
        if (!m_rubberLine) {
            m_rubberLine = new QGraphicsLineItem;
            m_rubberLine->setZValue(double(FLT_MAX));
            v->scene()->addItem(m_rubberLine);
        }
        const QPointF c = v->mapToScene(event->pos());
        showLiveLabel(liveText(QLineF(m_lastPoint, c).length()), c);
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
        m_rubberLine->setPen(previewPen(annotationSettings().lineColor, annotationSettings().lineWidth));
        m_rubberLine->setLine(QLineF(m_lastPoint, c));
    }
    event->accept();
}

void LineAnnotationTool::completeLine(QtAnnotation *) {}

void LineAnnotationTool::appendPoint(QPointF scenePos)
{
    AnnotationManger *manager = annotationManager();
    // A point on the last one is dropped, so pressing twice on one spot does not commit a line of
    // zero length.
    if (!manager || !m_drawing || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    QtAnnotation *generating = manager->generatingAnnotation();
    if (!generating || !generating->getAnnotation())
        return;
    if (generating->getAnnotation()->pointCount() < 1) {
        generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
        m_lastPoint = scenePos;
        return;
    }
    generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
    // The hook runs while both points are in place and the item is still the generating one, so a
    // subclass can adjust it before the commit.
    completeLine(generating);
    manager->endGenerating(false);
    removePreview();
    resetDrawing();
}

LineQtAnnotation::LineQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                   float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

QRectF LineQtAnnotation::boundingRect() const
{
    if (!m_annotation || m_annotation->pointCount() != 2)
        return QRectF();
    // The first derived point is half a tick in screen pixels, hence the division by the zoom. At
    // scale 1 and zoom 2, (10, 0) gives 5 units to each side, so a line from (0, 0) to (0, 100)
    // spans x from -5 to 5. A sensitivity of 5 plus an outline of 1 adds 3 all round: x from -8 to
    // 8, y from -3 to 103.
    const std::vector<QPointF> derived = m_annotation->derivedPoints();
    const qreal z = qreal(m_zoom > 0 ? m_zoom : 1.0f);
    const QPointF t = derived.empty() ? QPointF() : derived[0] / z;
    const qreal s = qreal(m_coordinateScale);
    const QPointF p0 = mapFromScene(m_annotation->point(0) * s);
    const QPointF p1 = mapFromScene(m_annotation->point(1) * s);
    QPolygonF ends;
    ends << p0 + QPointF(t.x(), -t.y()) << p0 + QPointF(-t.x(), t.y()) << p1 + QPointF(t.x(), -t.y())
         << p1 + QPointF(-t.x(), t.y());
    const qreal grow = (qreal(annotationSettings().selectionSensitivity) + qreal(m_outlineWidth)) / z;
    return ends.boundingRect().adjusted(-grow, -grow, grow, grow);
}

bool LineQtAnnotation::contains(const QPointF &point) const
{
    if (!m_annotation || m_annotation->pointCount() != 2 || !boundingRect().contains(point))
        return false;
    const qreal scale = qreal(m_coordinateScale > 0 ? m_coordinateScale : 1.0f);
    // The test runs in annotation coordinates, so the item point goes to the scene and is divided
    // by the scale. The tolerance uses the same sum over the zoom as the margin of boundingRect.
    const QPointF q = mapToScene(point) / scale;
    const double d = (double(annotationSettings().selectionSensitivity) + double(m_outlineWidth))
                     / double(m_zoom > 0 ? m_zoom : 1.0f);
    return AnnotationHitTest::edgeHit(m_annotation->point(0), m_annotation->point(1), q, d);
}

// Only the path's current position is tested: a path with an area counts by that one point, and
// the selection mode has no effect.
bool LineQtAnnotation::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    return contains(path.currentPosition());
}

QString LineQtAnnotation::composeLabel() const
{
    if (!m_annotation)
        return QString();
    return tr("Length") + " : " + formatValue(m_annotation->length() * GetUnitScale()) + unitSuffix();
}

// The caller must have checked m_annotation. The zoom is refreshed first because the tick and the
// pen width are divided by it.
bool LineQtAnnotation::paintLine(QPainter *painter)
{
    updateZoom(painter);
    if (m_annotation->pointCount() != 2)
        return false;
    const qreal z = qreal(m_zoom);
    const qreal s = qreal(m_coordinateScale);
    const QPointF p0 = mapFromScene(m_annotation->point(0) * s);
    const QPointF p1 = mapFromScene(m_annotation->point(1) * s);
    const std::vector<QPointF> derived = m_annotation->derivedPoints();
    const QPointF t = derived.empty() ? QPointF() : derived[0] / z;
    painter->setPen(QPen(QBrush(paintColor()), qreal(m_lineWidth) / z, Qt::PenStyle(m_lineStyle),
                         Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawLine(QLineF(p0, p1));
    // The y part has opposite signs at the two ends of a tick, as in boundingRect. Tick ends are
    // cut to whole units, so 10.7 + 5.2 is drawn at 15, while the line itself keeps its fractions.
    for (const QPointF &p : {p0, p1})
        painter->drawLine(QLine(truncated(p.x() + t.x()), truncated(p.y() - t.y()),
                                truncated(p.x() - t.x()), truncated(p.y() + t.y())));
    return true;
}

void LineQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (!m_annotation)
        return;
    painter->save();
    if (paintLine(painter)) {
        const qreal z = qreal(m_zoom);
        const QPointF centre = mapFromScene(m_annotation->boxCenter() * qreal(m_coordinateScale));
        setLabelPos(centre);
        painter->setPen(QPen(QBrush(QColor(0, 0, 0, 255)), 1 / z, Qt::SolidLine));
        painter->setBrush(QColor(255, 255, 255, 120));
        // handleSize is half the side in screen pixels: 4 at zoom 2 gives a square of 4 units, 8
        // pixels on screen.
        const qreal half = annotationSettings().handleSize / z;
        painter->drawRect(QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half));
        setLabelText(composeLabel());
    }
    painter->restore();
    // The label's place and text are set before the base paints, and the painter is restored first
    // so that the square's pen and brush do not carry over.
    QtAnnotation::paint(painter, option, widget);
}

void LineQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    hoverNearestVertex(event->scenePos());
}

TV_ANNOTATION_TOOL_REGISTRATION(LineAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(LineQtAnnotation)
{
    // The scale of 1 makes annotation coordinates equal to scene coordinates for items built here.
    AnnotationItemFactory::instance().registerItem(
        3, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new LineQtAnnotation(annotation, manager, 1.0f);
        });
}
