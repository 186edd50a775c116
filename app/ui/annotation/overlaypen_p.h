#pragma once

#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

#include <cmath>

// The red pen of the viewer's cross and grid: one screen pixel wide under the
// painter's world transform, solid, square cap, bevel join. A degenerate
// transform (level of detail 0) falls back to a cosmetic pen.
inline QPen overlayScreenPen(const QPainter &painter)
{
    const qreal lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter.worldTransform());
    const qreal width = lod > 0 && std::isfinite(lod) ? 1.0 / lod : 0.0;
    return QPen(QBrush(Qt::red), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
