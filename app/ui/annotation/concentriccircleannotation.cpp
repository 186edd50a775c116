/*
 * Collects a centre and further clicked points, and draws one circle and one spoke per further
 * point. The tool keeps the clicked points in m_points and writes them to the generating
 * annotation, with the cursor as a passing extra point during moves; ending or cancelling the
 * drawing empties the list. The item reads the annotation's coordinates and derived radii for
 * painting, bounds and hit tests. Its radius labels are refreshed in paint, and only when the
 * annotation marks them dirty.
 */
#include "concentriccircleannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "cgraphicstextitem.h"

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVector>

#include <cmath>

ConcentricCircleAnnotationTool::ConcentricCircleAnnotationTool(AnnotationManger *manager,
                                                               ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

ConcentricCircleAnnotationTool::~ConcentricCircleAnnotationTool() = default;

QString ConcentricCircleAnnotationTool::name() const
{
    return QStringLiteral("ConcentricCircleAnnotation");
}

QAction *ConcentricCircleAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("ConcentricCircleAnnotation"), tr("ConcentricCircle"), name());
}

// Reads the annotation only while m_points is empty. Callers run it before they write coordinates,
// so that the cursor point of a move is not taken for a clicked one.
void ConcentricCircleAnnotationTool::fillPoints()
{
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    if (m_points.empty() && generating && generating->getAnnotation())
        m_points = generating->getAnnotation()->getCoordinates();
}

void ConcentricCircleAnnotationTool::stopDrawing()
{
    resetDrawing();
    // Points left here would keep fillPoints from reading the next annotation and would join the
    // old drawing to the new one.
    m_points.clear();
}

void ConcentricCircleAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    AnnotationTool::mouseMoveEvent(event);
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    if (m_drawing && generating) {
        fillPoints();
        // The cursor goes into a copy, so each move replaces the previous cursor point: with C and
        // P clicked, the annotation holds C, P, Q and after the next move C, P, R.
        std::vector<QPointF> points = m_points;
        points.push_back(v->mapToScene(event->pos()));
        generating->setCoordinates(points);
    }
    event->accept();
}

void ConcentricCircleAnnotationTool::appendPoint(QPointF scenePos)
{
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    // A point exactly on the last one is refused here; finishAnnotation does not make this test.
    if (!m_drawing || !generating || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    fillPoints();
    m_points.push_back(scenePos);
    m_lastPoint = scenePos;
    generating->setCoordinates(m_points);
}

void ConcentricCircleAnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!m_drawing || !v || !m_manager)
        return;
    const QPointF s = v->mapToScene(event->pos());
    // More than 3 scene units from the last point, the double click counts as one more circle and
    // the drawing goes on; at 3 or less it ends the drawing.
    if (QLineF(s, m_lastPoint).length() > 3) {
        appendPoint(s);
        return;
    }
    QtAnnotation *generating = m_manager->generatingAnnotation();
    if (m_points.size() >= 2 && generating) {
        // Writing the clicked points again drops the cursor point that the last move added. At
        // least two are needed, the centre and one circle.
        generating->setCoordinates(m_points);
        m_manager->endGenerating(false);
    } else {
        cancelAnnotation();
        AnnotationTool::mouseDoubleClickEvent(event);
    }
    stopDrawing();
}

// Ends the drawing with viewPos as the final point, so a lone centre still becomes one circle.
// Without a collected point the drawing is cancelled instead.
void ConcentricCircleAnnotationTool::finishAnnotation(QPoint viewPos)
{
    if (!m_drawing)
        return;
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    QGraphicsView *v = view();
    if (!m_points.empty() && generating && v) {
        // Also a point equal to the last one: a second circle of its radius.
        m_points.push_back(v->mapToScene(viewPos));
        generating->setCoordinates(m_points);
        m_manager->endGenerating(false);
    } else {
        cancelAnnotation();
    }
    stopDrawing();
}

void ConcentricCircleAnnotationTool::cancelAnnotation()
{
    m_points.clear();
    AnnotationTool::cancelAnnotation();
}

// The radius labels start with the text colour set at this moment; a later change reaches them
// through setLabelColor.
ConcentricCircleQtAnnotation::ConcentricCircleQtAnnotation(std::shared_ptr<Annotation> annotation,
                                                           AnnotationManger *manager,
                                                           float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale),
      m_radiusLabels(annotationSettings().textColor)
{
}

void ConcentricCircleQtAnnotation::setCoordinate(int index, const QPointF &scenePos)
{
    if (m_annotation)
        QtAnnotation::setCoordinate(index, scenePos);
}

void ConcentricCircleQtAnnotation::setLabelFont(const QFont &font)
{
    QtAnnotation::setLabelFont(font);
    m_radiusLabels.setFont(font);
}

void ConcentricCircleQtAnnotation::setLabelColor(const QColor &color)
{
    QtAnnotation::setLabelColor(color);
    m_radiusLabels.setColor(color);
}

QList<CGraphicsTextItem *> ConcentricCircleQtAnnotation::radiusLabels() const
{
    return m_radiusLabels.labels();
}

