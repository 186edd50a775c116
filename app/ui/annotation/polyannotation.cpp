/*
 * Draws polygons and smooth curves vertex by vertex, and lets a double click add a vertex to an
 * existing one. While drawing, the tool leaves point storage to its base class and adds a dashed
 * line and a length label from the last vertex to the cursor; both must go whenever the drawing
 * ends. The item serves both shapes, and its interpolation decides whether outline, bounds and hit
 * test use the raw coordinates or the derived curve points. For insertion the tool calls
 * edgeHitTest on an item and then reads the hover indexes and insertion point that call left
 * behind.
 */
#include "polyannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationhittest.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"
#include "unitscale.h"

#include <QDebug>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <limits>

using AnnotationDraw::valueText;

namespace {

// The foot of q on the infinite line through a and b (b for a zero edge).
QPointF footOnLine(const QPointF &a, const QPointF &b, const QPointF &q)
{
    const QPointF ab = a - b;
    const double len2 = QPointF::dotProduct(ab, ab);
    if (len2 == 0)
        return b;
    // For a = (10, 0), b = (0, 0) and q = (4, 3) the factor is 40 / 100, giving (4, 0). The factor
    // is not clamped, so a q beyond an end gives a foot outside the edge.
    return b + ab * (QPointF::dotProduct(q - b, ab) / len2);
}

// Toward zero, as an integer; values beyond the range (and NaN) map to its
// ends, so they never equal a point inside the image.
long long truncated(double v)
{
    constexpr double kLimit = 9.0e18;
    // The comparison is negated so that NaN, for which each comparison is false, also leaves here.
    // Converting NaN or a value outside the range of long long is undefined behaviour, so the cast
    // below must not see one.
    if (!(v > -kLimit))
        return std::numeric_limits<long long>::min();
    if (!(v < kLimit))
        return std::numeric_limits<long long>::max();
    return static_cast<long long>(v);
}

} // namespace

PolyAnnotationTool::PolyAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

PolyAnnotationTool::~PolyAnnotationTool()
{
    removeAids();
}

QString PolyAnnotationTool::name() const
{
    return QStringLiteral("polyannotation");
}

QAction *PolyAnnotationTool::getToolAction()
{
    AnnotationDraw::toolAction(m_toolAction, QStringLiteral("PolyAnnotation"), tr("PolyAnnotation"), name());
    m_toolAction->setIcon(QIcon(QStringLiteral(":/AnnotationManger_icons/poly.png")));
    return m_toolAction;
}

void PolyAnnotationTool::removeAids()
{
    removeAid(m_rubberLine);
    removeLiveLabel();
}

void PolyAnnotationTool::commit()
{
    // Ending the generation depends on there being one, while the clean-up below runs regardless.
    // That lets finishAnnotation call this even when its last point has already closed the shape.
    if (AnnotationManger *manager = annotationManager())
        if (manager->generatingAnnotation())
            manager->endGenerating(false);
    removeAids();
    resetDrawing();
}

void PolyAnnotationTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    removeAids();
}

void PolyAnnotationTool::appendPoint(QPointF scenePos)
{
    // A click on the previous vertex is dropped, since it would add an edge of zero length.
    if (!m_drawing || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    // The base adds the point or, by the closing rule, commits.
    AnnotationTool::appendPoint(scenePos);
    // When the base has just ended the drawing, no later move would take down the rubber line and
    // label, so they are removed here.
    if (!m_drawing)
        removeAids();
}

void PolyAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    // Applied before the base handler, in the same order as in mouseMoveEvent, so the vertex is
    // placed under the same constraint as the rubber line that previewed it.
    constrainToAxis(event);
    AnnotationTool::mousePressEvent(event);
}

void PolyAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    constrainToAxis(event);
    AnnotationTool::mouseMoveEvent(event);
    if (m_drawing && v->scene()) {
        const QPointF c = v->mapToScene(event->pos());
        auto *line = AnnotationDraw::ensureAid<QGraphicsLineItem>(m_rubberLine, v->scene());
        QPen pen = previewPen(annotationSettings().lineColor, annotationSettings().lineWidth);
        pen.setStyle(Qt::DashLine);
        line->setPen(pen);
        line->setLine(QLineF(m_lastPoint, c));
        // The label shows the pending segment alone, not the whole outline: 200 scene pixels at a
        // unit scale of 0.5 read as 100.
        showLiveLabel(valueText(QLineF(m_lastPoint, c).length() * GetUnitScale()) + QtAnnotation::unitSuffix(), c);
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
    }
    event->accept();
}

void PolyAnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    AnnotationManger *manager = annotationManager();
    if (!manager || !view())
        return;
    QtAnnotation *generating = manager->generatingAnnotation();
    // A shape with a single vertex has no edge to keep, so the double click discards it instead of
    // committing.
    if (generating && generating->getAnnotation() && generating->getAnnotation()->pointCount() == 1) {
        cancelAnnotation();
        return;
    }
    if (m_drawing) {
        // No point is added here, because the press of the first click has already gone through
        // mousePressEvent.
        commit();
        return;
    }
    insertVertex(event->pos());
}

// Expects a manager and a view; mouseDoubleClickEvent checks both before calling.
void PolyAnnotationTool::insertVertex(QPoint viewPos)
{
    AnnotationManger *manager = annotationManager();
    QGraphicsView *v = view();
    const QPointF s = v->mapToScene(viewPos);
    PolyQtAnnotation *hit = nullptr;
    for (QGraphicsItem *item : v->items(viewPos)) {
        // Items that are not graphics objects, such as a plain line, give null here, and
        // qobject_cast passes the null on, so they are skipped.
        auto *poly = qobject_cast<PolyQtAnnotation *>(item->toGraphicsObject());
        if (!poly)
            continue;
        const bool ret = poly->edgeHitTest(s);
        qDebug() << "ret" << ret;
        if (ret)
            hit = poly;
    }
    if (!hit)
        return;
    if (!manager->selectedAnnotations().contains(hit))
        manager->selectTreeItem(hit);
    // Held as a copy, so the indexes used for the new vertex and for the active handle stay the
    // same while the item is being changed.
    const std::pair<int, int> hover = hit->hoverIndexes();
    // The point (0, 0) stands for "no insertion point"; in that case the item is only selected and
    // its coordinates stay as they are.
    if (hit->insertionPoint() == QPointF(0, 0)) {
        manager->clearSelection();
        manager->selectTreeItem(hit);
    } else if (hover.first >= 0) {
        // The vertex goes in at the index of the edge's end. In A B C D, a hit on BC has indexes
        // (1, 2) and gives A B N C D; a hit on the closing edge DA has (3, 0) and puts N at the
        // front, which is still between D and A in the ring. The same index then makes the new
        // vertex the active handle.
        hit->insertCoordinate(hover.second, hit->insertionPoint());
        manager->selectTreeItem(hit);
        hit->setActiveHandle(unsigned(hover.second));
    }
}

void PolyAnnotationTool::finishAnnotation(QPoint viewPos)
{
    if (!m_drawing)
        return;
    // The final position becomes a vertex first, unless it equals the last one. That call may
    // already end the drawing by the closing rule, which commit tolerates.
    if (QGraphicsView *v = view())
        appendPoint(v->mapToScene(viewPos));
    commit();
}

PolyQtAnnotation::PolyQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                   float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

void PolyQtAnnotation::setInterpolation(const QString &interpolation)
{
    // The bounds are computed from different points for a curve and a polygon, so the scene must
    // be told before the mode changes.
    prepareGeometryChange();
    m_interpolation = interpolation == QLatin1String("spline") ? QStringLiteral("spline") : QStringLiteral("linear");
}

QString PolyQtAnnotation::interpolation() const
{
    return m_interpolation;
}

bool PolyQtAnnotation::isClosed() const
{
    return m_closed;
}

QPointF PolyQtAnnotation::insertionPoint() const
{
    return m_insertionPoint;
}

bool PolyQtAnnotation::isSpline() const
{
    return m_interpolation == QLatin1String("spline");
}

void PolyQtAnnotation::finish()
{
    prepareGeometryChange();
    // Until this runs a polygon is painted as an open chain; afterwards paint adds the closing
    // edge. A curve stays open.
    m_closed = !isSpline();
    QtAnnotation::finish();
}

