/*
 * Measures four offsets between pairs of guide lines that run across the scene: points 0 to 3 give
 * vertical guides, 4 to 7 horizontal ones, and neighbours (0 and 1, 2 and 3, and so on) form a
 * pair. The tool collects the clicks in a working list and shows the item that list plus the
 * cursor, so the next guide follows the mouse; the eighth click commits. In the finished item,
 * hovering picks the nearest guide, and a move then shifts that guide with its partner. Painting
 * refreshes the pair labels when the annotation marks them dirty.
 */
#include "offsetannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "cgraphicstextitem.h"
#include "shapegeometry.h"
#include "unitscale.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <limits>

namespace {

// Shared by the tool, which commits at this count, and the item, which ignores points beyond it.
constexpr int kGuides = 8;

} // namespace

OffsetAnnotationTool::OffsetAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

OffsetAnnotationTool::~OffsetAnnotationTool()
{
    removeGuide();
}

QString OffsetAnnotationTool::name() const
{
    return QStringLiteral("Offsetmentannotation");
}

QAction *OffsetAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("OffsetAnnotation"), tr("OFFSET"), name());
}

QGraphicsItem *OffsetAnnotationTool::cursorGuide() const
{
    return m_cursorGuide;
}

void OffsetAnnotationTool::removeGuide()
{
    removeAid(m_cursorGuide);
}

// This line only previews the first guide, which is vertical; once an item is being generated, the
// item draws the guide under the cursor itself.
void OffsetAnnotationTool::placeGuide(const QPointF &scenePos)
{
    QGraphicsView *v = view();
    QGraphicsScene *scene = v ? v->scene() : nullptr;
    if (!scene)
        return;
    // Never carried over into another scene.
    if (m_cursorGuide && m_cursorGuide->scene() != scene)
        removeGuide();
    auto *guide = AnnotationDraw::ensureAid<QGraphicsLineItem>(m_cursorGuide, scene);
    guide->setLine(SceneLines::verticalThrough(v->sceneRect(), scenePos.x()));
    guide->setPen(previewPen(annotationSettings().lineColor, annotationSettings().lineWidth));
}

void OffsetAnnotationTool::cancelAnnotation()
{
    // Without this the next drawing would start with the clicks of the dropped one, since the list
    // is refilled only when empty.
    m_workingPoints.clear();
    AnnotationTool::cancelAnnotation();
    removeGuide();
}

void OffsetAnnotationTool::finishAnnotation(QPoint viewPos)
{
    AnnotationTool::finishAnnotation(viewPos);
    m_workingPoints.clear();
}

void OffsetAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v || !annotationManager())
        return;
    constrainToAxis(event);
    // Not after the press that committed.
    const bool wasDrawing = m_drawing;
    AnnotationTool::mousePressEvent(event);
    // The committing press removes the guide and ends the drawing, so the state from before the
    // base call is needed to avoid putting the guide straight back.
    if (!m_cursorGuide && !wasDrawing)
        placeGuide(v->mapToScene(event->pos()));
}

void OffsetAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    AnnotationManger *manager = annotationManager();
    if (!v || !manager)
        return;
    constrainToAxis(event);
    AnnotationTool::mouseMoveEvent(event);
    const QPointF c = v->mapToScene(event->pos());
    QtAnnotation *generating = manager->generatingAnnotation();
    if (!generating) {
        placeGuide(c);
    } else if (m_drawing && generating->getAnnotation()) {
        // On the first move after the first press the annotation still holds clicks only. Later it
        // also holds the cursor point, so reading it again would turn that point into a click.
        if (m_workingPoints.empty())
            m_workingPoints = generating->getAnnotation()->getCoordinates();
        std::vector<QPointF> points = m_workingPoints;
        // The cursor joins a copy, never the working list: after two clicks the item shows three
        // points, and the third is replaced on the next move.
        points.push_back(c);
        generating->setCoordinates(points);
    }
    event->accept();
}

