/*
 * Draws, paints and hit-tests two measurements built on a base line: one parallel through a third
 * point, and a group of points each measured by its perpendicular. The tools collect scene
 * positions into the annotation the manager is generating; the items then read its coordinates and
 * its derived points, the perpendicular feet. Stored coordinates are multiplied by the coordinate
 * scale and mapped into item space for painting, and the hit tests go the opposite way. Painting
 * also refreshes the zoom, on which pen widths and hit tolerances depend.
 */
#include "parallelannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationhittest.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "cgraphicstextitem.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"
#include "shapegeometry.h"
#include "unitscale.h"

#include <QDebug>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

using AnnotationDraw::valueText;

namespace {

bool showCentreLine()
{
    return ORVIK::GLOBAL::SettingsManager::instance()->show_centerline;
}

// Margin in item units for the bounding boxes, from sizes in screen pixels. With a sensitivity of
// 6, an outline of 2 and zoom 2 it is (6 + 2) / 2 = 4, so zooming out widens it.
double growBy(float outlineWidth, float zoom)
{
    return (double(annotationSettings().selectionSensitivity) + double(outlineWidth))
           / AnnotationDraw::safeZoom(zoom);
}

// Near the segment a-b (pre-filtered projection); a zero-length segment is
// never near.
bool nearSegment(const QPointF &a, const QPointF &b, const QPointF &q, double t)
{
    return AnnotationHitTest::edgeHit(a, b, q, t);
}

} // namespace

// ---------------------------------------------------------------- type 7 tool

ParallelAnnotationTool::ParallelAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : MeasureShapeTool(manager, type)
{
}

ParallelAnnotationTool::~ParallelAnnotationTool()
{
    removeAids();
}

QString ParallelAnnotationTool::name() const
{
    return QStringLiteral("linementannotation");
}

QAction *ParallelAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("LineAnnotation"), tr("Line"), name());
}

void ParallelAnnotationTool::removeAids()
{
    removeAid(m_firstLine);
    removeAid(m_parallelLine);
    removeAid(m_centreLine);
    removeAid(m_perpendicular);
    removeLiveLabel();
}

void ParallelAnnotationTool::appendPoint(QPointF scenePos)
{
    appendOrCommit(scenePos, 2);
}

// With two points stored, the given position becomes the third one and takes the same path as a
// click. If drawing is still on afterwards, because there were fewer points or the append did not
// complete the shape, the unfinished annotation is cancelled.
void ParallelAnnotationTool::finishAnnotation(QPoint viewPos)
{
    if (!m_drawing)
        return;
    AnnotationManger *manager = annotationManager();
    QtAnnotation *generating = manager ? manager->generatingAnnotation() : nullptr;
    if (generating && generating->getAnnotation() && generating->getAnnotation()->pointCount() == 2 && view())
        appendPoint(view()->mapToScene(viewPos));
    if (m_drawing)
        cancelAnnotation();
}

void ParallelAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    constrainToAxis(event);
    AnnotationTool::mousePressEvent(event);
}

void ParallelAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    // The constraint acts on the event itself, so it must precede both the base handler and the
    // reading of event->pos() below; otherwise the preview would ignore it.
    constrainToAxis(event);
    AnnotationTool::mouseMoveEvent(event);
    AnnotationManger *manager = annotationManager();
    QtAnnotation *generating = manager ? manager->generatingAnnotation() : nullptr;
    if (m_drawing && v->scene() && generating && generating->getAnnotation()) {
        QGraphicsScene *scene = v->scene();
        const QPointF c = v->mapToScene(event->pos());
        const QPen solid = previewPen(annotationSettings().lineColor, annotationSettings().lineWidth);
        QPen dotted = solid;
        dotted.setStyle(Qt::DotLine);
        auto *first = AnnotationDraw::ensureAid<QGraphicsLineItem>(m_firstLine, scene);
        auto *parallel = AnnotationDraw::ensureAid<QGraphicsLineItem>(m_parallelLine, scene);
        auto *centre = AnnotationDraw::ensureAid<QGraphicsLineItem>(m_centreLine, scene);
        auto *perpendicular = AnnotationDraw::ensureAid<QGraphicsLineItem>(m_perpendicular, scene);
        first->setPen(solid);
        parallel->setPen(solid);
        centre->setPen(dotted);
        perpendicular->setPen(dotted);
        const std::vector<QPointF> p = generating->getAnnotation()->getCoordinates();
        double value = 0;
        // With one point only the base line can be drawn, and the label shows its length. The
        // remaining aids have no geometry yet and stay hidden until the second point is stored.
        if (p.size() == 1) {
            first->setLine(QLineF(m_lastPoint, c));
            value = first->line().length();
            parallel->hide();
            centre->hide();
            perpendicular->hide();
        } else if (p.size() >= 2) {
            const QPointF f = ORVIK::MEASURE::PerpendicularFoot(c, p[0], p[1]);
            // The offset from foot to cursor shifts the base line onto the parallel, and half of
            // it gives the centre line. For a base (0,0)-(10,0) and the cursor at (4,6) the foot
            // is (4,0) and the offset (0,6): the parallel runs at y = 6, the centre line at y = 3,
            // and the label measures 6 before unit scaling.
            const QPointF o = c - f;
            first->setLine(QLineF(p[0], p[1]));
            perpendicular->setLine(QLineF(f, c));
            perpendicular->show();
            parallel->setLine(QLineF(p[0] + o, p[1] + o));
            parallel->show();
            centre->setLine(QLineF(p[0] + o / 2, p[1] + o / 2));
            centre->setVisible(showCentreLine());
            value = QLineF(f, c).length();
        }
        showLiveLabel(valueText(value * GetUnitScale()) + QtAnnotation::unitSuffix(), c);
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
    }
    event->accept();
}

// ---------------------------------------------------------------- type 8 tool

ParallelGroupAnnotationTool::ParallelGroupAnnotationTool(AnnotationManger *manager,
                                                         ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

ParallelGroupAnnotationTool::~ParallelGroupAnnotationTool() = default;

QString ParallelGroupAnnotationTool::name() const
{
    return QStringLiteral("rectanglementannotation");
}

QAction *ParallelGroupAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("BrokenLineAnnotation"), tr("BrokenLine"),
                                      name());
}

void ParallelGroupAnnotationTool::cancelAnnotation()
{
    // The click list must be emptied along with the base state: an empty list is the sign to take
    // over the coordinates of a new annotation, so leftovers would end up in the next drawing.
    m_workingPoints.clear();
    AnnotationTool::cancelAnnotation();
}

void ParallelGroupAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    constrainToAxis(event);
    AnnotationTool::mousePressEvent(event);
}

void ParallelGroupAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    constrainToAxis(event);
    AnnotationTool::mouseMoveEvent(event);
    AnnotationManger *manager = annotationManager();
    QtAnnotation *generating = manager ? manager->generatingAnnotation() : nullptr;
    if (m_drawing && generating && generating->getAnnotation()) {
        // Takes over the clicks before the cursor point is stored in the annotation for the first
        // time; after that its coordinates are no longer clicks alone.
        if (m_workingPoints.empty())
            m_workingPoints = generating->getAnnotation()->getCoordinates();
        // The cursor point goes into a copy, so each move replaces the previous one. After clicks
        // A and B the annotation holds A, B and the cursor, while m_workingPoints keeps A and B.
        std::vector<QPointF> points = m_workingPoints;
        points.push_back(v->mapToScene(event->pos()));
        generating->setCoordinates(points);
    }
    event->accept();
}

