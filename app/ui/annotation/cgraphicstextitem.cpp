/*
 * Paints a text label on a dark box and steers a dashed line from it to an anchor point in the
 * parent. Hover events and the parent's selection signal only set flags and ask for a repaint;
 * paint then decides whether the line shows and where it ends. The line is therefore only as fresh
 * as the last paint, and new state that affects it has to call update too.
 */
#include "cgraphicstextitem.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

CGraphicsTextItem::CGraphicsTextItem(QGraphicsItem *parent)
    : QGraphicsTextItem(parent)
{
    setAcceptHoverEvents(true);
    setFont(QFont(QStringLiteral("Arial")));
    setDefaultTextColor(Qt::white);

    m_leader = new QGraphicsLineItem(this);
    m_leader->setFlag(QGraphicsItem::ItemIgnoresTransformations);
    m_leader->setPen(QPen(QBrush(QColor(100, 100, 100, 100)), 2, Qt::DashLine));
    m_leader->setVisible(false);

    if (!parent)
        return;
    // The signal reports later changes only, so the current state is read once here.
    m_selected = parent->isSelected();
    QGraphicsObject *owner = parent->toGraphicsObject();
    // The parent's class is not known here, so the signal is looked up by name. A parent without
    // it leaves the label in its initial selection state and no connect is attempted.
    if (owner && owner->metaObject()->indexOfSignal("selectdStatusChanged(bool)") >= 0)
        connect(owner, SIGNAL(selectdStatusChanged(bool)), this, SLOT(onParentSelectionChanged(bool)));
}

CGraphicsTextItem::~CGraphicsTextItem() = default;

void CGraphicsTextItem::setAnchor(const QPointF &anchor)
{
    m_anchor = anchor;
    update();
}

QPointF CGraphicsTextItem::anchor() const
{
    return m_anchor;
}

bool CGraphicsTextItem::isHovered() const
{
    return m_hovered;
}

bool CGraphicsTextItem::isAnnotationSelected() const
{
    return m_selected;
}

QGraphicsLineItem *CGraphicsTextItem::leader() const
{
    return m_leader;
}

QRectF CGraphicsTextItem::boundingRect() const
{
    return QGraphicsTextItem::boundingRect().adjusted(-2, -2, 2, 2);
}

bool CGraphicsTextItem::contains(const QPointF &point) const
{
    return shape().controlPointRect().contains(point);
}

bool CGraphicsTextItem::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    return contains(path.currentPosition());
}

void CGraphicsTextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                              QWidget *widget)
{
    const QRectF box = boundingRect();
    if (parentItem()) {
        m_leader->setVisible(m_hovered || m_selected);
        const QGraphicsScene *s = scene();
        if (s && !s->views().isEmpty()) {
            // The label ignores view transformations: parent units become
            // screen pixels through the view's horizontal scale.
            const qreal zoom = s->views().first()->transform().m11();
            // With the label at (100, 50), the anchor at (80, 50) and zoom 2, the offset (-20, 0)
            // becomes (-40, 0) pixels. The first view supplies the zoom for the line in every
            // view.
            const QPointF target = mapFromParent(m_anchor) * zoom;
            m_leader->setLine(QLineF(box.center(), target));
        }
    }
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 75));
    painter->drawRect(box);
    painter->restore();
    QGraphicsTextItem::paint(painter, option, widget);
}

void CGraphicsTextItem::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    m_hovered = true;
    update();
    QGraphicsTextItem::hoverEnterEvent(event);
}

void CGraphicsTextItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    // TODO: do nothing while the owning annotation manager's current type is 0
    // (selection), once an annotation item gives access to its manager.
    const QGraphicsScene *s = scene();
    // Alt has to be the only modifier held; Alt together with Shift does not match.
    if (event->modifiers() == Qt::AltModifier && s && !s->views().isEmpty())
        s->views().first()->setCursor(Qt::CrossCursor);
    QGraphicsTextItem::hoverMoveEvent(event);
}

void CGraphicsTextItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    m_hovered = false;
    update();
    QGraphicsTextItem::hoverLeaveEvent(event);
}

void CGraphicsTextItem::onParentSelectionChanged(bool wasSelected)
{
    m_selected = !wasSelected;
    update();
}
