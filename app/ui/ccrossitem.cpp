/*
 * Draws a red horizontal and vertical line through the centre of the item's rectangle; setting and
 * rectangle are read at each paint.
 */
#include "ccrossitem.h"

#include "settingsmanager.h"

#include <QPainter>

CCrossItem::CCrossItem(QGraphicsItem *parent)
    : QGraphicsRectItem(parent)
{
}

CCrossItem::~CCrossItem() = default;

void CCrossItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QRectF r = rect();
    if (!ORVIK::GLOBAL::SettingsManager::instance()->show_cross_bar || r.isEmpty())
        return;
    // Width 0 makes the pen cosmetic: one pixel at any zoom.
    painter->setPen(QPen(QColor(255, 0, 0), 0));
    const QPointF c = r.center();
    painter->drawLine(QLineF(r.left(), c.y(), r.right(), c.y()));
    painter->drawLine(QLineF(c.x(), r.top(), c.x(), r.bottom()));
}
