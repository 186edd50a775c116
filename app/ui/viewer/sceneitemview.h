#pragma once

#include <QCursor>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace ORVIK {
namespace UI {

// The level of detail of the painter's world transform, 1 when it is not a
// positive finite number: the zoom screen-constant items divide by.
inline double paintedZoom(const QPainter *painter)
{
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    return lod > 0.0 && std::isfinite(lod) ? lod : 1.0;
}

// The viewport of the item's scene's first view, or null.
inline QWidget *firstViewport(const QGraphicsItem *item)
{
    QGraphicsScene *scene = item->scene();
    return scene && !scene->views().isEmpty() ? scene->views().first()->viewport() : nullptr;
}

} // namespace UI
} // namespace ORVIK
