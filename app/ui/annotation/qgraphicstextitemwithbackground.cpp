/*
 * Draws a text item with a translucent box behind it. The widened bounds are also the box that
 * gets filled, so the painting stays inside the area the scene repaints.
 */
#include "qgraphicstextitemwithbackground.h"

#include <QBrush>
#include <QFont>
#include <QPainter>

QGraphicsTextItemWithBackground::QGraphicsTextItemWithBackground(const QString &text)
    : QGraphicsTextItem(text)
{
    QFont f = font();
    f.setFamily(QStringLiteral("Microsoft YaHei"));
    setFont(f);
}

QGraphicsTextItemWithBackground::~QGraphicsTextItemWithBackground() = default;

QRectF QGraphicsTextItemWithBackground::boundingRect() const
{
    return QGraphicsTextItem::boundingRect().adjusted(-5, -5, 5, 5);
}

void QGraphicsTextItemWithBackground::paint(QPainter *painter,
                                            const QStyleOptionGraphicsItem *option,
                                            QWidget *widget)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 75));
    // The box is filled before the base paint runs, or it would cover the text.
    painter->drawRect(boundingRect());
    painter->setBrush(QBrush(Qt::white));
    QGraphicsTextItem::paint(painter, option, widget);
}
