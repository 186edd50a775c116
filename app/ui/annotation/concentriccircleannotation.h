#pragma once

#include "annotationtool.h"
#include "circlelabels_p.h"
#include "qtannotation.h"

#include <QColor>
#include <QList>

#include <vector>

// Draws circles round one centre (type 32): the first click sets the centre,
// every further click a circle through the clicked point; a double click on
// the last point ends the drawing. While drawing, the annotation carries one
// more point, the cursor.
class ConcentricCircleAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    ConcentricCircleAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~ConcentricCircleAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    void finishAnnotation(QPoint viewPos) override;
    void appendPoint(QPointF scenePos) override;

private:
    // The clicked points of the drawing; filled from the annotation on first use.
    void fillPoints();
    void stopDrawing();

    std::vector<QPointF> m_points;
};

// Circles round coordinate 0 through coordinates 1 ... n-1, each with a
// radius label ("k:" value unit) of its own; the main label stays hidden.
class ConcentricCircleQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    ConcentricCircleQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                 float coordinateScale = 1.0f);

    void setCoordinate(int index, const QPointF &scenePos) override;
    void setLabelFont(const QFont &font) override;
    void setLabelColor(const QColor &color) override;
    // Children, made by paint; the list only grows.
    QList<CGraphicsTextItem *> radiusLabels() const;

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    void refreshRadiusLabels();

    CircleLabelList m_radiusLabels;
};
