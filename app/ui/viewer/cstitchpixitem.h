#pragma once

#include <QColor>
#include <QGraphicsPixmapItem>

namespace ORVIK {
namespace UI {

// The live stitching tile: the camera's current view with a frame of one
// screen pixel in the tile's colour, 2 scene units inside its edges. GUI
// thread.
class CStitchPixItem : public QGraphicsPixmapItem
{
public:
    CStitchPixItem(const QPixmap &pixmap, const QColor &colour, QGraphicsItem *parent = nullptr);
    ~CStitchPixItem() override;

    void setColour(const QColor &colour);
    QColor colour() const;
    // Level of detail of the last paint.
    double levelOfDetail() const;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

private:
    QColor m_colour;
    double m_penWidth = 1.0;
    double m_levelOfDetail = 1.0;
};

} // namespace UI
} // namespace ORVIK
