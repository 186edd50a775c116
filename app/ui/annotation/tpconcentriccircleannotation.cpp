/*
 * Draws a family of circles round one centre, which the first three points fix as the centre of
 * the circle through them. The tool keeps adding points until a double click ends the drawing, and
 * its m_points decides whether the result is kept, so it must be emptied between drawings. The
 * item draws the base circle from the annotation's centre and radius and derives each further
 * circle from the distance of its point to that centre. Its radius labels are kept apart from the
 * main label and are refilled in paint() when the annotation is dirty.
 */
#include "tpconcentriccircleannotation.h"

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
#include <QVector>

#include <algorithm>
#include <cmath>

using AnnotationDraw::circleRect;

namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

TpConcentricCircleAnnotationTool::TpConcentricCircleAnnotationTool(AnnotationManger *manager,
                                                                   ORVIK::MEASURE::SHAPE_TYPE type)
    : MeasureShapeTool(manager, type)
{
}

TpConcentricCircleAnnotationTool::~TpConcentricCircleAnnotationTool()
{
    removeAids();
}

QString TpConcentricCircleAnnotationTool::name() const
{
    return QStringLiteral("threepointconcentriccircles");
}

QAction *TpConcentricCircleAnnotationTool::getToolAction()
{
    return nullptr;
}

void TpConcentricCircleAnnotationTool::removeAids()
{
    removeAid(m_previewCircle);
    removeAid(m_previewLine);
    removeLiveLabel();
}

// Clears only the tool's side of a drawing. Whether the annotation is kept or dropped must be
// settled before this call, since m_points is empty afterwards.
void TpConcentricCircleAnnotationTool::stopDrawing()
{
    removeAids();
    resetDrawing();
    m_points.clear();
}

void TpConcentricCircleAnnotationTool::cancelAnnotation()
{
    MeasureShapeTool::cancelAnnotation();
    // Points left over from a cancelled drawing would count towards the next one, and a double
    // click could then keep a shape with too few points.
    m_points.clear();
}

void TpConcentricCircleAnnotationTool::appendPoint(QPointF scenePos)
{
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    // A click exactly on the last point is ignored, so pressing twice at (40, 30) adds one point.
    // A repeated point among the first three would leave the circle undetermined.
    if (!m_drawing || !generating || !generating->getAnnotation()
        || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    // The third point fixes the centre; the next move makes the aids anew,
    // without the values.
    if (generating->getAnnotation()->pointCount() == 2)
        removeAids();
    generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
    // The position is remembered unrounded, although the annotation gets floats, so a repeated
    // click still compares equal.
    m_lastPoint = scenePos;
    m_points.push_back(scenePos);
}

void TpConcentricCircleAnnotationTool::finishAnnotation(QPoint viewPos)
{
    finishWithAtLeast(viewPos, 2);
}

void TpConcentricCircleAnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    // m_points leaves out the first point, so a size of 2 means three points are placed and the
    // base circle exists. With fewer, the drawing is cancelled and the event goes on to
    // AnnotationTool's handler.
    if (!m_drawing || !m_manager)
        return;
    // The press of the double click has placed its point already.
    if (m_points.size() >= 2 && m_manager->generatingAnnotation()) {
        m_manager->endGenerating(false);
    } else {
        cancelAnnotation();
        AnnotationTool::mouseDoubleClickEvent(event);
    }
    // Runs for both outcomes, so the next drawing starts without old aids or points.
    stopDrawing();
}

void TpConcentricCircleAnnotationTool::updateAids(const Annotation &annotation, const QPointF &p,
                                                  QGraphicsScene *scene)
{
    auto *circle = penAid<QGraphicsEllipseItem>(m_previewCircle, scene);
    auto *line = penAid<QGraphicsLineItem>(m_previewLine, scene);
    const int n = annotation.pointCount();
    const QPointF p1 = annotation.point(0);
    // From two points on there is a circle to show: first the one through both points and the
    // cursor, later the one round the fixed centre.
    circle->setVisible(n >= 2);
    if (n == 1) {
        line->setLine(QLineF(p1, p));
        showValueLabel(AnnotationDraw::valueText(GetUnitScale() * QLineF(p1, p).length())
                           + QtAnnotation::unitSuffix(),
                       p);
        return;
    }
    QPointF c;
    double r = 0;
    ORVIK::MEASURE::CircleFrom3Points(p1, annotation.point(1), n == 2 ? p : annotation.point(2), c, r);
    // With (0,0), (10,0) and (5,5) placed, the centre stays at (5,0). A cursor at (5,12) then
    // previews a circle of radius 12, whatever the radius of the base circle is.
    if (n > 2)
        r = QLineF(c, p).length();
    circle->setRect(circleRect(c, r));
    line->setLine(QLineF(c, p));
    // Values appear only while the base circle is being chosen. The switches follow the order of
    // the names, so the second one leaves out the diameter.
    if (n == 2)
        showValueLabel(AnnotationDraw::circleValueLines({tr("Radius"), tr("Diameter"), tr("Perimeter"), tr("Area")},
                                                        r, 2 * kPi * r, kPi * r * r, ":", {true, false, true, true}),
                       p);
}

TpConcentricCircleQtAnnotation::TpConcentricCircleQtAnnotation(std::shared_ptr<Annotation> annotation,
                                                               AnnotationManger *manager,
                                                               float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale),
      m_radiusLabels(annotationSettings().textColor)
{
}

bool TpConcentricCircleQtAnnotation::hasShape() const
{
    // At least three, since every point past the third stands for one more circle.
    return m_annotation && m_annotation->pointCount() >= 3;
}

void TpConcentricCircleQtAnnotation::setLabelFont(const QFont &font)
{
    QtAnnotation::setLabelFont(font);
    // Existing radius labels take the font here; those added later get m_labelFont when paint()
    // grows the list.
    m_radiusLabels.setFont(font);
}