std::vector<QPointF> PolyQtAnnotation::outlinePoints() const
{
    if (!m_annotation)
        return {};
    // The points are in annotation units; callers that draw or measure bounds multiply them by
    // m_coordinateScale before mapping to the item.
    return isSpline() ? m_annotation->derivedPoints() : m_annotation->getCoordinates();
}

QRectF PolyQtAnnotation::boundingRect() const
{
    if (!m_annotation)
        return QRectF();
    const std::vector<QPointF> points = outlinePoints();
    const qreal s = qreal(m_coordinateScale);
    QPolygonF polygon;
    polygon.reserve(int(points.size()));
    for (const QPointF &p : points)
        polygon << p * s;
    polygon = sceneTransform().inverted().map(polygon);
    if (!isSpline())
        polygon << QPointF(0, 0);
    if (polygon.isEmpty())
        return QRectF();
    // The scene tests the bounds before calling contains, so this margin must not be smaller than
    // the tolerance used there. With sensitivity 6, outline width 2 and zoom 2 it is (6 + 2) / 2 =
    // 4 units.
    const qreal grow = (qreal(annotationSettings().selectionSensitivity) + qreal(m_outlineWidth))
                       / AnnotationDraw::safeZoom(m_zoom);
    return polygon.boundingRect().normalized().adjusted(-grow, -grow, grow, grow);
}

bool PolyQtAnnotation::contains(const QPointF &point) const
{
    // The scene has tested the bounds already.
    if (!m_annotation)
        return false;
    const std::vector<QPointF> points = outlinePoints();
    if (points.size() < 2)
        return false;
    // The point is brought into annotation units rather than scaling the whole outline. A scale of
    // zero or less counts as 1, which avoids dividing by zero.
    const qreal scale = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
    return AnnotationHitTest::chainHit(points, mapToScene(point) / scale,
                                       double(annotationSettings().selectionSensitivity)
                                           / AnnotationDraw::safeZoom(m_zoom),
                                       !isSpline());
}

bool PolyQtAnnotation::edgeHitTest(const QPointF &scenePos)
{
    // The indexes are reset first, so a miss leaves both at -1. The insertion point is not reset,
    // so read it only after a true result.
    m_hoverIndex = -1;
    m_hoverNextIndex = -1;
    if (!m_annotation)
        return false;
    const std::vector<QPointF> c = m_annotation->getCoordinates();
    const std::size_t n = c.size();
    if (n < 2)
        return false;
    const double d = (double(annotationSettings().selectionSensitivity) + double(m_outlineWidth))
                     / AnnotationDraw::safeZoom(m_zoom);
    const qreal scale = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
    const QPointF q = scenePos / scale;
    double best = std::numeric_limits<double>::max();
    bool found = false;
    auto test = [&](const QPointF &a, const QPointF &b, std::size_t i) {
        double squared = 0;
        // The strict comparison keeps the earlier edge on a tie, for instance when the cursor is
        // exactly on a vertex shared by two edges.
        if (AnnotationHitTest::edgeHit(a, b, q, d, &squared) && squared < best) {
            best = squared;
            found = true;
            m_hoverIndex = int(i);
            m_hoverNextIndex = int((i + 1) % n);
            m_insertionPoint = footOnLine(a, b, q);
        }
    };
    if (!isSpline()) {
        // The modulo brings in the closing edge: with four vertices, i = 3 tests the edge from
        // vertex 3 to vertex 0 and records the indexes (3, 0).
        for (std::size_t i = 0; i < n; ++i)
            test(c[i], c[(i + 1) % n], i);
        return found;
    }
    // Each control edge covers the derived segments up to the derived point
    // on its end point; the walk never passes the last derived point.
    const std::vector<QPointF> derived = m_annotation->derivedPoints();
    // This index runs on across the control edges, so a derived segment is tested once and
    // credited to the control edge it belongs to.
    std::size_t k = 0;
    for (std::size_t i = 0; i < n && k + 1 < derived.size(); ++i) {
        const QPointF &end = c[(i + 1) % n];
        const long long ex = truncated(end.x());
        const long long ey = truncated(end.y());
        while (k + 1 < derived.size()) {
            test(derived[k], derived[k + 1], i);
            ++k;
            // Whole numbers are compared because a derived point may differ from the control point
            // by a fraction: (40.0, 10.3) matches an end at (40.2, 10.9), both being (40, 10).
            // Without a match, the remaining segments count towards the current control edge.
            if (truncated(derived[k].x()) == ex && truncated(derived[k].y()) == ey)
                break;
        }
    }
    return found;
}

