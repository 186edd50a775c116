#pragma once

#include "qtannotation.h"

#include <QGraphicsLineItem>
#include <QLineF>
#include <QMetaObject>
#include <QRectF>

#include <optional>

// Base of the items whose bounds are the whole scene rectangle (guide lines
// across the image): a change of the scene rectangle is announced as a
// geometry change.
class SceneWideQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    using QtAnnotation::QtAnnotation;
    ~SceneWideQtAnnotation() override;

    // The scene rectangle in item coordinates; empty without a scene.
    QRectF boundingRect() const override;

protected:
    // The scene rectangle; empty without a scene or while the scene computes
    // it from its items' bounds.
    QRectF sceneBounds() const;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    QMetaObject::Connection m_sceneRectConnection;
};

namespace SceneLines {

QLineF verticalThrough(const QRectF &rect, double x);
QLineF horizontalThrough(const QRectF &rect, double y);
// The part of the segment inside rect; none when it misses it.
std::optional<QLineF> clipped(const QLineF &line, const QRectF &rect);
// The normal of the segment a-b at a, length long, centred on a; none for
// a = b.
std::optional<QLineF> normalAt(const QPointF &a, const QPointF &b, double length);

} // namespace SceneLines

// A line item whose long line is painted, bounded and hit only inside the
// scene rectangle.
class QGraphicsLimitLineItem : public QGraphicsLineItem
{
public:
    using QGraphicsLineItem::QGraphicsLineItem;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

private:
    std::optional<QLineF> visibleLine() const;
};
