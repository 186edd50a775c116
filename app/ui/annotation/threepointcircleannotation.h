#pragma once

#include "measureshapetool.h"
#include "qtannotation.h"

#include <array>

// Draws the circle through three clicked rim points (type 6). While the
// second and third points are chosen it shows the segment to the cursor,
// the circle through the cursor and the values next to it; the third click
// commits.
class ThreePointCircleAnnotationTool : public MeasureShapeTool
{
    Q_OBJECT

public:
    ThreePointCircleAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~ThreePointCircleAnnotationTool() override;

    QString name() const override;
    QAction *getToolAction() override;
    // With two points placed the point at viewPos completes the circle;
    // with fewer the drawing is dropped.
    void finishAnnotation(QPoint viewPos) override;
    void appendPoint(QPointF scenePos) override;

protected:
    void removeAids() override;
    void updateAids(const Annotation &annotation, const QPointF &cursor, QGraphicsScene *scene) override;

private:
    QGraphicsItem *m_previewCircle = nullptr;
    QGraphicsItem *m_previewLine = nullptr;
};

// The circle through coordinates 0-2 with its centre marked and its values
// (by the circle line switches) at the centre. Hit near the rim, the centre
// or a point. Drawn only with exactly three points; another count shows the
// points alone.
class ThreePointCircleQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    ThreePointCircleQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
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

private:
    bool hasCircle() const;

    // What the label was last composed from: unit, calibration, decimals
    // and the line switches; composing on every paint costs more than the
    // circle.
    struct LabelInputs
    {
        int unit = -1;
        float scale = 0;
        int decimals = -1;
        std::array<bool, 4> lines{};
        bool operator==(const LabelInputs &other) const;
    };
    static LabelInputs currentLabelInputs();
    LabelInputs m_labelInputs;
};