QString PolyQtAnnotation::composeLabel() const
{
    if (!m_annotation)
        return QString();
    const double f = GetUnitScale();
    const QString unit = unitSuffix();
    // An open curve encloses nothing, so it gets its length alone, and the polygon settings for
    // perimeter and area do not affect it.
    if (isSpline())
        return tr("Length") + ": " + valueText(m_annotation->length() * f) + " " + unit;
    return perimeterAndArea(*m_annotation);
}

QString PolyQtAnnotation::perimeterAndArea(const Annotation &annotation)
{
    const double f = GetUnitScale();
    const QString unit = unitSuffix();
    const auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    QString label;
    if (settings->show_polygon_permeter)
        label = tr("Perimeter") + ": " + valueText(annotation.length() * f) + " " + unit;
    if (settings->show_polygon_area) {
        // The line break is added only after a perimeter, so an area shown alone does not start
        // with an empty line. With both settings off the label stays empty.
        if (!label.isEmpty())
            label += "\n";
        // Area takes the unit scale twice, length once: at 0.5 units per pixel, 400 square pixels
        // become 100 square units, while a perimeter of 80 pixels becomes 40.
        label += tr("Area") + ": " + valueText(f * (annotation.area() * f)) + " " + unit + "^2";
    }
    return label;
}

void PolyQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (!m_annotation)
        return;
    updateZoom(painter);
    const std::vector<QPointF> points = outlinePoints();
    // Only the outline needs two vertices; the label below is updated even when nothing is drawn
    // here.
    if (m_annotation->pointCount() >= 2 && !points.empty()) {
        const qreal s = qreal(m_coordinateScale);
        QPolygonF polygon;
        polygon.reserve(int(points.size()) + 1);
        for (const QPointF &p : points)
            polygon << p * s;
        polygon = sceneTransform().inverted().map(polygon);
        painter->save();
        painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
        painter->setBrush(Qt::NoBrush);
        // The shape is drawn as a polyline, which does not close itself, so the first point is
        // repeated once the polygon is finished.
        if (!isSpline() && m_closed)
            polygon << polygon.first();
        painter->drawPolyline(polygon);
        painter->restore();
    }
    // Position and text are refreshed at each paint, ahead of the base paint, so the label follows
    // moved vertices and changed settings.
    setLabelPos(mapFromScene(m_annotation->boxCenter() * qreal(m_coordinateScale)));
    setLabelText(composeLabel());
    QtAnnotation::paint(painter, option, widget);
}

void PolyQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    hoverNearestVertex(event->scenePos());
    // A point left by an earlier edgeHitTest no longer matches the cursor after a move, so it is
    // put back to the "none" value that insertVertex checks.
    m_insertionPoint = QPointF(0, 0);
}

TV_ANNOTATION_TOOL_REGISTRATION(PolyAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(PolyQtAnnotation)
{
    // One class serves both types; the second callback sets the interpolation that tells them
    // apart. It captures its own copy of the string, because these rows are gone by the time the
    // factory calls it. Its static_cast relies on being given an item made by the creator
    // registered beside it.
    const struct
    {
        int type;
        const char *interpolation;
    } rows[] = {{17, "linear"}, {12, "spline"}};
    for (const auto &row : rows) {
        const QString interpolation = QString::fromLatin1(row.interpolation);
        AnnotationItemFactory::instance().registerItem(
            row.type,
            [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
                return new PolyQtAnnotation(annotation, manager, 1.0f);
            },
            [interpolation](QtAnnotation *item) {
                static_cast<PolyQtAnnotation *>(item)->setInterpolation(interpolation);
            });
    }
}
