#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>

class CGraphicsTextItem;
class QGraphicsItem;

// The numbered radius labels of a concentric circle item ("k:" value unit):
// children of the item that ignore transformations, made as needed and
// never removed while the item lives; labels past the used ones are hidden.
// GUI thread only.
class CircleLabelList
{
public:
    explicit CircleLabelList(const QColor &color);

    // Grows the list to count labels with the font and the colour.
    void grow(QGraphicsItem *parent, int count, const QFont &font);
    // The label at index (counted from 0) reads index + 1, ":", the radius in
    // the length unit (0 below 0.001) and the unit; it sits at and is
    // anchored to at (item coordinates). Index must be below the count.
    void setLabel(int index, const QPointF &at, double radius);
    // The first used labels show when shown is set; the others are hidden.
    void showUsed(int used, bool shown);
    void setFont(const QFont &font);
    void setColor(const QColor &color);
    QList<CGraphicsTextItem *> labels() const;

private:
    QColor m_color;
    QList<CGraphicsTextItem *> m_labels;
};
