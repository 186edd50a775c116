#pragma once

#include <QGraphicsObject>

#include <memory>

class Annotation;

// The graphics item of one annotation on a viewer's scene: its points as a
// polyline in scene units (image pixels). GUI thread.
class QtAnnotation : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit QtAnnotation(std::shared_ptr<Annotation> annotation, QGraphicsItem *parent = nullptr);
    ~QtAnnotation() override;

    std::shared_ptr<Annotation> getAnnotation() const;
    // Moves the annotation's points by offset.
    void moveBy(const QPointF &offset);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

signals:
    void annotationChanged();

private:
    std::shared_ptr<Annotation> m_annotation;
};
