/*
 * Measures the distance between two parallel lines, or between two vertical and two horizontal
 * ones at once, each running across the whole scene. The tool shows a guide under the cursor
 * before the first press, then lines and a live length that depend on how many points the
 * generating annotation has. The item turns its two or four points back into lines according to
 * its mode, which the registration at the end sets from the type number. Hovering records the
 * nearest line, and moveBy later uses that record to decide which pair to move, so the order of
 * lines must stay the same in hovering, moving and painting.
 */
#include "cdannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "cgraphicstextitem.h"
#include "qgraphicstextitemwithbackground.h"
#include "shapegeometry.h"
#include "unitscale.h"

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
#include <limits>

using AnnotationDraw::valueText;
using ORVIK::MEASURE::PointLineDistance;

using SceneLines::horizontalThrough;
using SceneLines::verticalThrough;

namespace {

// Index of the smallest value, the first of equal ones.
template <typename Container>
int indexOfMin(const Container &values)
{
    return int(std::min_element(std::begin(values), std::end(values)) - std::begin(values));
}

} // namespace

CDAnnotationTool::CDAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : MeasureShapeTool(manager, type)
{
}

CDAnnotationTool::~CDAnnotationTool()
{
    // Guide and lines are scene items, so they have to be taken out before the tool goes away.
    removeAids();
}

QString CDAnnotationTool::name() const
{
    return QStringLiteral("cdmentannotation");
}

QAction *CDAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("CDAnnotation"), tr("CD"), name());
}

QGraphicsItem *CDAnnotationTool::guideLine() const
{
    return m_guide;
}

bool CDAnnotationTool::isVerticalType() const
{
    // The type with VER in its name measures a distance in y and so uses horizontal lines. Every
    // other type starts with vertical lines, including the one for both distances.
    return m_shapeType != int(ORVIK::MEASURE::SHAPE_CD_VER);
}

QLineF CDAnnotationTool::fullLine(const QPointF &p, bool vertical) const
{
    const QRectF rect = m_view ? m_view->sceneRect() : QRectF();
    return vertical ? verticalThrough(rect, p.x()) : horizontalThrough(rect, p.y());
}

void CDAnnotationTool::removeAids()
{
    removeAid(m_guide);
    // Bound by reference, so that removeAid gets the array's own pointers and not copies of them.
    for (QGraphicsItem *&line : m_lines)
        removeAid(line);
    removeLiveLabel();
}

void CDAnnotationTool::placeGuide(const QPointF &p)
{
    QGraphicsScene *scene = m_view ? m_view->scene() : nullptr;
    if (!scene)
        return;
    // Never carried over into another scene.
    if (m_guide && m_guide->scene() != scene)
        removeAids();
    auto *guide = AnnotationDraw::ensureAid<QGraphicsLineItem>(m_guide, scene);
    guide->setLine(fullLine(p, isVerticalType()));
    guide->setPen(previewPen(annotationSettings().lineColor, annotationSettings().lineWidth));
}

void CDAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    if (!m_view || !m_manager)
        return;
    constrainToAxis(event);
    // Done before the base handler, while m_drawing still tells that this is the first press.
    // Later presses leave the guide where it is, as the first of the measured lines.
    if (!m_drawing)
        placeGuide(m_view->mapToScene(event->pos()));
    AnnotationTool::mousePressEvent(event);
}

void CDAnnotationTool::appendPoint(QPointF scenePos)
{
    // Complete by the manager's current type: the fourth point for both
    // distances, the second otherwise.
    const bool both = m_manager && m_manager->currentType() == ORVIK::MEASURE::SHAPE_CD_BOTH;
    // The number is one less than the count of points that completes the shape: 3 for four points,
    // 1 for two.
    appendOrCommit(scenePos, both ? 3 : 1);
}

void CDAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_view || !m_manager)
        return;
    constrainToAxis(event);
    AnnotationTool::mouseMoveEvent(event);
    QGraphicsScene *scene = m_view->scene();
    const QPointF c = m_view->mapToScene(event->pos());
    QtAnnotation *generating = m_manager->generatingAnnotation();
    if (!m_drawing || !generating || !generating->getAnnotation()) {
        // Until the first press the guide follows the cursor; once drawing has begun it stays put
        // even if no annotation is available.
        if (!m_drawing)
            placeGuide(c);
        event->accept();
        return;
    }
    if (!scene) {
        event->accept();
        return;
    }
    // Aids left in another scene are dropped here, and the ones needed are made again below in the
    // current scene.
    if (m_guide && m_guide->scene() != scene)
        removeAids();
    const int n = generating->getAnnotation()->pointCount();
    const QPointF &m = m_lastPoint;
    const double s = GetUnitScale();
    const QString unit = QtAnnotation::unitSuffix();
    auto showLength = [&](double distance) {
        showLiveLabel(tr("Length") + ":" + valueText(s * distance) + unit, c);
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
    };
    // Each stage writes its own slot, so a line from an earlier stage stays visible where the
    // cursor last left it.
    auto setLine = [&](int index, bool vertical) {
        AnnotationDraw::ensureAid<QGraphicsLineItem>(m_lines[index], scene)
            ->setLine(fullLine(c, vertical));
    };
    // With both distances, one point stored means the second vertical line is being placed, two
    // the first horizontal line and three the second. The first horizontal line has nothing to be
    // measured against yet, so that stage sets no length.
    if (m_shapeType == int(ORVIK::MEASURE::SHAPE_CD_VER)) {
        setLine(0, false);
        showLength(std::abs(m.y() - c.y()));
    } else if (m_shapeType != int(ORVIK::MEASURE::SHAPE_CD_BOTH) || n == 1) {
        setLine(0, true);
        showLength(std::abs(m.x() - c.x()));
    } else if (n == 2) {
        setLine(1, false);
    } else {
        setLine(2, false);
        showLength(std::abs(m.y() - c.y()));
    }
    const QPen pen = previewPen(annotationSettings().lineColor, annotationSettings().lineWidth);
    // Lines of earlier stages get the pen too, so changed colour or width settings reach all of
    // them at the next move. The cast holds because each aid here is created as a
    // QGraphicsLineItem.
    for (QGraphicsItem *line : {m_guide, m_lines[0], m_lines[1], m_lines[2]})
        if (line)
            static_cast<QGraphicsLineItem *>(line)->setPen(pen);
    event->accept();
}

CDQtAnnotation::CDQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                               float coordinateScale)
    : SceneWideQtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

int CDQtAnnotation::mode() const
{
    return m_mode;
}

void CDQtAnnotation::setMode(int mode)
{
    // Mode 0 stands for two vertical lines, 1 for two horizontal ones and 2 for both pairs. It
    // decides how many points hasShape demands, so it has to match the annotation's type.
    m_mode = mode;
    update();
}

int CDQtAnnotation::nearestLine() const
{
    return m_nearestLine;
}

CGraphicsTextItem *CDQtAnnotation::secondLabel() const
{
    return m_secondLabel;
}

bool CDQtAnnotation::hasShape() const
{
    if (!m_annotation)
        return false;
    const int n = m_annotation->pointCount();
    // The exact count guards the indexed point access in contains, moveBy and paint.
    return m_mode == 2 ? n == 4 : n == 2;
}

void CDQtAnnotation::moveBy(const QPointF &delta)
{
    if (m_mode == 2 && m_nearestLine >= 0 && hasShape()) {
        const int first = m_nearestLine < 2 ? 0 : 2;
        moveCoordinateBy(first, delta);
        moveCoordinateBy(first + 1, delta);
        return;
    }
    QtAnnotation::moveBy(delta);
}

