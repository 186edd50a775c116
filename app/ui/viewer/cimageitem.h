#pragma once

#include <QGraphicsObject>
#include <QImage>
#include <QPointF>

namespace ORVIK {
namespace UI {

// Draws one image at its offset, one scene unit per image pixel (divided by
// the image's device pixel ratio). The image is implicitly shared: a buffer
// it wraps without copying must outlive every copy (the viewer's shared
// images carry a cleanup function that keeps their owner alive). GUI thread.
class CImageItem : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit CImageItem(QGraphicsItem *parent = nullptr);
    ~CImageItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    // A copy of the stored image (shares its pixels).
    QImage image() const;

public slots:
    void setImage(QImage image);

private:
    QImage m_image;
    QPointF m_offset;
};

} // namespace UI
} // namespace ORVIK
