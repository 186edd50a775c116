#pragma once

#include "annotationtool.h"
#include "measureshapetool.h"
#include "qtannotation.h"

#include <QColor>
#include <QList>

#include <vector>

class CGraphicsTextItem;
class QGraphicsItem;

// Draws a base line and a parallel through a third point (type 7): complete
// on the third click. The base line, the parallel, the centre line and the
// perpendicular follow the cursor meanwhile.
class ParallelAnnotationTool : public MeasureShapeTool
{
    Q_OBJECT

public:
    ParallelAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~ParallelAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void finishAnnotation(QPoint viewPos) override;
    void appendPoint(QPointF scenePos) override;

protected:
    void removeAids() override;

private:
    QGraphicsItem *m_firstLine = nullptr;
    QGraphicsItem *m_parallelLine = nullptr;
    QGraphicsItem *m_centreLine = nullptr;
    QGraphicsItem *m_perpendicular = nullptr;
};

// Draws a base line and any number of measured points (type 8); a double
// click keeps it with three or more points. While idle, a double click on
// the hovered base line of an item adds a point there.
class ParallelGroupAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    ParallelGroupAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~ParallelGroupAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    void finishAnnotation(QPoint viewPos) override;
    void appendPoint(QPointF scenePos) override;

private:
    // The points clicked so far; empty while idle.
    std::vector<QPointF> m_workingPoints;
};

// Base line p0 p1, the parallel through p2 and the dotted perpendicular F p2
// with "Distance : " at its middle. Inert unless it has three points.
class ParallelQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    ParallelQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                         float coordinateScale = 1.0f);

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    QString composeLabel() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    bool complete() const;
};

// Base line p0 p1 and the perpendicular of every further point onto it, each
// with its distance as a label at the point; no main label.
class ParallelGroupQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    ParallelGroupQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                              float coordinateScale = 1.0f);

    void finish() override;
    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    bool isBaseLineHovered() const;
    QList<CGraphicsTextItem *> pointLabels() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    void refreshPointLabels();

    QColor m_pointLabelColor;
    QList<CGraphicsTextItem *> m_pointLabels;
    bool m_baseLineHovered = false;
};
