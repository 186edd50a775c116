/*
 * Turns three clicked rim points into a circle and labels it with its radius, diameter, perimeter
 * and area. While drawing, the tool redraws its preview from the points placed so far, with the
 * cursor standing in for the next one. The finished item takes centre, radius and values from its
 * annotation: painting multiplies those coordinates by the coordinate scale, while hit tests and
 * hover divide the scene position by it. The label is composed again in paint() only when the
 * annotation is dirty, a setting behind the text has changed or there is no text yet.
 */
#include "threepointcircleannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "settingsmanager.h"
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

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

ThreePointCircleAnnotationTool::ThreePointCircleAnnotationTool(AnnotationManger *manager,
                                                               ORVIK::MEASURE::SHAPE_TYPE type)
    : MeasureShapeTool(manager, type)
{
}

ThreePointCircleAnnotationTool::~ThreePointCircleAnnotationTool()
{
    // This has to happen while this class still exists: a base destructor calling the virtual
    // removeAids() would no longer reach this override.
    removeAids();
}

QString ThreePointCircleAnnotationTool::name() const
{
    return QStringLiteral("threepointannotation");
}

QAction *ThreePointCircleAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("ThreePointCircleAnnotation"),
                                      tr("ThreePointCircleDistance"), name());
}

void ThreePointCircleAnnotationTool::removeAids()
{
    removeAid(m_previewCircle);
    removeAid(m_previewLine);
    removeLiveLabel();
}

void ThreePointCircleAnnotationTool::appendPoint(QPointF scenePos)
{
    // The 2 counts points already placed, so the click that finds two of them is the third and
    // commits.
    appendOrCommit(scenePos, 2);
}

void ThreePointCircleAnnotationTool::finishAnnotation(QPoint viewPos)
{
    finishWithAtLeast(viewPos, 2);
}

void ThreePointCircleAnnotationTool::updateAids(const Annotation &annotation, const QPointF &p,
                                                QGraphicsScene *scene)
{
    // Both aids are fetched before the points are counted, so the circle exists even with one
    // point placed and has to be hidden there.
    auto *circle = penAid<QGraphicsEllipseItem>(m_previewCircle, scene);
    auto *line = penAid<QGraphicsLineItem>(m_previewLine, scene);
    const QPointF p1 = annotation.point(0);
    if (annotation.pointCount() == 1) {
        circle->setVisible(false);
        // One point and the cursor give only a distance. A segment of 50 scene units at a unit
        // scale of 0.2 is shown as 10 with the unit behind it.
        line->setLine(QLineF(p, p1));
        showValueLabel(AnnotationDraw::valueText(GetUnitScale() * QLineF(p, p1).length())
                           + QtAnnotation::unitSuffix(),
                       p);
    } else if (annotation.pointCount() == 2) {
        QPointF c;
        double r = 0;
        // The cursor acts as the third rim point. With (0,0) and (10,0) placed and the cursor at
        // (5,5), the centre is (5,0) and r is 5; the line becomes the radius to the cursor.
        ORVIK::MEASURE::CircleFrom3Points(p1, annotation.point(1), p, c, r);
        circle->setVisible(true);
        circle->setRect(AnnotationDraw::circleRect(c, r));
        line->setLine(QLineF(c, p));
        showValueLabel(AnnotationDraw::circleValueLines({tr("Radius"), tr("Diameter"), tr("Perimeter"), tr("Area")},
                                                        r, 2 * kPi * r, kPi * r * r, ":"),
                       p);
    }
}

ThreePointCircleQtAnnotation::ThreePointCircleQtAnnotation(std::shared_ptr<Annotation> annotation,
                                                           AnnotationManger *manager,
                                                           float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

bool ThreePointCircleQtAnnotation::hasCircle() const
{
    // Exactly three, so a surplus point also counts as no circle. The null check lets callers use
    // m_annotation freely once this returns true.
    return m_annotation && m_annotation->pointCount() == 3;
}

QRectF ThreePointCircleQtAnnotation::boundingRect() const
{
    if (!hasCircle())
        return QRectF();
    const qreal scale = qreal(m_coordinateScale);
    const QPointF c = mapFromScene(m_annotation->center() * scale);
    const double grow = AnnotationDraw::hitMargin(m_outlineWidth, m_zoom);
    // The margin widens the rect beyond the rim. contains() rejects whatever lies outside this
    // rect, so a smaller margin would also narrow the outer hit band.
    return AnnotationDraw::circleRect(c, m_annotation->radius() * scale).adjusted(-grow, -grow, grow, grow);
}

bool ThreePointCircleQtAnnotation::contains(const QPointF &point) const
{
    if (!hasCircle() || !boundingRect().contains(point))
        return false;
    // The test runs in the annotation's own coordinates. A scale of zero or less counts as 1,
    // which keeps the division valid.
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    const QPointF q = mapToScene(point) / scale;
    // Dividing by the zoom keeps the hit band equally wide on screen. A sensitivity of 8 at zoom 2
    // gives 4, so at scale 1 a circle of radius 50 is hit between 46 and 54 from the centre, or
    // within 4 of it.
    const double t = double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
    const double d = QLineF(q, m_annotation->center()).length();
    // The points lie on the rim, so a hovered point is a rim hit too.
    return d < t || std::abs(d - m_annotation->radius()) < t;
}

bool ThreePointCircleQtAnnotation::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    // Just the point where the path's last element ends is tested; the path's area and the
    // selection mode play no part.
    return contains(path.currentPosition());
}

