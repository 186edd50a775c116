#pragma once

#include <QGraphicsTextItem>
#include <QPointF>

class QGraphicsLineItem;

// The value label of an annotation item: white "Arial" text on a translucent
// dark box, with a dashed leader back to its anchor shown while the label is
// hovered or its annotation selected. The annotation makes it a child that
// ignores view transformations, so the label's unit is a screen pixel; the
// anchor is in the parent's coordinates. GUI thread.
//
// A parent graphics object with the signal selectdStatusChanged(bool), which
// carries the selection state before the change, drives the selected state.
class CGraphicsTextItem : public QGraphicsTextItem
{
    Q_OBJECT

public:
    explicit CGraphicsTextItem(QGraphicsItem *parent = nullptr);
    ~CGraphicsTextItem() override;

    void setAnchor(const QPointF &anchor);
    QPointF anchor() const;
    bool isHovered() const;
    bool isAnnotationSelected() const;
    // Owned child; its line is in the label's coordinates.
    QGraphicsLineItem *leader() const;

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;

private slots:
    void onParentSelectionChanged(bool wasSelected);

private:
    QGraphicsLineItem *m_leader = nullptr;
    QPointF m_anchor;
    bool m_hovered = false;
    bool m_selected = false;
};
