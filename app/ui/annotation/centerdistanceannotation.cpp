/*
 * Builds two circles from four points and shows the distance between their centres, first as a
 * live preview and then as a scene item. The tool passes clicked points to its base class, and
 * updateAids reshapes three temporary graphics items according to how many points are already set.
 * The finished item reads points 0 and 2 as centres and 1 and 3 as rim points, and stays undrawn
 * and unhittable with a different count. Painting refreshes the zoom that the bounds, hit test and
 * hover code use to convert pixel tolerances.
 */
#include "centerdistanceannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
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
#include <cfloat>
#include <cmath>

using AnnotationDraw::valueText;

using AnnotationDraw::circleRect;

CenterDistanceAnnotationTool::CenterDistanceAnnotationTool(AnnotationManger *manager,
                                                           ORVIK::MEASURE::SHAPE_TYPE type)
    : MeasureShapeTool(manager, type)
{
}

CenterDistanceAnnotationTool::~CenterDistanceAnnotationTool()
{
    // The base class destructor can no longer reach this override, so the aids are taken down here
    // while their members still exist.
    removeAids();
}

QString CenterDistanceAnnotationTool::name() const
{
    return QStringLiteral("centerDistancannotation");
}

QAction *CenterDistanceAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("CenterDistancAnnotation"), tr("CenterDistance"), name());
}

void CenterDistanceAnnotationTool::removeAids()
{
    removeAid(m_firstCircle);
    removeAid(m_secondCircle);
    removeAid(m_centerLine);
    removeLiveLabel();
}

void CenterDistanceAnnotationTool::appendPoint(QPointF scenePos)
{
    appendOrCommit(scenePos, 3);
}

// Needs at least one point in the annotation, because point 0 is read before the count is looked
// at. All three aids are requested on each call, and the count then picks which of them get new
// geometry.
void CenterDistanceAnnotationTool::updateAids(const Annotation &annotation, const QPointF &c,
                                              QGraphicsScene *scene)
{
    auto *first = penAid<QGraphicsEllipseItem>(m_firstCircle, scene);
    auto *second = penAid<QGraphicsEllipseItem>(m_secondCircle, scene);
    auto *line = penAid<QGraphicsLineItem>(m_centerLine, scene);
    const int n = annotation.pointCount();
    const QPointF p0 = annotation.point(0);
    const double s = GetUnitScale();
    const QString unit = QtAnnotation::unitSuffix();
    const double d = QLineF(c, p0).length();
    if (n == 1) {
        first->setRect(circleRect(p0, d));
        showValueLabel(tr("Radius") + ":" + valueText(s * d) + " " + unit, c);
    } else if (n == 2) {
        showValueLabel(tr("Length") + ":" + valueText(s * d) + " " + unit, c);
    } else if (n == 3) {
        const QPointF p2 = annotation.point(2);
        second->setRect(circleRect(p2, QLineF(c, p2).length()));
    }
    // With three points set the line is left alone, so it keeps the end it got while the second
    // centre was being placed.
    if (n == 1 || n == 2)
        line->setLine(QLineF(p0, c));
}

void CenterDistanceAnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    selectItemAt(event->pos());
}

void CenterDistanceAnnotationTool::finishAnnotation(QPoint viewPos)
{
    finishWithAtLeast(viewPos, 3);
}

