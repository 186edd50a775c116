/*
 * Keeps items that span the scene in step with its rectangle and cuts long lines to it. The
 * annotation base derives its bounds from the scene on demand and follows the scene's change
 * signal from entering a scene until leaving it. SceneLines holds the pure geometry, and the limit
 * line item sends its bounds, hit shape and painting through the same clipping, so the three
 * agree.
 */
#include "scenewideannotation.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>

SceneWideQtAnnotation::~SceneWideQtAnnotation()
{
    // Otherwise the connection would last until the QObject base is destroyed, and the lambda
    // could run on a partly destroyed item.
    QObject::disconnect(m_sceneRectConnection);
}

QRectF SceneWideQtAnnotation::sceneBounds() const
{
    // Without a set rectangle the scene computes one from its items' bounds,
    // which ask for this one again.
    static bool inside = false;
    // The flag is shared by all instances: while one of them asks the scene, the others also
    // report empty bounds, which ends the recursion and keeps them out of the computed rectangle.
    if (!scene() || inside)
        return QRectF();
    inside = true;
    const QRectF rect = scene()->sceneRect();
    inside = false;
    return rect;
}

QRectF SceneWideQtAnnotation::boundingRect() const
{
    const QRectF rect = sceneBounds();
    return rect.isNull() ? QRectF() : mapRectFromScene(rect);
}

QVariant SceneWideQtAnnotation::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // ItemSceneChange comes before the move and drops the old scene's signal; ItemSceneHasChanged
    // comes after it. On removal scene() is null by then, so nothing is connected.
    if (change == ItemSceneChange) {
        QObject::disconnect(m_sceneRectConnection);
    } else if (change == ItemSceneHasChanged && scene()) {
        m_sceneRectConnection = connect(scene(), &QGraphicsScene::sceneRectChanged, this, [this] {
            prepareGeometryChange();
            update();
        });
    }
    return QtAnnotation::itemChange(change, value);
}

namespace SceneLines {

// Runs from the bottom edge up to the top; x is not checked against the rectangle.
QLineF verticalThrough(const QRectF &rect, double x)
{
    return QLineF(x, rect.bottom(), x, rect.top());
}

QLineF horizontalThrough(const QRectF &rect, double y)
{
    return QLineF(rect.left(), y, rect.right(), y);
}

// t0 and t1 bound the visible part as fractions of the line. For (-10, 5)-(30, 5) and a rectangle
// from (0, 0) to (20, 10), the left side raises t0 to 0.25 and the right side lowers t1 to 0.75,
// which gives (0, 5)-(20, 5).
std::optional<QLineF> clipped(const QLineF &line, const QRectF &rect)
{
    if (rect.isEmpty())
        return std::nullopt;
    // Liang-Barsky.
    const double dx = line.dx();
    const double dy = line.dy();
    double t0 = 0;
    double t1 = 1;
    // Sides in the order left, right, top, bottom. A negative p means the line enters across that
    // side, a positive one that it leaves; a negative q means the start lies outside it.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {line.x1() - rect.left(), rect.right() - line.x1(), line.y1() - rect.top(),
                         rect.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: either wholly outside it or not limited by it. This also avoids
        // dividing by zero.
        if (p[i] == 0) {
            if (q[i] < 0)
                return std::nullopt;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return std::nullopt;
    }
    return QLineF(line.x1() + t0 * dx, line.y1() + t0 * dy, line.x1() + t1 * dx, line.y1() + t1 * dy);
}

// For a = (0, 0), b = (10, 0) and length 4, n is (0, 2) and the result runs from (0, -2) to (0,
// 2).
std::optional<QLineF> normalAt(const QPointF &a, const QPointF &b, double length)
{
    const QPointF d = b - a;
    const double l = std::hypot(d.x(), d.y());
    if (l == 0 || !std::isfinite(l))
        return std::nullopt;
    const QPointF n(-d.y() / l * length / 2, d.x() / l * length / 2);
    return QLineF(a - n, a + n);
}

} // namespace SceneLines

// The line is compared with the scene rectangle without mapping, which relies on item and scene
// coordinates being the same.
std::optional<QLineF> QGraphicsLimitLineItem::visibleLine() const
{
    if (!scene())
        return std::nullopt;
    return SceneLines::clipped(line(), scene()->sceneRect());
}

QRectF QGraphicsLimitLineItem::boundingRect() const
{
    const std::optional<QLineF> visible = visibleLine();
    if (!visible)
        return QRectF();
    // Half the pen lies outside the line, plus 1 as reserve: a pen of 4 gives 3. It also gives
    // horizontal and vertical lines an area.
    const qreal w = pen().widthF() / 2 + 1;
    return QRectF(visible->p1(), visible->p2()).normalized().adjusted(-w, -w, w, w);
}

QPainterPath QGraphicsLimitLineItem::shape() const
{
    QPainterPath path;
    if (const std::optional<QLineF> visible = visibleLine()) {
        path.moveTo(visible->p1());
        path.lineTo(visible->p2());
    }
    QPainterPathStroker stroker;
    // At least 1 wide, so that a line with a zero-width pen can still be hit.
    stroker.setWidth(std::max<qreal>(pen().widthF(), 1));
    return stroker.createStroke(path);
}

void QGraphicsLimitLineItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const std::optional<QLineF> visible = visibleLine();
    if (!visible)
        return;
    painter->setPen(pen());
    painter->drawLine(*visible);
}
