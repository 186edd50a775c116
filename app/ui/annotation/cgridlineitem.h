#pragma once

#include <QGraphicsRectItem>

// The red grid over a viewer's image, drawn while "ganeral/show_grid_line" is
// on. The step is the spacing in display units; paint turns it into image
// pixels through GetUnitScale, truncated. Lines start at the item's origin and
// include the right and bottom edges when they fall on the spacing. Pen one
// screen pixel wide at any zoom. GUI thread.
class CGridLineItem : public QGraphicsRectItem
{
public:
    explicit CGridLineItem(QGraphicsItem *parent = nullptr);
    ~CGridLineItem() override;

    // Takes effect at the next repaint; 0 or less draws nothing.
    void setStep(int step);
    int step() const;

    // The spacing in image pixels for a step in display units and the length u
    // of one pixel in that unit: trunc(step / u), computed in double and
    // bounded to [0, INT_MAX]. A u that is not finite and positive counts as 1.
    static int pixelSpacing(int step, double u);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

private:
    int m_step = 50;
};
