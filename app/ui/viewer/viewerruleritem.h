#pragma once

#include <QGraphicsItem>
#include <QObject>
#include <QRectF>
#include <QSizeF>

namespace ORVIK {
namespace UI {

// The calibration ruler on the viewer's scene as the viewer uses it; the
// interactive item derives from this. Lengths in scene units (image
// pixels). The scene owns the item. GUI thread.
class ViewerRulerItem : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    explicit ViewerRulerItem(QGraphicsItem *parent = nullptr) : QGraphicsItem(parent) {}
    ~ViewerRulerItem() override = default;

    // The area the ends may move in (the image item's bounding rectangle).
    virtual void setBounds(const QRectF &bounds) = 0;
    // (length, 0).
    virtual QSizeF lengthSize() const = 0;
    // True while the pointer is over the ruler: presses go to the scene.
    virtual bool isActive() const = 0;

signals:
    // (length, 0) after every drag step.
    void CalibrationSize(QSizeF size);
    // (length, 0) on a double click: open the calibration dialog.
    void showRuler(QSizeF size);
};

} // namespace UI
} // namespace ORVIK
