#pragma once

#include "annotationtool.h"
#include "scenewideannotation.h"

#include <array>
#include <vector>

class CGraphicsTextItem;
class QGraphicsItem;

// Eight guide lines across the image (type 37): four vertical, then four
// horizontal, one per click; committed on the eighth. While nothing is drawn
// a vertical guide follows the cursor.
class OffsetAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    OffsetAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~OffsetAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    void finishAnnotation(QPoint viewPos) override;
    void appendPoint(QPointF scenePos) override;

    QGraphicsItem *cursorGuide() const;

private:
    void placeGuide(const QPointF &scenePos);
    void removeGuide();

    std::vector<QPointF> m_workingPoints;
    QGraphicsItem *m_cursorGuide = nullptr;
};

// The eight guide lines with the offsets of the pairs (0,1), (2,3) in x and
// (4,5), (6,7) in y as labels at each pair's second point. Dragging near a
// guide moves it and its partner.
class OffsetQtAnnotation : public SceneWideQtAnnotation
{
    Q_OBJECT

public:
    OffsetQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                       float coordinateScale = 1.0f);

    void moveCoordinateBy(int index, const QPointF &delta) override;
    void moveBy(const QPointF &delta) override;
    void setCoordinate(int index, const QPointF &scenePos) override;
    void finish() override;
    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    int hoveredGuide() const;
    std::array<CGraphicsTextItem *, 4> pairLabels() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    // Guide i through coordinate i across rect (scene units).
    QLineF guide(int index, const QRectF &rect) const;
    int nearestGuide(const QPointF &q) const;
    void changed();

    int m_hoveredGuide = -1;
    std::array<CGraphicsTextItem *, 4> m_pairLabels{};
};