void TpConcentricCircleQtAnnotation::setLabelColor(const QColor &color)
{
    QtAnnotation::setLabelColor(color);
    m_radiusLabels.setColor(color);
}

QList<CGraphicsTextItem *> TpConcentricCircleQtAnnotation::radiusLabels() const
{
    return m_radiusLabels.labels();
}

QRectF TpConcentricCircleQtAnnotation::boundingRect() const
{
    if (!hasShape())
        return QRectF();
    const qreal scale = qreal(m_coordinateScale);
    const QPointF c = mapFromScene(m_annotation->center() * scale);
    // Point 2 lies on the base circle, so the largest radius covers it.
    double radius = 0;
    // Points 0 and 1 share the base rim with point 2 and can be skipped. Distances of 5, 12 and 9
    // from point 2 on give a radius of 12.
    for (int i = 2; i < m_annotation->pointCount(); ++i)
        radius = std::max(radius, QLineF(c, mapFromScene(m_annotation->point(i) * scale)).length());
    const double grow = AnnotationDraw::hitMargin(m_outlineWidth, m_zoom);
    return circleRect(c, radius).adjusted(-grow, -grow, grow, grow);
}

bool TpConcentricCircleQtAnnotation::contains(const QPointF &point) const
{
    if (!hasShape() || !boundingRect().contains(point))
        return false;
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    const QPointF q = mapToScene(point) / scale;
    // The tolerance shrinks as the zoom grows, so the hit bands keep their width on screen.
    const double t = double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
    const QPointF c = m_annotation->center();
    const double d = QLineF(q, c).length();
    if (d < t || std::abs(d - m_annotation->radius()) < t)
        return true;
    // Only the rims count, not the rings between them. With a base radius of 50, point 3 at
    // distance 80 and a tolerance of 4, a distance of 77 hits and 65 does not.
    for (int i = 3; i < m_annotation->pointCount(); ++i)
        if (std::abs(d - QLineF(c, m_annotation->point(i)).length()) < t)
            return true;
    return false;
}

bool TpConcentricCircleQtAnnotation::collidesWithPath(const QPainterPath &path,
                                                      Qt::ItemSelectionMode) const
{
    return contains(path.currentPosition());
}

void TpConcentricCircleQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    if (!hasShape())
        return;
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    const std::pair<int, double> nearest = AnnotationDraw::nearestPoint(
        m_annotation->getCoordinates(), event->scenePos() / scale, AnnotationDraw::safeZoom(m_zoom));
    // hasShape() guarantees at least three points, so there is a nearest one to compare.
    const bool onPoint = nearest.second < double(annotationSettings().selectionSensitivity);
    // The nearest point's index is kept even when the cursor is not on it; setHandleHovered()
    // tells the two cases apart.
    m_hoverIndex = nearest.first;
    m_hoverNextIndex = -1;
    setHandleHovered(onPoint);
    AnnotationDraw::setViewCursor(this, onPoint ? Qt::PointingHandCursor : Qt::SizeAllCursor);
}

void TpConcentricCircleQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                           QWidget *widget)
{
    if (!m_annotation)
        return;
    updateZoom(painter);
    const int n = m_annotation->pointCount();
    // Three points make one circle and five make three; fewer give 0 instead of a negative count.
    // The labels are updated before the return below, so they also vanish when the item has lost
    // its shape.
    const int circles = std::max(0, n - 2);
    // Labels past the circles (after points were taken away) stay hidden.
    m_radiusLabels.showUsed(circles, annotationSettings().showLabels);
    if (!hasShape())
        return;
    const qreal scale = qreal(m_coordinateScale);
    const QPointF c = mapFromScene(m_annotation->center() * scale);
    if (m_annotation->isLabelDirty()) {
        // The list must be long enough before it is filled, because setLabel() is called with
        // indexes up to circles - 1.
        m_radiusLabels.grow(this, circles, m_labelFont);
        for (int i = 2; i < n; ++i) {
            const QPointF p = mapFromScene(m_annotation->point(i) * scale);
            // Label 0 belongs to point 2, the base circle. Each label sits at its point and gets
            // the distance from there to the centre.
            m_radiusLabels.setLabel(i - 2, p, QLineF(c, p).length());
        }
        m_annotation->clearLabelDirty();
        // Labels just added did not exist at the first call, so their visibility is set again.
        m_radiusLabels.showUsed(circles, annotationSettings().showLabels);
    }
    painter->save();
    painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
    painter->setBrush(Qt::NoBrush);
    const double r = m_annotation->radius() * scale;
    painter->drawEllipse(c, r, r);
    AnnotationDraw::drawCentreDot(painter, c, m_zoom);
    setLabelPos(c);
    // One radius line runs from the centre to each point from point 2 on; points 0 and 1 get none.
    QVector<QLineF> radii;
    for (int i = 2; i < n; ++i) {
        const QPointF p = mapFromScene(m_annotation->point(i) * scale);
        radii.append(QLineF(c, p));
        // Point 2 lies on the base circle, drawn above.
        if (i > 2) {
            const double ri = QLineF(c, p).length();
            painter->drawEllipse(c, ri, ri);
        }
    }
    painter->drawLines(radii);
    // The pen and brush set here are undone before the base class paints on top.
    painter->restore();
    QtAnnotation::paint(painter, option, widget);
}

TV_ANNOTATION_TOOL_REGISTRATION(TpConcentricCircleAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(TpConcentricCircleQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        33, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            // Items created here use a coordinate scale of 1, so their points are taken as scene
            // positions.
            return new TpConcentricCircleQtAnnotation(annotation, manager, 1.0f);
        });
}