CenterDistanceQtAnnotation::CenterDistanceQtAnnotation(std::shared_ptr<Annotation> annotation,
                                                       AnnotationManger *manager,
                                                       float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

bool CenterDistanceQtAnnotation::hasShape() const
{
    return m_annotation && m_annotation->pointCount() == 4;
}

void CenterDistanceQtAnnotation::setCoordinate(int index, const QPointF &scenePos)
{
    // The rim point moves first, because the shift is measured from the centre's old place. Moving
    // a centre from (10, 10) to (20, 10) takes its rim point from (15, 10) to (25, 10), and the
    // radius stays 5.
    if ((index == 0 || index == 2) && hasShape()) {
        moveCoordinateBy(index + 1, scenePos - m_annotation->point(index));
        QtAnnotation::setCoordinate(index, scenePos);
        return;
    }
    QtAnnotation::setCoordinate(index, scenePos);
}

QRectF CenterDistanceQtAnnotation::boundingRect() const
{
    if (!hasShape())
        return QRectF();
    const qreal scale = qreal(m_coordinateScale);
    QRectF bounds;
    for (int i : {0, 2}) {
        const QPointF c = mapFromScene(m_annotation->point(i) * scale);
        const QPointF p = mapFromScene(m_annotation->point(i + 1) * scale);
        bounds |= circleRect(c, QLineF(c, p).length());
    }
    // Tolerance and outline width are in screen pixels, and dividing by the zoom turns them into
    // item units: 8 and 2 at zoom 2 add 5 on each side. contains rejects points outside this box
    // first, so a smaller margin would cut off hits near the rim.
    const double grow = (double(annotationSettings().selectionSensitivity) + double(m_outlineWidth))
                        / AnnotationDraw::safeZoom(m_zoom);
    return bounds.adjusted(-grow, -grow, grow, grow);
}

bool CenterDistanceQtAnnotation::contains(const QPointF &point) const
{
    if (!hasShape() || !boundingRect().contains(point))
        return false;
    // Undoes the coordinate scale so that the point can be compared with the stored coordinates. A
    // scale of zero or less counts as 1, which keeps the division defined.
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    const QPointF q = mapToScene(point) / scale;
    const QPointF c0 = m_annotation->point(0);
    const QPointF c2 = m_annotation->point(2);
    const std::vector<double> radii = m_annotation->derivedValues();
    if (radii.size() < 2)
        return false;
    const double e1 = std::abs(QLineF(q, c0).length() - radii[0]);
    const double e2 = std::abs(QLineF(q, c2).length() - radii[1]);
    // Coincident centres leave a point, not a line.
    const double g = ORVIK::MEASURE::PointLineDistance(QLineF(c0, c2), q);
    // With a sensitivity of 6 at zoom 2 the reach is 3, so a point 52 away from a centre with
    // radius 50 is 2 off the outline and hits.
    const double t = double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
    return std::min(g, std::min(e1, e2)) < t;
}

bool CenterDistanceQtAnnotation::collidesWithPath(const QPainterPath &path,
                                                  Qt::ItemSelectionMode) const
{
    // The path counts as a single point, its last position, and the selection mode is ignored.
    // Enclosing the circles with a path is therefore not enough to hit them.
    return contains(path.currentPosition());
}

void CenterDistanceQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    if (!hasShape())
        return;
    const std::vector<double> radii = m_annotation->derivedValues();
    if (radii.size() < 2)
        return;
    const QPointF q = event->scenePos();
    const double z = AnnotationDraw::safeZoom(m_zoom);
    const double d1 = QLineF(q, m_annotation->point(0)).length() * z;
    const double d2 = QLineF(q, m_annotation->point(2)).length() * z;
    // Gaps in screen pixels to both centres and both rims. At zoom 2 and 48 units from a centre
    // with radius 50, the centre is 96 pixels away and the rim only 4, so the rim wins.
    const std::pair<int, double> candidates[] = {
        {0, d1}, {2, d2}, {1, std::abs(z * radii[0] - d1)}, {3, std::abs(z * radii[1] - d2)}};
    std::pair<int, double> best = candidates[0];
    // The strict comparison keeps the earlier entry on a tie, so a centre beats its own rim when
    // the cursor is halfway between them.
    for (const auto &candidate : candidates)
        if (candidate.second < best.second)
            best = candidate;
    // The nearest index is stored even when it is out of reach; the flag below tells whether it
    // counts as a handle.
    m_hoverIndex = best.first;
    const bool onHandle = best.second < double(annotationSettings().selectionSensitivity);
    setHandleHovered(onHandle);
    AnnotationDraw::setViewCursor(this, onHandle ? Qt::PointingHandCursor : Qt::SizeAllCursor);
}

QString CenterDistanceQtAnnotation::composeLabel() const
{
    if (!m_annotation)
        return QString();
    return tr("Length") + ": " + valueText(GetUnitScale() * m_annotation->length()) + " "
           + unitSuffix();
}

void CenterDistanceQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                       QWidget *widget)
{
    if (!m_annotation)
        return;
    // Comes before the shape check and the drawing, since the pens here and the tolerances
    // elsewhere are worked out from the zoom.
    updateZoom(painter);
    if (!hasShape())
        return;
    const qreal scale = qreal(m_coordinateScale);
    const QPointF c1 = mapFromScene(m_annotation->point(0) * scale);
    const QPointF c2 = mapFromScene(m_annotation->point(2) * scale);
    const double r1 = QLineF(c1, mapFromScene(m_annotation->point(1) * scale)).length();
    const double r2 = QLineF(c2, mapFromScene(m_annotation->point(3) * scale)).length();
    setLabelPos((c1 + c2) / 2);
    setLabelText(composeLabel());
    painter->save();
    painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(c1, r1, r1);
    painter->drawEllipse(c2, r2, r2);
    painter->drawLine(QLineF(c1, c2));
    painter->restore();
    AnnotationDraw::drawCentreDot(painter, c1, m_zoom);
    AnnotationDraw::drawCentreDot(painter, c2, m_zoom);
    QtAnnotation::paint(painter, option, widget);
}

TV_ANNOTATION_TOOL_REGISTRATION(CenterDistanceAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(CenterDistanceQtAnnotation)
{
    // hoverMoveEvent relies on the scale of 1, because it compares the raw scene position with the
    // stored points.
    AnnotationItemFactory::instance().registerItem(
        30, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new CenterDistanceQtAnnotation(annotation, manager, 1.0f);
        });
}