bool ThreePointCircleQtAnnotation::LabelInputs::operator==(const LabelInputs &other) const
{
    return unit == other.unit && scale == other.scale && decimals == other.decimals && lines == other.lines;
}

ThreePointCircleQtAnnotation::LabelInputs ThreePointCircleQtAnnotation::currentLabelInputs()
{
    const auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    // Whatever the text depends on besides the annotation belongs in here; a setting left out
    // could change without the label following.
    return {settings->length_unit, settings->scale, annotationSettings().decimals,
            AnnotationDraw::circleLineSwitches()};
}

QString ThreePointCircleQtAnnotation::composeLabel() const
{
    if (!hasCircle())
        return QString();
    // length() serves as the perimeter here: the tool passes 2 * kPi * r in the same place.
    return AnnotationDraw::circleValueLines({tr("Radius"), tr("Diameter"), tr("Perimeter"), tr("Area")},
                                            m_annotation->radius(), m_annotation->length(), m_annotation->area(),
                                            QStringLiteral(": "), AnnotationDraw::circleLineSwitches());
}

void ThreePointCircleQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                         QWidget *widget)
{
    if (!m_annotation)
        return;
    // The pens and the centre dot are sized from m_zoom, so it is refreshed before they are made.
    updateZoom(painter);
    const qreal scale = qreal(m_coordinateScale);
    painter->save();
    if (hasCircle()) {
        const QPointF c = mapFromScene(m_annotation->center() * scale);
        painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
        painter->setBrush(Qt::NoBrush);
        const double r = m_annotation->radius() * scale;
        painter->drawEllipse(c, r, r);
        AnnotationDraw::drawCentreDot(painter, c, m_zoom);
        setLabelPos(c);
        const LabelInputs inputs = currentLabelInputs();
        if (m_annotation->isLabelDirty() || !(inputs == m_labelInputs) || labelText().isNull()) {
            setLabelText(composeLabel());
            m_labelInputs = inputs;
        }
    } else {
        // An incomplete circle: its points, and no label.
        painter->setPen(AnnotationDraw::outlinePen(QColor(Qt::red).lighter(150), 3 * m_lineWidth, m_zoom,
                                                   Qt::SolidLine));
        // drawPoint() paints a dot as wide as the pen, here three line widths.
        for (const QPointF &p : m_annotation->getCoordinates())
            painter->drawPoint(mapFromScene(p * scale));
        setLabelText(QString());
        // Forgetting the inputs along with the text keeps an old label from passing as current
        // once there are three points again.
        m_labelInputs = LabelInputs();
    }
    painter->restore();
    QtAnnotation::paint(painter, option, widget);
}

void ThreePointCircleQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    if (!m_annotation)
        return;
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    const std::pair<int, double> nearest = AnnotationDraw::nearestPoint(
        m_annotation->getCoordinates(), event->scenePos() / scale, AnnotationDraw::safeZoom(m_zoom));
    // The distance is compared without dividing by the zoom, unlike in contains(), because
    // nearestPoint() was given the zoom already.
    const bool onPoint = nearest.first >= 0 && nearest.second < double(annotationSettings().selectionSensitivity);
    // Set after the base handler has run, so these values are the ones that stand; -1 means that
    // no point is under the cursor.
    m_hoverIndex = onPoint ? nearest.first : -1;
    m_hoverNextIndex = -1;
    setHandleHovered(onPoint);
    AnnotationDraw::setViewCursor(this, onPoint ? Qt::PointingHandCursor : Qt::SizeAllCursor);
}

TV_ANNOTATION_TOOL_REGISTRATION(ThreePointCircleAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(ThreePointCircleQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        6, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            // A coordinate scale of 1 makes annotation and scene coordinates the same for items
            // created here.
            return new ThreePointCircleQtAnnotation(annotation, manager, 1.0f);
        });
}
