#pragma once

#include "qtannotation.h"

#include <QRect>

// The scale bar (type 24): a horizontal bar between its two points with end
// ticks and its length in the length unit centred above it (label font,
// constant screen size). savedScale is the calibration (micrometres per pixel) in force when
// the bar's pixel length was last set; the manager rescales the bar from it
// when the calibration changes. Draws nothing unless it has exactly two
// points. GUI thread only.
class ScaleQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    ScaleQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                      float coordinateScale = 1.0f);
    ~ScaleQtAnnotation() override;

    double savedScale() const;
    void setSavedScale(double scale);

    // The bar's length in the length unit, unit text included.
    QString lengthText() const;
    // The text's box from the last paint, relative to its origin; empty
    // before the first paint.
    QRect textRect() const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

private:
    float m_barWidth = 3.0f; // view pixels; the style's line width does not apply
    double m_savedScale = 1.0;
    QRect m_textRect;
};
