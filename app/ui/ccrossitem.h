#pragma once

#include <QGraphicsRectItem>

// The cross-hair through the middle of a viewer's scene, drawn while
// "ganeral/show_cross_bar" is on. GUI thread.
class CCrossItem : public QGraphicsRectItem
{
public:
    explicit CCrossItem(QGraphicsItem *parent = nullptr);
    ~CCrossItem() override;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
};