QRectF ConcentricCircleQtAnnotation::boundingRect() const
{
    if (!m_annotation || m_annotation->pointCount() < 2)
        return QRectF();
    const std::vector<double> radii = m_annotation->derivedValues();
    int k = 0;
    // Derived value i belongs to coordinate i + 1, because coordinate 0 is the centre. Radii 10,
    // 40 and 25 give k = 1, so the box is built from coordinate 2.
    for (int i = 1; i < int(radii.size()); ++i)
        if (radii[size_t(i)] > radii[size_t(k)])
            k = i;
    if (k + 1 >= m_annotation->pointCount())
        return QRectF();
    const qreal scale = qreal(m_coordinateScale);
    const QPointF c = mapFromScene(m_annotation->point(0) * scale);
    const double r = QLineF(c, mapFromScene(m_annotation->point(k + 1) * scale)).length();
    // Sensitivity and outline width are screen sizes, so dividing by the zoom turns them into item
    // units: 8 and 2 at zoom 0.5 widen the box by 20 on each side. contains rejects points outside
    // this box, so the margin must cover its tolerance.
    const double grow = (double(annotationSettings().selectionSensitivity) + double(m_outlineWidth))
                        / AnnotationDraw::safeZoom(m_zoom);
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r).adjusted(-grow, -grow, grow, grow);
}

bool ConcentricCircleQtAnnotation::contains(const QPointF &point) const
{
    if (!m_annotation || m_annotation->pointCount() < 2 || !boundingRect().contains(point))
        return false;
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    // The test runs in annotation coordinates, where the derived radii are measured, hence the
    // division by the coordinate scale.
    const QPointF q = mapToScene(point) / scale;
    const double t = double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
    const double h = QLineF(q, m_annotation->point(0)).length();
    if (h < t)
        return true;
    // Only a narrow ring round each circle counts. With radii 10 and 40 and a tolerance of 4, a
    // distance of 37 hits the outer circle, while 25 lies between the two and misses.
    for (double r : m_annotation->derivedValues())
        if (std::abs(h - r) < t)
            return true;
    return false;
}

bool ConcentricCircleQtAnnotation::collidesWithPath(const QPainterPath &path,
                                                    Qt::ItemSelectionMode) const
{
    // Only the path's current position is tested, not its area, and the selection mode has no
    // effect.
    return contains(path.currentPosition());
}

void ConcentricCircleQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    if (!m_annotation || m_annotation->pointCount() < 2)
        return;
    const QPointF q = event->scenePos();
    const double z = AnnotationDraw::safeZoom(m_zoom);
    const std::pair<int, double> found = AnnotationDraw::nearestPoint(m_annotation->getCoordinates(), q, z);
    const int nearest = found.first;
    const double best = found.second;
    m_hoverIndex = nearest;
    // The centre is never offered as a handle, so on a finished item it shows the move cursor. On
    // an unfinished item, a pointer away from the handles leaves handle state and cursor as they
    // were.
    if (best < double(annotationSettings().selectionSensitivity) && nearest != 0) {
        setHandleHovered(true);
        AnnotationDraw::setViewCursor(this, Qt::PointingHandCursor);
    } else if (m_finished) {
        setHandleHovered(false);
        AnnotationDraw::setViewCursor(this, Qt::SizeAllCursor);
    }
}

// Expects an annotation with at least one point, which paint checks first. Coordinate i gets label
// i - 1, placed on the clicked point. Clearing the dirty mark last lets later paints skip this
// work until the annotation changes again.
void ConcentricCircleQtAnnotation::refreshRadiusLabels()
{
    const int n = m_annotation->pointCount();
    m_radiusLabels.grow(this, n - 1, m_labelFont);
    const qreal scale = qreal(m_coordinateScale);
    const QPointF c = mapFromScene(m_annotation->point(0) * scale);
    for (int i = 1; i < n; ++i) {
        const QPointF p = mapFromScene(m_annotation->point(i) * scale);
        m_radiusLabels.setLabel(i - 1, p, QLineF(p, c).length());
    }
    m_annotation->clearLabelDirty();
}

void ConcentricCircleQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                         QWidget *widget)
{
    if (!m_annotation)
        return;
    // The zoom is brought up to date before the pen is built from it.
    updateZoom(painter);
    const int n = m_annotation->pointCount();
    if (n < 2)
        return;
    if (m_annotation->isLabelDirty())
        refreshRadiusLabels();
    // Labels past the circles (left by the circle that followed the cursor)
    // stay hidden.
    m_radiusLabels.showUsed(n - 1, annotationSettings().showLabels);

    const qreal scale = qreal(m_coordinateScale);
    const QPointF c = mapFromScene(m_annotation->point(0) * scale);
    // The spokes are gathered while the circles are drawn and then painted in one call.
    QVector<QLineF> radii;
    painter->save();
    painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
    painter->setBrush(Qt::NoBrush);
    for (int i = 1; i < n; ++i) {
        const QPointF p = mapFromScene(m_annotation->point(i) * scale);
        const double r = QLineF(p, c).length();
        painter->drawEllipse(c, r, r);
        radii.append(QLineF(c, p));
    }
    painter->drawLines(radii);
    painter->restore();
    QtAnnotation::paint(painter, option, widget);
}

TV_ANNOTATION_TOOL_REGISTRATION(ConcentricCircleAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(ConcentricCircleQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        32, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            // With a scale of 1.0, annotation coordinates and scene coordinates are the same.
            return new ConcentricCircleQtAnnotation(annotation, manager, 1.0f);
        });
}
