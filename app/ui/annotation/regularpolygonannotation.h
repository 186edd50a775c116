#pragma once

#include "measureshapetool.h"
#include "qtannotation.h"

class QGraphicsItem;

// Draws a regular hexagon (type 10) with two presses: the centre, then the
// first vertex. A preview hexagon, the radius line and its length follow the
// cursor meanwhile.
class RegularPolygonAnnotationTool : public MeasureShapeTool
{
    Q_OBJECT

public:
    RegularPolygonAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~RegularPolygonAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void appendPoint(QPointF scenePos) override;

protected:
    void removeAids() override;

private:
    QGraphicsItem *m_preview = nullptr;
    QGraphicsItem *m_radiusLine = nullptr;
};

// A closed hexagon with its perimeter and area. Hit near its edges; a
// dragged vertex turns and scales it about its centre.
class RegularPolygonQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    RegularPolygonQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                               float coordinateScale = 1.0f);

    // [centre, first vertex]; announces the change like every point change.
    void setDerivedPoints(const std::vector<QPointF> &points);

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    QString composeLabel() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    QPolygonF itemPolygon() const;
};
