#pragma once

#include <QGraphicsRectItem>

// The red cross through the middle of a viewer's image, drawn while
// "ganeral/show_cross_bar" is on. Its lines start at the item's origin and span
// the rectangle's width and height (the viewer's scene rectangle starts at the
// origin). Pen one screen pixel wide at any zoom. GUI thread.
class CCrossItem : public QGraphicsRectItem
{
public:
    explicit CCrossItem(QGraphicsItem *parent = nullptr);
    ~CCrossItem() override;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
};
