#pragma once

#include "viewerruleritem.h"

#include <QColor>
#include <QCursor>
#include <QPointF>
#include <QRectF>
#include <QVector>

namespace ORVIK {
namespace UI {

// The calibration ruler: a line between two ends with guides across both
// ends and the middle and ticks every 20 screen pixels. The user drags an
// end or the whole ruler inside the bounds. Screen sizes follow the painted
// zoom. GUI thread.
class CGraphicsRulerItem : public ViewerRulerItem
{
    Q_OBJECT

public:
    CGraphicsRulerItem(const QPointF &centre, double length, QGraphicsItem *parent = nullptr);
    ~CGraphicsRulerItem() override;

    void setBounds(const QRectF &bounds) override;
    QSizeF lengthSize() const override;
    bool isActive() const override;

    QPointF end(int index) const { return m_ends.value(index); }
    double zoom() const { return m_zoom; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    // The lines paint draws with the ruler's pen (ruler, guides, ticks) at
    // the given zoom; no guides or ticks when the ends coincide.
    QVector<QLineF> lines(double zoom) const;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    double length() const;
    // The unit normal; false when the ends coincide.
    bool normal(QPointF *n) const;
    QRectF endSquare(int index) const;
    void setViewCursor(const QCursor &cursor);

    double m_zoom = 1.0;
    double m_endSize = 10.0;
    QColor m_color = Qt::red;
    double m_penWidth = 1.0;
    bool m_pressed = false;
    int m_state = 2;
    QPointF m_lastPos;
    QVector<QPointF> m_ends;
    QCursor m_savedCursor;
    QRectF m_bounds;
};

} // namespace UI
} // namespace ORVIK
