#pragma once

#include <QGraphicsPixmapItem>

namespace ORVIK {
namespace UI {

// The depth-of-field preview, pinned to the bottom-left corner of the
// scene's first view at a quarter of the viewport's width, keeping the
// pixmap's aspect ratio, whatever the zoom and scroll. The viewer announces
// a geometry change (refresh) after every zoom and scroll. GUI thread.
class CEDFPreviewItem : public QGraphicsPixmapItem
{
public:
    explicit CEDFPreviewItem(const QPixmap &pixmap, QGraphicsItem *parent = nullptr);
    ~CEDFPreviewItem() override;

    // Call after the view's transform or scroll position changed.
    void refresh();

    // Empty without a scene, a view or a pixmap of positive width.
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
};

} // namespace UI
} // namespace ORVIK
