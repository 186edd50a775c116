/*
 * Builds rectangles from two points and shows, hit-tests and reshapes the resulting items. In the
 * tool, appendPoint collects the points while mouseMoveEvent shows a preview with live measures;
 * the region type hands its rectangle to the manager instead of adding points. The item works from
 * two opposite corners, in whatever order they were set, and derives the sides from them. Hovering
 * stores the zone under the cursor in m_handleZone, and setCoordinate later uses that zone to
 * decide which values to change, so the zone has to be found before a drag.
 */
#include "rectangleannotation.h"

#include "annotation.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"
#include "shapegeometry.h"
#include "unitscale.h"

#include <QAction>
#include <QCursor>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QIcon>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cfloat>
#include <cmath>

namespace {

QString number(double value)
{
    return QString::number(value, 'f', annotationSettings().decimals);
}

} // namespace

RectangleAnnotationTool::RectangleAnnotationTool(AnnotationManger *manager,
                                                 ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

RectangleAnnotationTool::~RectangleAnnotationTool()
{
    removeAid(m_previewRect);
}

QString RectangleAnnotationTool::name() const
{
    return QStringLiteral("rectanglementannotation");
}

QAction *RectangleAnnotationTool::getToolAction()
{
    if (!m_toolAction) {
        m_toolAction = new QAction(QStringLiteral("RectangleAnnotation"));
        m_toolAction->setToolTip(tr("Rectangle"));
        m_toolAction->setObjectName(name());
        m_toolAction->setIcon(QIcon(QStringLiteral(":/AnnotationManger_icons/measure.png")));
    }
    return m_toolAction;
}

QString RectangleAnnotationTool::liveText(double width, double height)
{
    // Lengths scale by u and the area by u squared: with u at 0.5, a 200 by 100 drag shows 100,
    // 50, perimeter 300 and area 5000.
    const double u = GetUnitScale();
    const QString unit = QtAnnotation::unitSuffix();
    return tr("Width") + ":" + number(u * width) + " " + unit + "\n" + tr("Height") + ":"
           + number(u * height) + " " + unit + "\n" + tr("Perimeter") + ":"
           + number(u * 2 * (width + height)) + " " + unit + "\n" + tr("Area") + ":"
           + number(u * u * width * height) + " " + unit + "^2";
}

void RectangleAnnotationTool::removePreview()
{
    removeAid(m_previewRect);
    removeLiveLabel();
}

void RectangleAnnotationTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    removePreview();
}

void RectangleAnnotationTool::appendPoint(QPointF scenePos)
{
    AnnotationManger *manager = annotationManager();
    // A point equal to the last one is dropped, so repeating a point cannot finish a rectangle of
    // no size.
    if (!manager || !m_drawing || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    if (m_shapeType == int(ORVIK::MEASURE::SHAPE_REGION_RECT)) {
        // Normalizing allows a drag in any direction: (90, 80) to (10, 20) becomes a rectangle at
        // (10, 20), 80 wide and 60 high. toRect then rounds to whole numbers.
        const QRect region = QRectF(m_startPoint, scenePos).normalized().toRect();
        manager->setAWBAUXRect(region);
        cancelAnnotation();
        return;
    }
    QtAnnotation *generating = manager->generatingAnnotation();
    if (!generating)
        return;
    generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
    // With only one corner so far the drawing goes on; the second corner ends it.
    if (generating->getAnnotation()->pointCount() < 2) {
        m_lastPoint = scenePos;
        return;
    }
    manager->endGenerating(false);
    removePreview();
    resetDrawing();
}

void RectangleAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    AnnotationTool::mouseMoveEvent(event);
    if (m_drawing && v->scene()) {
        // Created on the first move of a drawing and reused by the following ones; the huge Z
        // value lifts it above ordinary items.
        if (!m_previewRect) {
            auto *rect = new QGraphicsRectItem;
            rect->setZValue(double(FLT_MAX));
            v->scene()->addItem(rect);
            m_previewRect = rect;
        }
        const QPointF c = v->mapToScene(event->pos());
        const QRectF r = QRectF(m_lastPoint, c).normalized();
        const bool region = m_shapeType == int(ORVIK::MEASURE::SHAPE_REGION_RECT);
        const QColor color = region ? QColor(Qt::red) : annotationSettings().lineColor;
        showLiveLabel(region ? tr("Auto White Balance Area") : liveText(r.width(), r.height()), c);
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
        auto *rect = static_cast<QGraphicsRectItem *>(m_previewRect);
        rect->setPen(previewPen(color, annotationSettings().lineWidth));
        rect->setRect(r);
    }
    event->accept();
}