void OffsetAnnotationTool::appendPoint(QPointF scenePos)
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
    // Replacing the whole list also drops the cursor point that the last move had added.
    generating->setCoordinates(m_workingPoints);
    if (m_workingPoints.size() >= std::size_t(kGuides)) {
        removeGuide();
        m_workingPoints.clear();
        resetDrawing();
        manager->endGenerating(false);
    }
}

OffsetQtAnnotation::OffsetQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                       float coordinateScale)
    : SceneWideQtAnnotation(std::move(annotation), manager, coordinateScale)
{
    const qreal s = qreal(m_coordinateScale);
    // Only a complete annotation has a second point for each pair; otherwise paint places the
    // labels while the drawing grows.
    const bool loaded = m_annotation && m_annotation->pointCount() == kGuides;
    for (std::size_t k = 0; k < m_pairLabels.size(); ++k) {
        // The labels are child items, so they are deleted with this item. They ignore the view's
        // scale to stay readable at any zoom, and take no hover events until finish.
        auto *label = new CGraphicsTextItem(this);
        label->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        label->setFont(m_labelFont);
        label->setDefaultTextColor(annotationSettings().textColor);
        label->setAcceptHoverEvents(false);
        label->hide();
        if (loaded) {
            const QPointF at = mapFromScene(m_annotation->point(int(2 * k + 1)) * s);
            label->setPos(at);
            label->setAnchor(at);
        }
        m_pairLabels[k] = label;
    }
}

int OffsetQtAnnotation::hoveredGuide() const
{
    return m_hoveredGuide;
}

std::array<CGraphicsTextItem *, 4> OffsetQtAnnotation::pairLabels() const
{
    return m_pairLabels;
}

void OffsetQtAnnotation::changed()
{
    geometryHook();
    emit annotationChanged(this);
    update();
}

void OffsetQtAnnotation::moveCoordinateBy(int index, const QPointF &delta)
{
    // An index outside the points is ignored, which also lets moveBy ask for a partner without
    // checking that it exists.
    if (!m_annotation || index < 0 || index >= m_annotation->pointCount())
        return;
    m_annotation->movePoint(unsigned(index), delta);
    changed();
}

void OffsetQtAnnotation::setCoordinate(int index, const QPointF &scenePos)
{
    if (!m_annotation || index < 0 || index >= m_annotation->pointCount())
        return;
    m_annotation->setPoint(unsigned(index), scenePos);
    changed();
}

void OffsetQtAnnotation::moveBy(const QPointF &delta)
{
    // Moves the pair of the hovered guide and not the item: an even index takes the next one and
    // an odd index the previous, so 4 goes with 5 and 7 with 6. Both get the same delta, which
    // keeps their offset, and annotationChanged is emitted for each of the two.
    const int g = m_hoveredGuide;
    if (g < 0)
        return;
    moveCoordinateBy(g, delta);
    moveCoordinateBy(g % 2 == 0 ? g + 1 : g - 1, delta);
}

void OffsetQtAnnotation::finish()
{
    for (CGraphicsTextItem *label : m_pairLabels)
        label->setAcceptHoverEvents(true);
    SceneWideQtAnnotation::finish();
}

QLineF OffsetQtAnnotation::guide(int index, const QRectF &rect) const
{
    // Only x matters for the first four points and only y for the rest. The caller must have
    // checked the annotation and the index, and rect must be in annotation coordinates.
    const QPointF p = m_annotation->point(index);
    return index < 4 ? SceneLines::verticalThrough(rect, p.x()) : SceneLines::horizontalThrough(rect, p.y());
}

