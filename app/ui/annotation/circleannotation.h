#pragma once

#include "measureshapetool.h"
#include "qtannotation.h"

// Draws a circle (type 5: centre, then a point of the circle) or an ellipse
// (type 16: centre, then a corner of its box) with two clicks, showing the
// outline and its values while the second point is chosen.
class CircleAnnotationTool : public MeasureShapeTool
{
    Q_OBJECT

public:
    CircleAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~CircleAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void appendPoint(QPointF scenePos) override;

    // The live label for the shape from centre to cursor (scene pixels).
    QString liveText(const QPointF &center, const QPointF &cursor) const;

protected:
    void removeAids() override;

private:

    QGraphicsItem *m_previewOutline = nullptr;
};

// A circle or an ellipse round coordinate 0; which one is fixed by the shape
// text ("Circle" or "Ellipse") that the factory sets. Hit near the outline
// or the centre, not inside. The ellipse is resized by its four axis ends,
// the circle by its outline.
class CircleQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    CircleQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                       float coordinateScale = 1.0f);

    QString shapeText() const;
    void setShapeText(const QString &text);
    // The ellipse end under the pointer: 0 top, 1 left, 2 right, 3 bottom,
    // 4 none.
    int hoveredAxisEnd() const;

    // The ellipse ignores the index: the hovered end's semi-axis becomes the
    // distance from the centre to scenePos, on the side where coordinate 1 lies.
    void setCoordinate(int index, const QPointF &scenePos) override;

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    // The item label by the label switches of the settings cache.
    QString composeLabel() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    bool isEllipse() const;
    bool hasShape() const;
    // Semi-axes in item units (the circle's radius twice).
    QPointF radii() const;

    QString m_shapeText = QStringLiteral("Circle");
    int m_hoveredAxisEnd = 4;
};
