#pragma once

#include "circlelabels_p.h"
#include "measureshapetool.h"
#include "qtannotation.h"

#include <vector>

// Draws circles round the centre of a three-point circle (type 33): three
// rim points fix the centre, every further point adds a circle through it. A
// double click ends the drawing, keeping it when three points are placed.
// Offers no action.
class TpConcentricCircleAnnotationTool : public MeasureShapeTool
{
    Q_OBJECT

public:
    TpConcentricCircleAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~TpConcentricCircleAnnotationTool() override;

    QString name() const override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Null: this tool has no tool bar or menu entry.
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    // With two points placed adds the point at viewPos and goes on drawing;
    // with fewer the drawing is dropped.
    void finishAnnotation(QPoint viewPos) override;
    // Never commits.
    void appendPoint(QPointF scenePos) override;

protected:
    void removeAids() override;
    void updateAids(const Annotation &annotation, const QPointF &cursor, QGraphicsScene *scene) override;

private:
    void stopDrawing();

    QGraphicsItem *m_previewCircle = nullptr;
    QGraphicsItem *m_previewLine = nullptr;
    std::vector<QPointF> m_points; // placed after the first one
};

// The circle through coordinates 0-2 and, from coordinate 3 on, one circle
// per coordinate round its centre; each circle from coordinate 2 on has a
// numbered radius label. Drawn and hit only with three or more points; the
// main label stays hidden.
class TpConcentricCircleQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    TpConcentricCircleQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                   float coordinateScale = 1.0f);

    void setLabelFont(const QFont &font) override;
    void setLabelColor(const QColor &color) override;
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
    bool hasShape() const;

    CircleLabelList m_radiusLabels;
};
