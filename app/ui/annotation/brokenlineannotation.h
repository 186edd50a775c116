#pragma once

#include "annotationtool.h"
#include "qtannotation.h"

#include <vector>

class QGraphicsPathItem;

// Draws an open polyline point by point (type 18); a double click (or
// finishAnnotation) ends it and keeps it with two or more points. No axis
// snapping and no closing rule.
class BrokenLineAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    BrokenLineAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~BrokenLineAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    void finishAnnotation(QPoint viewPos) override;
    void appendPoint(QPointF scenePos) override;

private:
    // Ends the drawing at viewPos: kept with two or more points, else
    // cancelled (and, for a double click, the base double click runs).
    void complete(QMouseEvent *doubleClick, QPoint viewPos);
    void removePreview();

    QGraphicsPathItem *m_rubberPath = nullptr;
    // The annotation's points at the last move.
    std::vector<QPointF> m_points;
};

// An open polyline through its coordinates with its length as the label at
// the first point. Hit near its vertices and edges; hovering a vertex lets a
// drag move that vertex only.
class BrokenLineQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    BrokenLineQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                           float coordinateScale = 1.0f);

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    QString composeLabel() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    // The coordinates in item coordinates.
    QPolygonF itemPolygon() const;
    // The chain test with tolerance g (scene units) at the item point.
    bool chainContains(const QPointF &point, double g, bool closed) const;
};
