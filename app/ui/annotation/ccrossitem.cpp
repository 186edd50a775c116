/*
 * Draws two lines crossing at the middle of the rectangle, asking the setting at each paint, so a
 * change shows at the next repaint.
 */
#include "ccrossitem.h"

#include "overlaypen_p.h"
#include "settingsmanager.h"

#include <QLineF>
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
    const qreal w = r.width();
    const qreal h = r.height();
    painter->setPen(overlayScreenPen(*painter));
    // A 640 by 480 rectangle gets lines at y 240 and x 320.
    painter->drawLine(QLineF(0, h / 2, w, h / 2));
    painter->drawLine(QLineF(w / 2, 0, w / 2, h));
}
