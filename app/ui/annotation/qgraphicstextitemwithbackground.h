#pragma once

#include <QGraphicsTextItem>

// The live label of a tool while it draws: the text in "Microsoft YaHei" on a
// black box at alpha 75 that reaches 5 units past the text on every side.
// GUI thread only.
class QGraphicsTextItemWithBackground : public QGraphicsTextItem
{
public:
    explicit QGraphicsTextItemWithBackground(const QString &text);
    ~QGraphicsTextItemWithBackground() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
};