RectangleQtAnnotation::RectangleQtAnnotation(std::shared_ptr<Annotation> annotation,
                                             AnnotationManger *manager, float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

int RectangleQtAnnotation::handleZone() const
{
    return m_handleZone;
}

// The index is ignored; m_handleZone selects the values to change, and the opposite side or corner
// stays put. p0 and p1 are copied first, so a second set still works from the old values. Each set
// signals annotationChanged, so zones 1 and 2 signal twice and listeners see a half-moved
// rectangle in between.
void RectangleQtAnnotation::setCoordinate(int, const QPointF &pos)
{
    if (!m_annotation || m_annotation->pointCount() != 2)
        return;
    const QPointF p0 = m_annotation->point(0);
    const QPointF p1 = m_annotation->point(1);
    // The qualified call reaches the base version; an unqualified one would run this override
    // again without end.
    auto set = [this](int index, const QPointF &p) { QtAnnotation::setCoordinate(index, p); };
    switch (m_handleZone) {
    case 0: set(0, pos); break;
    case 3: set(1, pos); break;
    // The corner at p1.x and p0.y: with (10, 10) and (50, 40), dragging it to (60, 5) makes them
    // (10, 5) and (60, 40).
    case 1:
        set(0, QPointF(p0.x(), pos.y()));
        set(1, QPointF(pos.x(), p1.y()));
        break;
    case 2:
        set(0, QPointF(pos.x(), p0.y()));
        set(1, QPointF(p1.x(), pos.y()));
        break;
    // Zones 4 to 7 are the side midpoints and change one value each.
    case 4: set(0, QPointF(p0.x(), pos.y())); break;
    case 5: set(0, QPointF(pos.x(), p0.y())); break;
    case 6: set(1, QPointF(pos.x(), p1.y())); break;
    case 7: set(1, QPointF(p1.x(), pos.y())); break;
    default: break;
    }
}

QRectF RectangleQtAnnotation::boundingRect() const
{
    if (!m_annotation || m_annotation->pointCount() != 2)
        return QRectF();
    const qreal z = qreal(m_zoom > 0 ? m_zoom : 1.0f);
    // Wide enough for the hit band and the handles, since contains rejects points outside these
    // bounds. Sensitivity 10, outline 3.5 and handle size 4 at zoom 2 give 17.5 / 2 = 8.75 units.
    const qreal grow = (qreal(annotationSettings().selectionSensitivity) + qreal(m_outlineWidth)
                        + annotationSettings().handleSize)
                       / z;
    const QRectF r = QRectF(mapFromScene(m_annotation->point(0) * qreal(m_coordinateScale)),
                            mapFromScene(m_annotation->point(1) * qreal(m_coordinateScale)))
                         .normalized();
    return r.adjusted(-grow, -grow, grow, grow);
}

bool RectangleQtAnnotation::contains(const QPointF &point) const
{
    if (!boundingRect().contains(point) || !m_annotation || m_annotation->pointCount() != 2)
        return false;
    const qreal scale = qreal(m_coordinateScale > 0 ? m_coordinateScale : 1.0f);
    const QPointF s = mapToScene(point) / scale;
    // Only the outline is hit, not the inside; at zoom 2 a sensitivity of 10 reaches 5 units from
    // each side.
    const double t = double(annotationSettings().selectionSensitivity) / double(m_zoom > 0 ? m_zoom : 1.0f);
    const QPointF p0 = m_annotation->point(0);
    const QPointF p1 = m_annotation->point(1);
    // The names fit when p0 is the upper left corner; with other orders the same four sides come
    // out.
    const QPointF tl = p0, tr(p1.x(), p0.y()), br = p1, bl(p0.x(), p1.y());
    const QPointF sides[4][2] = {{tl, tr}, {tr, br}, {br, bl}, {bl, tl}};
    for (const auto &side : sides)
        if (ORVIK::MEASURE::PointSegmentDistance(s, side[0], side[1]) <= t)
            return true;
    return false;
}

bool RectangleQtAnnotation::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    // Only the path's current position is tested and the mode is ignored, so a path around the
    // whole rectangle is no hit by itself.
    return contains(path.currentPosition());
}

