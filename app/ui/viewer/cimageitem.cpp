#include "cimageitem.h"

#include <QPainter>

#include <cmath>

namespace ORVIK {
namespace UI {

CImageItem::CImageItem(QGraphicsItem *parent)
    : QGraphicsObject(parent), m_offset(0, 0)
{
}

CImageItem::~CImageItem() = default;

QRectF CImageItem::boundingRect() const
{
    if (m_image.isNull())
        return QRectF();
    const qreal ratio = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1.0;
    return QRectF(std::round(m_offset.x()), std::round(m_offset.y()),
                  std::round(m_image.width() / ratio), std::round(m_image.height() / ratio));
}

void CImageItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_image.isNull())
        return;
    // The exposed rectangle without extended style options is the bounding
    // rectangle; the whole image always goes into it.
    painter->drawImage(boundingRect(), m_image, QRectF(m_image.rect()), Qt::NoFormatConversion);
}

QImage CImageItem::image() const
{
    return m_image;
}

void CImageItem::setImage(QImage image)
{
    prepareGeometryChange();
    m_image = image;
    update();
}

} // namespace UI
} // namespace ORVIK