bool CDQtAnnotation::contains(const QPointF &point) const
{
    if (!hasShape() || !boundingRect().contains(point))
        return false;
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    // Item position to scene, then divided by the scale, to compare with the points as stored.
    const QPointF q = mapToScene(point) / scale;
    const double z = AnnotationDraw::safeZoom(m_zoom);
    const double t = double(annotationSettings().selectionSensitivity);
    const QRectF rect = sceneBounds();
    const QPointF p0 = m_annotation->point(0);
    const QPointF p1 = m_annotation->point(1);
    if (m_mode == 2) {
        const double distances[] = {
            PointLineDistance(verticalThrough(rect, p0.x()), q),
            PointLineDistance(verticalThrough(rect, p1.x()), q),
            PointLineDistance(horizontalThrough(rect, m_annotation->point(2).y()), q),
            PointLineDistance(horizontalThrough(rect, m_annotation->point(3).y()), q),
        };
        // Distances are turned into screen pixels before the comparison: 2 units at zoom 3 are 6
        // pixels, a miss with a sensitivity of 5.
        return *std::min_element(std::begin(distances), std::end(distances)) * z < t;
    }
    const bool vertical = m_mode == 0;
    // The connector runs at the second point's height, or at its x for horizontal lines, from the
    // first line to the second. Its length is therefore the measured distance.
    const QLineF connector = vertical ? QLineF(QPointF(p0.x(), p1.y()), p1)
                                      : QLineF(QPointF(p1.x(), p0.y()), p1);
    const double distances[] = {
        PointLineDistance(vertical ? verticalThrough(rect, p0.x()) : horizontalThrough(rect, p0.y()), q),
        PointLineDistance(vertical ? verticalThrough(rect, p1.x()) : horizontalThrough(rect, p1.y()), q),
        PointLineDistance(connector, q),
    };
    const int nearest = indexOfMin(distances);
    // Between the two lines the first two distances add up to the connector's length, so g is just
    // minus the distance from the connector. Outside, an overshoot counts twice. For lines at x 0
    // and 10, a point on the connector's level at x 13 gives 10 - (13 + 3 + 0) = -6, which fails
    // at zoom 1 with a sensitivity of 5; x 12 gives -4 and passes.
    const double g = connector.length() - (distances[0] + distances[1] + distances[2]);
    // On the connector's line but beyond the two lines.
    if (nearest == 2 && std::abs(g) * z > t)
        return false;
    return distances[nearest] * z < t;
}

bool CDQtAnnotation::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    return contains(path.currentPosition());
}

void CDQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    // Cleared after the base handler, so only the search below decides which handle is hovered.
    m_hoverIndex = m_hoverNextIndex = -1;
    if (!m_annotation)
        return;
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    const QPointF q = event->scenePos() / scale;
    const double z = AnnotationDraw::safeZoom(m_zoom);
    const double t = double(annotationSettings().selectionSensitivity);
    const std::vector<QPointF> points = m_annotation->getCoordinates();
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < int(points.size()); ++i) {
        const double d = QLineF(q, points[size_t(i)]).length() * z;
        // The closest point within the sensitivity wins; of equally distant ones the lower index
        // stays, since the comparison is strict.
        if (d < t && d < best) {
            best = d;
            m_hoverIndex = i;
        }
    }
    const bool onHandle = m_hoverIndex >= 0;
    setHandleHovered(onHandle);
    AnnotationDraw::setViewCursor(this, onHandle ? Qt::PointingHandCursor : Qt::SizeAllCursor);
    // Over a handle m_nearestLine keeps its previous value; it is worked out again once the cursor
    // is off the handles.
    if (onHandle || m_mode != 2)
        return;
    m_nearestLine = -1;
    if (points.size() == 4) {
        const QRectF rect = sceneBounds();
        // Same order as in moveBy: the two vertical lines first, then the two horizontal ones.
        const double distances[] = {
            PointLineDistance(verticalThrough(rect, points[0].x()), q),
            PointLineDistance(verticalThrough(rect, points[1].x()), q),
            PointLineDistance(horizontalThrough(rect, points[2].y()), q),
            PointLineDistance(horizontalThrough(rect, points[3].y()), q),
        };
        m_nearestLine = indexOfMin(distances);
    }
}

void CDQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (!m_annotation)
        return;
    updateZoom(painter);
    const int n = m_annotation->pointCount();
    if (!hasShape()) {
        // With two of the four points there are no lines to paint yet, so only the base class
        // paints.
        if (m_mode == 2 && n == 2)
            QtAnnotation::paint(painter, option, widget);
        return;
    }
    const qreal scale = qreal(m_coordinateScale);
    // Four slots suffice because hasShape has limited n to 2 or 4.
    QPointF p[4];
    for (int i = 0; i < n; ++i)
        p[i] = mapFromScene(m_annotation->point(i) * scale);
    const QRectF rect = boundingRect();
    const double s = GetUnitScale();
    const QString unit = unitSuffix();
    auto lengthText = [&](double value) { return tr("Length") + ": " + valueText(s * value) + " " + unit; };
    QVector<QLineF> lines;
    if (m_mode == 2) {
        const QPointF a0 = m_annotation->point(0), a1 = m_annotation->point(1);
        const QPointF a2 = m_annotation->point(2), a3 = m_annotation->point(3);
        // Lengths come from the stored points, not the mapped ones, so scale and item position do
        // not enter. With x 10 and 25, y 5 and 45 and a unit scale of 0.5, the first label shows
        // 7.5 and the second 20.
        setLabelText(lengthText(std::abs(a1.x() - a0.x())));
        lines << verticalThrough(rect, p[0].x()) << verticalThrough(rect, p[1].x())
              << horizontalThrough(rect, p[2].y()) << horizontalThrough(rect, p[3].y());
        setLabelPos(p[1]);
        if (m_annotation->isLabelDirty()) {
            if (!m_secondLabel) {
                // Created on first need as a child of this item, which then owns it. Ignoring
                // transformations keeps its text the same size at any zoom.
                m_secondLabel = new CGraphicsTextItem(this);
                m_secondLabel->setFlag(QGraphicsItem::ItemIgnoresTransformations);
            }
            m_secondLabel->setFont(m_labelFont);
            m_secondLabel->setDefaultTextColor(annotationSettings().textColor);
            m_secondLabel->setPos(p[3]);
            m_secondLabel->setAnchor(p[3]);
            m_secondLabel->setPlainText(lengthText(std::abs(a3.y() - a2.y())));
        }
    } else {
        setLabelText(lengthText(m_annotation->length()));
        QLineF connector;
        if (m_mode == 0) {
            // For p0 (10, 5) and p1 (30, 40) this runs from (10, 40) to (30, 40), and the label
            // lands at (20, 40).
            connector = QLineF(QPointF(p[0].x(), p[1].y()), p[1]);
            lines << verticalThrough(rect, p[0].x()) << verticalThrough(rect, p[1].x());
        } else {
            connector = QLineF(QPointF(p[1].x(), p[0].y()), p[1]);
            lines << horizontalThrough(rect, p[0].y()) << horizontalThrough(rect, p[1].y());
        }
        lines << connector;
        setLabelPos(connector.center());
    }
    // Outside the dirty check, so switching labels on or off takes effect at the next paint even
    // when the text has not changed.
    if (m_secondLabel)
        m_secondLabel->setVisible(annotationSettings().showLabels);
    painter->save();
    painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
    painter->drawLines(lines);
    painter->restore();
    QtAnnotation::paint(painter, option, widget);
}

TV_ANNOTATION_TOOL_REGISTRATION(CDAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(CDQtAnnotation)
{
    for (int type : {34, 35, 36}) {
        // Types 34, 35 and 36 become modes 0, 1 and 2. The mode is captured by value because the
        // loop variable is gone when the callback runs.
        const int mode = type - 34;
        AnnotationItemFactory::instance().registerItem(
            type,
            [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
                return new CDQtAnnotation(annotation, manager, 1.0f);
            },
            [mode](QtAnnotation *item) { static_cast<CDQtAnnotation *>(item)->setMode(mode); });
    }
}
