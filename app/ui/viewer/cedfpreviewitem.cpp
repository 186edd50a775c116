/*
 * Shows a pixmap at a fixed place and size on screen by working out its rectangle from the view
 * each time it is asked. boundingRect maps viewport pixels through the scene into item
 * coordinates; shape and paint use its result, so hit area and picture agree. The scene cannot
 * notice that this rectangle moved with the view, which is why refresh has to announce it.
 */
#include "cedfpreviewitem.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineF>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace ORVIK {
namespace UI {

CEDFPreviewItem::CEDFPreviewItem(const QPixmap &pixmap, QGraphicsItem *parent)
    : QGraphicsPixmapItem(pixmap, parent)
{
}

CEDFPreviewItem::~CEDFPreviewItem() = default;

void CEDFPreviewItem::refresh()
{
    prepareGeometryChange();
    update();
}

QRectF CEDFPreviewItem::boundingRect() const
{
    const QGraphicsScene *s = scene();
    if (!s || s->views().isEmpty())
        return QRectF();
    const QPixmap &pix = pixmap();
    if (pix.width() <= 0 || pix.height() <= 0)
        return QRectF();
    const QGraphicsView *view = s->views().first();
    const QRect viewport = view->viewport()->rect();
    const QPointF p0 = mapFromScene(view->mapToScene(viewport.bottomLeft()));
    const QPointF p1 = mapFromScene(
        view->mapToScene(viewport.bottomLeft() + QPoint(viewport.width() / 4, 0)));
    const double length = QLineF(p0, p1).length();
    // Example: a viewport 800 pixels wide at scale 2 gives a length of 100 units, so a 400 x 200
    // pixmap becomes 50 units high.
    return QRectF(QPointF(p0.x(), p0.y() - length / pix.width() * pix.height()), p1).normalized();
}

QPainterPath CEDFPreviewItem::shape() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

void CEDFPreviewItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QRectF target = boundingRect();
    if (target.isEmpty())
        return;
    painter->drawPixmap(target, pixmap(), QRectF(pixmap().rect()));
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    // One screen pixel in item units, to match the cosmetic pen, whose width does not scale.
    const double inset = lod > 0.0 ? 1.0 / lod : 1.0;
    QPen pen(Qt::green, 2);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(target.adjusted(0, 0, -inset, -inset));
}

} // namespace UI
} // namespace ORVIK
