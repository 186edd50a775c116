#pragma once

#include <QGraphicsRectItem>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVector>

namespace ORVIK {
namespace UI {

// A region rectangle on the viewer's scene (the ROI and the auto-exposure
// area) as the viewer uses it; the interactive item derives from this. The
// rectangle is the QGraphicsRectItem's, in scene units (image pixels). The
// scene owns the item. GUI thread.
class ViewerRegionItem : public QObject, public QGraphicsRectItem
{
    Q_OBJECT

public:
    explicit ViewerRegionItem(const QRectF &rect, QGraphicsItem *parent = nullptr)
        : QGraphicsRectItem(rect, parent)
    {
    }
    ~ViewerRegionItem() override = default;

    virtual void setCaption(const QString &caption) = 0;
    virtual void setColor(const QColor &color) = 0;
    // True while the pointer is over the item: presses go to the scene.
    virtual bool isMovableMode() const = 0;

public slots:
    // Region statistics (histograms of the region, the viewer's levels).
    virtual void onChangeGray(QVector<double> red, QVector<double> green, QVector<double> blue,
                              QVector<double> gray, int left, int right, double gamma,
                              bool roiEnable) = 0;

signals:
    // The user moved or resized the rectangle (normalised, scene units).
    void locChanged(QRectF rect);
};

} // namespace UI
} // namespace ORVIK
