/*
 * Paints a translucent green grid over the item's rectangle, spaced by the step that setStep
 * stores before asking for a repaint.
 */
#include "cgridlineitem.h"

#include "settingsmanager.h"

#include <QLineF>
#include <QPainter>
#include <QVector>

CGridLineItem::CGridLineItem(QGraphicsItem *parent)
    : QGraphicsRectItem(parent)
{
}

CGridLineItem::~CGridLineItem() = default;

void CGridLineItem::setStep(int step)
{
    m_step = step;
    update();
}

int CGridLineItem::step() const
{
    return m_step;
}

void CGridLineItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QRectF r = rect();
    // A step of 0 or less must stop here, or the loops below would never end.
    if (!ORVIK::GLOBAL::SettingsManager::instance()->show_grid_line || m_step <= 0 || r.isEmpty())
        return;
    QVector<QLineF> lines;
    // Lines start at the left edge: width 120 with step 50 gives 0, 50 and 100.
    for (qreal x = r.left(); x <= r.right(); x += m_step)
        lines << QLineF(x, r.top(), x, r.bottom());
    for (qreal y = r.top(); y <= r.bottom(); y += m_step)
        lines << QLineF(r.left(), y, r.right(), y);
    painter->setPen(QPen(QColor(0, 255, 0, 160), 0));
    painter->drawLines(lines);
}