void ParallelGroupAnnotationTool::appendPoint(QPointF scenePos)
{
    AnnotationManger *manager = annotationManager();
    QtAnnotation *generating = manager ? manager->generatingAnnotation() : nullptr;
    if (!m_drawing || !generating || !generating->getAnnotation()
        || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    // Without a move since the first press the coordinates are the clicks.
    if (m_workingPoints.empty())
        m_workingPoints = generating->getAnnotation()->getCoordinates();
    m_workingPoints.push_back(scenePos);
    m_lastPoint = scenePos;
    generating->setCoordinates(m_workingPoints);
}

void ParallelGroupAnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    AnnotationManger *manager = annotationManager();
    QGraphicsView *v = view();
    if (!manager || !v)
        return;
    if (m_drawing) {
        QtAnnotation *generating = manager->generatingAnnotation();
        // The press that opens a double click has already gone through the normal click path, so
        // no point is added here. Clicks at A and B and a double click at C leave three working
        // points and are kept; with fewer the drawing is cancelled and the base class gets the
        // event.
        if (generating && m_workingPoints.size() >= 3) {
            generating->setCoordinates(m_workingPoints);
            manager->endGenerating(false);
        } else {
            cancelAnnotation();
            AnnotationTool::mouseDoubleClickEvent(event);
        }
        resetDrawing();
        m_workingPoints.clear();
        return;
    }
    const QPointF s = v->mapToScene(event->pos());
    // While idle, only a group item under the cursor whose own hover handling found the base line
    // takes the point. That flag comes from its last hover move, not from this position. For plain
    // items toGraphicsObject() gives null, which qobject_cast passes through.
    for (QGraphicsItem *item : v->items(event->pos())) {
        auto *group = qobject_cast<ParallelGroupQtAnnotation *>(item->toGraphicsObject());
        if (!group)
            continue;
        qDebug() << "ret" << group->isBaseLineHovered();
        if (group->isBaseLineHovered())
            group->appendPoint(s);
    }
}

void ParallelGroupAnnotationTool::finishAnnotation(QPoint viewPos)
{
    if (!m_drawing)
        return;
    AnnotationManger *manager = annotationManager();
    QtAnnotation *generating = manager ? manager->generatingAnnotation() : nullptr;
    // Two clicks suffice here because the given position is added as a further point, so at least
    // three are stored, as with the double click.
    if (generating && view() && m_workingPoints.size() >= 2) {
        m_workingPoints.push_back(view()->mapToScene(viewPos));
        generating->setCoordinates(m_workingPoints);
        manager->endGenerating(false);
    } else {
        cancelAnnotation();
    }
    resetDrawing();
    m_workingPoints.clear();
}

// ---------------------------------------------------------------- type 7 item

ParallelQtAnnotation::ParallelQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                           float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

// Guard for the methods below, which read p[2] and the front of the derived points without further
// checks. The derived point is the foot of the perpendicular from p2.
bool ParallelQtAnnotation::complete() const
{
    return m_annotation && m_annotation->pointCount() == 3 && !m_annotation->derivedPoints().empty();
}

QRectF ParallelQtAnnotation::boundingRect() const
{
    if (!complete())
        return QRectF();
    const std::vector<QPointF> p = m_annotation->getCoordinates();
    const QPointF f = m_annotation->derivedPoints().front();
    const QPointF o = p[2] - f;
    const qreal s = qreal(m_coordinateScale);
    QPolygonF points;
    // The foot is included because it can lie beyond the ends of the base line: for a base
    // (0,0)-(10,10) and p2 = (20,10) it is (15,15), while the other five points reach only to y =
    // 10.
    for (const QPointF &q : {p[0], f, p[1], p[0] + o, p[2], p[1] + o})
        points << mapFromScene(q * s);
    const qreal grow = growBy(m_outlineWidth, m_zoom);
    return points.boundingRect().adjusted(-grow, -grow, grow, grow);
}

bool ParallelQtAnnotation::contains(const QPointF &point) const
{
    if (!complete() || !m_finished || !boundingRect().contains(point))
        return false;
    const std::vector<QPointF> p = m_annotation->getCoordinates();
    const QPointF f = m_annotation->derivedPoints().front();
    const QPointF o = p[2] - f;
    // Undoes the scaling of paint(), so that the comparison happens in stored coordinates. A scale
    // of 0 or below counts as 1 to keep the division defined.
    const qreal scale = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
    const QPointF q = mapToScene(point) / scale;
    const double t = double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
    // The base line, the perpendicular and the parallel can be hit; the dotted centre line cannot,
    // even when it is shown.
    return nearSegment(p[0], p[1], q, t) || nearSegment(f, p[2], q, t) || nearSegment(p[0] + o, p[1] + o, q, t);
}

