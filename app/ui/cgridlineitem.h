#pragma once

#include <QGraphicsRectItem>

// The grid over a viewer's scene: lines every step image pixels across its
// rectangle, drawn while "ganeral/show_grid_line" is on. GUI thread.
class CGridLineItem : public QGraphicsRectItem
{
public:
    explicit CGridLineItem(QGraphicsItem *parent = nullptr);
    ~CGridLineItem() override;

    void setStep(int step);
    int step() const;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

private:
    int m_step = 50;
};
