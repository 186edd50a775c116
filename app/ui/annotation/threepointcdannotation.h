#pragma once

#include "measureshapetool.h"
#include "qtannotation.h"

// Measures the distance of two circles' centres (type 31): three rim points
// of the first circle, then three of the second; the sixth click commits. A
// double click only selects.
class ThreePointCDAnnotationTool : public MeasureShapeTool
{
    Q_OBJECT

public:
    ThreePointCDAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~ThreePointCDAnnotationTool() override;

    QString name() const override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    // With five points placed the point at viewPos commits; with fewer the
    // drawing is dropped.
    void finishAnnotation(QPoint viewPos) override;
    void appendPoint(QPointF scenePos) override;

protected:
    void removeAids() override;
    void updateAids(const Annotation &annotation, const QPointF &cursor, QGraphicsScene *scene) override;

private:
    QGraphicsItem *m_firstCircle = nullptr;
    QGraphicsItem *m_secondCircle = nullptr;
    QGraphicsItem *m_previewLine = nullptr;
};

// Two circles (through coordinates 0-2 and 3-5), their centres and the
// segment between them labelled with its length. Inert unless it has six
// points. Hover indexes past the points: kFirstCentre and kSecondCentre, the
// nearer centre, whose circle a drag moves alone.
class ThreePointCDQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    static constexpr int kFirstCentre = 6;
    static constexpr int kSecondCentre = 7;

    ThreePointCDQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                             float coordinateScale = 1.0f);

    // By the hover index: the first circle's points, the second's, or all.
    void moveBy(const QPointF &delta) override;
    void setCoordinate(int index, const QPointF &scenePos) override;

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    // Forgets the hovered centre, so a drag of other selected items moves
    // this one whole.
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    bool hasShape() const;
};