QString ParallelQtAnnotation::composeLabel() const
{
    if (!m_annotation)
        return QString();
    return tr("Distance") + " : " + valueText(m_annotation->length() * GetUnitScale()) + unitSuffix();
}

void ParallelQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (!complete())
        return;
    painter->save();
    updateZoom(painter);
    const std::vector<QPointF> p = m_annotation->getCoordinates();
    const QPointF f = m_annotation->derivedPoints().front();
    const QPointF o = p[2] - f;
    const qreal s = qreal(m_coordinateScale);
    auto at = [&](const QPointF &q) { return mapFromScene(q * s); };
    QPen pen = AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle);
    painter->setPen(pen);
    painter->drawLine(at(p[0]), at(p[1]));
    painter->drawLine(at(p[0] + o), at(p[1] + o));
    pen.setStyle(Qt::DotLine);
    painter->setPen(pen);
    painter->drawLine(at(f), at(p[2]));
    if (showCentreLine())
        painter->drawLine(at(p[0] + o / 2), at(p[1] + o / 2));
    setLabelPos((at(f) + at(p[2])) / 2);
    setLabelText(composeLabel());
    QtAnnotation::paint(painter, option, widget);
    painter->restore();
}

void ParallelQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    hoverNearestVertex(event->scenePos());
}

// ---------------------------------------------------------------- type 8 item

ParallelGroupQtAnnotation::ParallelGroupQtAnnotation(std::shared_ptr<Annotation> annotation,
                                                     AnnotationManger *manager, float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale),
      m_pointLabelColor(annotationSettings().textColor)
{
}

bool ParallelGroupQtAnnotation::isBaseLineHovered() const
{
    return m_baseLineHovered;
}

QList<CGraphicsTextItem *> ParallelGroupQtAnnotation::pointLabels() const
{
    return m_pointLabels;
}

void ParallelGroupQtAnnotation::finish()
{
    for (CGraphicsTextItem *label : m_pointLabels)
        label->setAcceptHoverEvents(true);
    QtAnnotation::finish();
}

QRectF ParallelGroupQtAnnotation::boundingRect() const
{
    if (!m_annotation || m_annotation->pointCount() == 0)
        return QRectF();
    const qreal s = qreal(m_coordinateScale);
    QPolygonF points;
    for (const QPointF &q : m_annotation->getCoordinates())
        points << q * s;
    for (const QPointF &q : m_annotation->derivedPoints())
        points << q * s;
    points = sceneTransform().inverted().map(points);
    const qreal grow = growBy(m_outlineWidth, m_zoom);
    return points.boundingRect().adjusted(-grow, -grow, grow, grow);
}

bool ParallelGroupQtAnnotation::contains(const QPointF &point) const
{
    if (!m_annotation || !m_finished || m_annotation->pointCount() < 2 || !boundingRect().contains(point))
        return false;
    const std::vector<QPointF> p = m_annotation->getCoordinates();
    const std::vector<QPointF> feet = m_annotation->derivedPoints();
    const qreal scale = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
    const QPointF q = mapToScene(point) / scale;
    const double t = double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
    if (nearSegment(p[0], p[1], q, t))
        return true;
    // Measured point k belongs to foot k - 2, since the first two points form the base line. The
    // second bound covers a derived list that is shorter than the points.
    for (std::size_t k = 2; k < p.size() && k - 2 < feet.size(); ++k)
        if (nearSegment(p[k], feet[k - 2], q, t))
            return true;
    return false;
}

void ParallelGroupQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    // Cleared first, so that the early exit below leaves the base line unhovered. A vertex handle
    // under the cursor wins over the base line; otherwise a double click near p0 or p1 could add a
    // point there.
    m_baseLineHovered = false;
    hoverNearestVertex(event->scenePos());
    if (m_handleHovered || !m_annotation || m_annotation->pointCount() < 2)
        return;
    const qreal scale = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
    const double t = double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
    m_baseLineHovered = nearSegment(m_annotation->point(0), m_annotation->point(1), event->scenePos() / scale, t);
    if (m_baseLineHovered)
        AnnotationDraw::setViewCursor(this, Qt::PointingHandCursor);
}

