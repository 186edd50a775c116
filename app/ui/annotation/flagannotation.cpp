/*
 * Draws a flag that keeps its size on screen and places it with a single press. The outline is one
 * cached polygon in item coordinates; bounds, shape, hit test and drawing read it, so they agree
 * with each other. Painting takes the zoom from the painter and rebuilds the polygon with it,
 * while a move or a geometry change rebuilds it with the zoom of the last paint.
 */
#include "flagannotation.h"

#include "annotation.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationtoolmanager.h"
#include "annotationtoolsupport.h"
#include "settingsmanager.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>

#include <cmath>

FlagAnnotationTool::FlagAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

QString FlagAnnotationTool::name() const
{
    return QStringLiteral("flagannotation");
}

QAction *FlagAnnotationTool::getToolAction()
{
    if (!m_toolAction)
        m_toolAction = AnnotationToolSupport::makeToolAction(QStringLiteral("FlagAnnotation"), tr("Flag"), name());
    return m_toolAction;
}

void FlagAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    // The base press comes first because m_drawing is read after it: only when a drawing is under
    // way is there an item to commit.
    AnnotationTool::mousePressEvent(event);
    if (m_drawing) {
        if (AnnotationManger *manager = annotationManager())
            manager->endGenerating(false);
        resetDrawing();
    }
    event->accept();
}

FlagQtAnnotation::FlagQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                   float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
    rebuildPolygon();
}

QPolygonF FlagQtAnnotation::flagPolygon() const
{
    return m_flagPolygon;
}

float FlagQtAnnotation::flagZoom() const
{
    return m_flagZoom;
}

void FlagQtAnnotation::rebuildPolygon()
{
    QPolygonF polygon;
    if (m_annotation && m_annotation->pointCount() > 0) {
        const float z = m_flagZoom > 0 ? m_flagZoom : 1.0f;
        const float perCm = float(ORVIK::GLOBAL::SettingsManager::instance()->screen_pixels_per_cm);
        const float scaled = perCm / z;
        // With 40 pixels per centimetre and zoom 2 the side is 20 units, half the height is 10 and
        // the pole is 1.5 wide, which is 40 pixels on screen again. A value that is not finite,
        // below 1, or 1e6 and more gives 0 and leaves the polygon empty.
        const int n = std::isfinite(scaled) && scaled > 0 && scaled < 1e6f ? int(scaled) : 0;
        if (n > 0) {
            const QPointF f = mapFromScene(m_annotation->point(0) * qreal(m_coordinateScale)) / qreal(z);
            const int h = n / 2;
            const qreal pole = 3 / qreal(z);
            polygon << f << QPointF(f.x(), f.y() - n) << QPointF(f.x() + n, f.y() - n)
                    << QPointF(f.x() + pole, f.y() - h) << QPointF(f.x() + pole, f.y());
        }
    }
    // boundingRect returns the bounds of this polygon, so the scene has to be told before it
    // changes; an unchanged polygon skips the notice.
    if (polygon != m_flagPolygon) {
        prepareGeometryChange();
        m_flagPolygon = polygon;
    }
}

void FlagQtAnnotation::geometryHook()
{
    rebuildPolygon();
}

void FlagQtAnnotation::moveBy(const QPointF &delta)
{
    if (!m_annotation || m_annotation->pointCount() == 0)
        return;
    const qreal scale = qreal(m_coordinateScale > 0 ? m_coordinateScale : 1.0f);
    // The delta is in scene units, and coordinates are scene units divided by the scale: at scale
    // 2 a delta of 10 adds 5.
    std::vector<QPointF> coordinates = m_annotation->getCoordinates();
    coordinates[0] += delta / scale;
    prepareGeometryChange();
    m_annotation->setCoordinates(coordinates);
    syncPosition();
    rebuildPolygon();
    geometryHook();
}

QRectF FlagQtAnnotation::boundingRect() const
{
    return m_flagPolygon.boundingRect();
}

QPainterPath FlagQtAnnotation::shape() const
{
    QPainterPath path;
    path.addPolygon(m_flagPolygon);
    path.closeSubpath();
    return path;
}

bool FlagQtAnnotation::contains(const QPointF &point) const
{
    return m_flagPolygon.containsPoint(point, Qt::WindingFill);
}

void FlagQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const qreal lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    m_flagZoom = lod > 0 && std::isfinite(lod) ? float(lod) : 1.0f;
    rebuildPolygon();
    if (m_flagPolygon.isEmpty())
        return;
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(paintColor());
    painter->drawPolygon(m_flagPolygon, Qt::OddEvenFill);
    painter->restore();
}

TV_ANNOTATION_TOOL_REGISTRATION(FlagAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(FlagQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        14, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new FlagQtAnnotation(annotation, manager, 1.0f);
        });
}
