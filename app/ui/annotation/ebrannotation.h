#pragma once

#include "annotationtool.h"
#include "scenewideannotation.h"

class QGraphicsItem;

// A segment from two clicks (type 38) with the normal through each end
// across the image; the two normals and the segment follow the cursor.
class EBRAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    EBRAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~EBRAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    void appendPoint(QPointF scenePos) override;

private:
    void removeAids();

    QGraphicsItem *m_limitA = nullptr;
    QGraphicsItem *m_limitB = nullptr;
    QGraphicsItem *m_segment = nullptr;
};

// The segment a-b, the normals through a and b clipped to the image, the
// midpoint square and "Length : " as the label. Hit along the whole normals
// and on the segment, not on its extension.
class EBRQtAnnotation : public SceneWideQtAnnotation
{
    Q_OBJECT

public:
    EBRQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                    float coordinateScale = 1.0f);

    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    QString composeLabel() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
};

// The length of the end normals: they stand for lines across the image.
constexpr double kEBRNormalLength = 2147483647.0;
