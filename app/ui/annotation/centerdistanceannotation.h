#pragma once

#include "measureshapetool.h"
#include "qtannotation.h"

// Draws two circles and the distance of their centres (type 30) with four
// clicks: first centre, a point of the first circle, second centre, a point
// of the second circle. A double click only picks.
class CenterDistanceAnnotationTool : public MeasureShapeTool
{
    Q_OBJECT

public:
    CenterDistanceAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~CenterDistanceAnnotationTool() override;

    QString name() const override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void finishAnnotation(QPoint viewPos) override;
    void appendPoint(QPointF scenePos) override;

protected:
    void removeAids() override;
    void updateAids(const Annotation &annotation, const QPointF &cursor, QGraphicsScene *scene) override;

private:
    QGraphicsItem *m_firstCircle = nullptr;
    QGraphicsItem *m_secondCircle = nullptr;
    QGraphicsItem *m_centerLine = nullptr;
};

// Two circles (centres at coordinates 0 and 2, through 1 and 3), the line
// between the centres and their distance. Inert unless it has four
// coordinates; hit near either outline or the centre line.
class CenterDistanceQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    CenterDistanceQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                               float coordinateScale = 1.0f);

    // 0 and 2 move their whole circle, 1 and 3 set its radius.
    void setCoordinate(int index, const QPointF &scenePos) override;

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    QString composeLabel() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    bool hasShape() const;
};