// Needs an annotation with at least two points: p.size() - 2 is unsigned and would wrap around
// below that. paint() calls it from three points up and only while the label is marked dirty.
// Labels are added here but not removed; paint() hides the surplus.
void ParallelGroupQtAnnotation::refreshPointLabels()
{
    const std::vector<QPointF> p = m_annotation->getCoordinates();
    const std::vector<QPointF> feet = m_annotation->derivedPoints();
    const int measured = int(std::min(p.size() - 2, feet.size()));
    while (m_pointLabels.size() < measured) {
        // With the item as parent the labels move with it and are deleted with it.
        // ItemIgnoresTransformations keeps their text the same size on screen when the view zooms.
        auto *label = new CGraphicsTextItem(this);
        label->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        label->setFont(m_labelFont);
        label->setDefaultTextColor(m_pointLabelColor);
        label->setAcceptHoverEvents(false);
        m_pointLabels.append(label);
    }
    const qreal s = qreal(m_coordinateScale);
    for (int i = 0; i < measured; ++i) {
        double d = QLineF(p[std::size_t(i) + 2], feet[std::size_t(i)]).length();
        // Distances below 0.001, taken before unit scaling, count as zero, so a point on the base
        // line does not show a rounding residue.
        if (d < 0.001)
            d = 0;
        const QPointF at = mapFromScene(p[std::size_t(i) + 2] * s);
        CGraphicsTextItem *label = m_pointLabels[i];
        label->setPos(at);
        label->setAnchor(at);
        label->setPlainText(valueText(d * GetUnitScale()) + unitSuffix());
    }
    setLabelPos(mapFromScene(p[1] * s));
    m_annotation->clearLabelDirty();
}

void ParallelGroupQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                      QWidget *widget)
{
    if (!m_annotation)
        return;
    updateZoom(painter);
    const int n = m_annotation->pointCount();
    if (n < 2)
        return;
    const std::vector<QPointF> p = m_annotation->getCoordinates();
    const qreal s = qreal(m_coordinateScale);
    auto at = [&](const QPointF &q) { return mapFromScene(q * s); };
    painter->save();
    painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
    painter->drawLine(at(p[0]), at(p[1]));
    int measured = 0;
    // With just the base line the main label shows its length at p1, and measured stays 0, so all
    // point labels are hidden below.
    if (n == 2) {
        setLabelPos(at(p[1]));
        setLabelText(valueText(QLineF(p[0], p[1]).length() * GetUnitScale()) + unitSuffix());
    } else {
        const std::vector<QPointF> feet = m_annotation->derivedPoints();
        // For five points and three feet this is 3: lines run from p[2], p[3] and p[4] to feet 0,
        // 1 and 2. The smaller size rules if the derived list is shorter.
        measured = int(std::min(p.size() - 2, feet.size()));
        for (int i = 0; i < measured; ++i)
            painter->drawLine(at(p[std::size_t(i) + 2]), at(feet[std::size_t(i)]));
        if (m_annotation->isLabelDirty())
            refreshPointLabels();
    }
    painter->restore();
    // Labels past the measured points (the cursor point of the drawing) stay
    // hidden.
    const bool shown = annotationSettings().showLabels;
    for (int i = 0; i < m_pointLabels.size(); ++i)
        m_pointLabels[i]->setVisible(shown && i < measured);
    QtAnnotation::paint(painter, option, widget);
}

TV_ANNOTATION_TOOL_REGISTRATION(ParallelAnnotationTool);
TV_ANNOTATION_TOOL_REGISTRATION(ParallelGroupAnnotationTool);

// The key 7 is the annotation type this item draws, and 8 below is that of the group. A coordinate
// scale of 1 means that stored coordinates are scene coordinates.
TV_ANNOTATION_ITEM_REGISTRATION(ParallelQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        7, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new ParallelQtAnnotation(annotation, manager, 1.0f);
        });
}

TV_ANNOTATION_ITEM_REGISTRATION(ParallelGroupQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        8, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new ParallelGroupQtAnnotation(annotation, manager, 1.0f);
        });
}