int OffsetQtAnnotation::nearestGuide(const QPointF &q) const
{
    if (!m_annotation)
        return -1;
    const QRectF rect = sceneBounds();
    const qreal s = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
    // The scene rectangle is divided by the scale because the points and q are in annotation
    // coordinates.
    const QRectF r(rect.topLeft() / s, rect.bottomRight() / s);
    int best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    const int n = std::min(m_annotation->pointCount(), kGuides);
    for (int i = 0; i < n; ++i) {
        const double d = ORVIK::MEASURE::PointLineDistance(guide(i, r), q);
        // The strict comparison gives a tie to the lower index. With vertical guides at x 100 and
        // 140, a point at x 110 is 10 and 30 away, so index 0 wins; without points the result
        // stays -1.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

bool OffsetQtAnnotation::contains(const QPointF &point) const
{
    // An item still being drawn is never hit.
    if (!m_annotation || !m_finished || !boundingRect().contains(point))
        return false;
    const qreal s = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
    const QPointF q = mapToScene(point) / s;
    const int g = nearestGuide(q);
    if (g < 0)
        return false;
    const QRectF rect = sceneBounds();
    const double d = ORVIK::MEASURE::PointLineDistance(guide(g, QRectF(rect.topLeft() / s, rect.bottomRight() / s)), q);
    // The distance is turned into screen pixels: 3 units at zoom 2 are 6 pixels, which misses with
    // a sensitivity of 5.
    return d * AnnotationDraw::safeZoom(m_zoom) < double(annotationSettings().selectionSensitivity);
}

void OffsetQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    SceneWideQtAnnotation::hoverMoveEvent(event);
    hoverNearestVertex(event->scenePos());
    // Over a handle the last guide is kept. Otherwise the nearest one is stored without a distance
    // limit, for moveBy to use.
    if (!m_handleHovered) {
        const qreal s = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
        m_hoveredGuide = nearestGuide(event->scenePos() / s);
    }
}

void OffsetQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (!m_annotation)
        return;
    painter->save();
    updateZoom(painter);
    const qreal s = qreal(m_coordinateScale);
    const QRectF rect = sceneBounds();
    const QRectF r(rect.topLeft() / s, rect.bottomRight() / s);
    const int n = std::min(m_annotation->pointCount(), kGuides);
    if (m_annotation->isLabelDirty()) {
        const double f = GetUnitScale();
        const bool shown = annotationSettings().showLabels;
        // i is the second point of each pair, so i / 2 picks labels 0 to 3 for 1, 3, 5 and 7. The
        // first two pairs differ in x, the others in y: x 100 and 140 with a unit scale of 0.5
        // give the value 20.
        for (int i = 1; i < n; i += 2) {
            const QPointF a = m_annotation->point(i - 1);
            const QPointF b = m_annotation->point(i);
            const double offset = i <= 3 ? a.x() - b.x() : a.y() - b.y();
            CGraphicsTextItem *label = m_pairLabels[std::size_t(i / 2)];
            label->setPlainText(AnnotationDraw::valueText(std::abs(offset) * f) + unitSuffix());
            const QPointF at = mapFromScene(b * s);
            // Once finished, the label stays where it is and only its anchor follows the guide.
            if (!m_finished)
                label->setPos(at);
            label->setAnchor(at);
            label->setVisible(shown);
        }
        // Pairs not reached yet (the drawing's guide under the cursor).
        for (int k = n / 2; k < int(m_pairLabels.size()); ++k)
            m_pairLabels[std::size_t(k)]->hide();
        // Cleared after all labels are up to date, so later paints skip this block until the
        // annotation is marked dirty again.
        m_annotation->clearLabelDirty();
    }
    painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
    for (int i = 0; i < n; ++i) {
        // The guides are computed in annotation coordinates, then scaled back to the scene and
        // mapped into the item.
        const QLineF l = guide(i, r);
        painter->drawLine(mapFromScene(l.p1() * s), mapFromScene(l.p2() * s));
    }
    // The item's own label is set on every paint, outside the dirty check, and before the base
    // paints.
    setLabelText(tr("Length") + " : " + AnnotationDraw::valueText(m_annotation->length() * GetUnitScale())
                 + unitSuffix());
    SceneWideQtAnnotation::paint(painter, option, widget);
    painter->restore();
}

TV_ANNOTATION_TOOL_REGISTRATION(OffsetAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(OffsetQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        37, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new OffsetQtAnnotation(annotation, manager, 1.0f);
        });
}