QString RectangleQtAnnotation::composeLabel() const
{
    if (!m_annotation)
        return QString();
    const double u = GetUnitScale();
    const QString unit = unitSuffix();
    const auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    const struct
    {
        bool on;
        QString text;
    } parts[] = {
        {settings->show_rectanle_wid, tr("Width") + ": " + number(u * m_annotation->boxWidth()) + " " + unit},
        {settings->show_rectanle_hei, tr("Height") + ": " + number(u * m_annotation->boxHeight()) + " " + unit},
        {settings->show_rectanle_perimeter, tr("Perimeter") + ": " + number(u * m_annotation->length()) + " " + unit},
        {settings->show_rectanle_area, tr("Area") + ": " + number(u * u * m_annotation->area()) + " " + unit + "^2"},
    };
    // Line breaks go only between parts that are on. With all of them off the label stays empty,
    // and paintLabelAndHandles then hides it.
    QString label;
    for (const auto &part : parts) {
        if (!part.on)
            continue;
        if (!label.isEmpty())
            label += "\n";
        label += part.text;
    }
    return label;
}

void RectangleQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                  QWidget *widget)
{
    if (!m_annotation)
        return;
    // Runs before the pen is made, which divides by m_zoom: width 2 at zoom 4 is 0.5 units, again
    // 2 pixels on screen.
    updateZoom(painter);
    // With a single corner the base paint is skipped as well, so no label or handle appears yet.
    if (m_annotation->pointCount() < 2)
        return;
    const QRectF r(mapFromScene(m_annotation->point(0) * qreal(m_coordinateScale)),
                   mapFromScene(m_annotation->point(1) * qreal(m_coordinateScale)));
    painter->save();
    painter->setPen(QPen(QBrush(paintColor()), qreal(m_lineWidth) / qreal(m_zoom),
                         Qt::PenStyle(m_lineStyle), Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(r);
    painter->restore();
    // Position and text must be set before the base paint, which copies them into the label. The
    // centre is in item coordinates, as the label is a child item.
    setLabelPos(r.center());
    setLabelText(composeLabel());
    QtAnnotation::paint(painter, option, widget);
}

void RectangleQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    if (!m_finished || !m_annotation || m_annotation->pointCount() != 2)
        return;
    const QPointF s = event->scenePos();
    const qreal c = qreal(annotationSettings().selectionSensitivity) / qreal(m_zoom > 0 ? m_zoom : 1.0f);
    const QPointF p0 = m_annotation->point(0);
    const QPointF p1 = m_annotation->point(1);
    const QPointF mid = (p0 + p1) / 2;
    // Order matters, as the first match wins: on a rectangle so small that the squares overlap, a
    // corner beats a side midpoint. Only p0 and p1 are stored points, so only they carry a hover
    // index; -1 leaves m_hoverIndex alone.
    const struct
    {
        int zone;
        QPointF at;
        int hover;
    } zones[] = {
        {0, p0, 0},
        {2, QPointF(p0.x(), p1.y()), -1},
        {3, p1, 1},
        {1, QPointF(p1.x(), p0.y()), -1},
        {4, QPointF(mid.x(), p0.y()), -1},
        {7, QPointF(mid.x(), p1.y()), -1},
        {5, QPointF(p0.x(), mid.y()), -1},
        {6, QPointF(p1.x(), mid.y()), -1},
    };
    // 8 means no handle, and setCoordinate changes nothing for it.
    m_handleZone = 8;
    for (const auto &zone : zones) {
        if (QRectF(zone.at - QPointF(c, c), zone.at + QPointF(c, c)).contains(s)) {
            m_handleZone = zone.zone;
            if (zone.hover >= 0)
                m_hoverIndex = zone.hover;
            break;
        }
    }
    const bool onHandle = m_handleZone < 8;
    if (scene() && !scene()->views().isEmpty())
        scene()->views().first()->viewport()->setCursor(onHandle ? Qt::PointingHandCursor
                                                                 : Qt::SizeAllCursor);
    setHandleHovered(onHandle);
}

TV_ANNOTATION_TOOL_REGISTRATION(RectangleAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(RectangleQtAnnotation)
{
    // Annotations of type 9 get this item. Scale 1 puts the item exactly at its first point, and
    // the manager becomes its QObject parent.
    AnnotationItemFactory::instance().registerItem(
        9, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new RectangleQtAnnotation(annotation, manager, 1.0f);
        });
}
