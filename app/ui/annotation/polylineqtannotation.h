#pragma once

#include "qtannotation.h"

// A plain item for an annotation whose type has no item class registered: its
// points as a polyline in the annotation's colour, with the common label and
// handles. Used only by AnnotationManger::addAnnotation, never by the factory
// or the loader. GUI thread only.
class PolylineQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    PolylineQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                         float coordinateScale = 1.0f);
    ~PolylineQtAnnotation() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
};
