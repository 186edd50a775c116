#pragma once

#include "qtannotation.h"

// The scale bar (type 24): a horizontal bar between its two points with end
// ticks. savedScale is the calibration (micrometres per pixel) in force when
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

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

private:
    float m_barWidth = 3.0f; // view pixels; the style's line width does not apply
    double m_savedScale = 1.0;
};
