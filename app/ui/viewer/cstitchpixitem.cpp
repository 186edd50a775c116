/*
 * Paints a pixmap tile and then a frame in the tile's colour, dividing the pen width by the zoom
 * so that the frame stays equally thin at each scale.
 */
#include "cstitchpixitem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace ORVIK {
namespace UI {

CStitchPixItem::CStitchPixItem(const QPixmap &pixmap, const QColor &colour, QGraphicsItem *parent)
    : QGraphicsPixmapItem(pixmap, parent), m_colour(colour)
{
}

CStitchPixItem::~CStitchPixItem() = default;

void CStitchPixItem::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

QColor CStitchPixItem::colour() const
{
    return m_colour;
}

double CStitchPixItem::levelOfDetail() const
{
    return m_levelOfDetail;
}

void CStitchPixItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                           QWidget *widget)
{
    QGraphicsPixmapItem::paint(painter, option, widget);
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    // A zero scale would divide the pen width by zero, so the last usable level stays in force.
    if (lod > 0.0)
        m_levelOfDetail = lod;
    painter->save();
    // At a level of 0.5 the pen is 2 scene units wide, which is one pixel on screen.
    painter->setPen(QPen(m_colour, m_penWidth / m_levelOfDetail, Qt::SolidLine, Qt::SquareCap,
                         Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(boundingRect().adjusted(2, 2, -2, -2));
    painter->restore();
}

} // namespace UI
} // namespace ORVIK
