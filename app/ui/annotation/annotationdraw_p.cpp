#include "annotationdraw_p.h"

#include "annotationsettings.h"

#include <QAction>
#include <QBrush>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QIcon>
#include <QPainter>

#include <cmath>

namespace AnnotationDraw {

double safeZoom(float zoom)
{
    return zoom > 0 && std::isfinite(zoom) ? double(zoom) : 1.0;
}

QPen outlinePen(const QColor &color, float lineWidth, float zoom, int style)
{
    return QPen(QBrush(color), double(lineWidth) / safeZoom(zoom), Qt::PenStyle(style),
                Qt::SquareCap, Qt::BevelJoin);
}

void drawCentreDot(QPainter *painter, const QPointF &center, float zoom)
{
    const double half = annotationSettings().handleSize / safeZoom(zoom);
    painter->save();
    painter->setPen(QColor(0, 0, 0, 255));
    painter->setBrush(QColor(100, 100, 100, 120));
    painter->drawEllipse(QRectF(center.x() - half, center.y() - half, 2 * half, 2 * half));
    painter->restore();
}

QString valueText(double value)
{
    return QString::number(value, 'f', annotationSettings().decimals);
}

void setViewCursor(const QGraphicsItem *item, Qt::CursorShape shape)
{
    const QGraphicsScene *scene = item->scene();
    if (scene && !scene->views().isEmpty())
        scene->views().first()->viewport()->setCursor(shape);
}

QAction *toolAction(QAction *&slot, const QString &text, const QString &toolTip,
                    const QString &objectName)
{
    if (!slot) {
        slot = new QAction(text);
        slot->setToolTip(toolTip);
        slot->setObjectName(objectName);
        slot->setIcon(QIcon(QStringLiteral(":/AnnotationManger_icons/measure.png")));
    }
    return slot;
}

} // namespace AnnotationDraw
