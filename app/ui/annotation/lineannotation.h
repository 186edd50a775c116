#pragma once

#include "annotationtool.h"
#include "qtannotation.h"

class QGraphicsLineItem;

// Draws a straight line with two presses (type 3): a rubber line from the
// first point to the cursor with its length in a live label; the second
// press commits.
class LineAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    LineAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~LineAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    void appendPoint(QPointF scenePos) override;

    // The live label for a distance of d scene pixels: "Length:" and the
    // value in the current unit.
    static QString liveText(double distance);

protected:
    // The second point was added to the generating item; runs before the
    // commit.
    virtual void completeLine(QtAnnotation *item);
    void removePreview();

private:
    QGraphicsLineItem *m_rubberLine = nullptr;
};

// A two-point line with a 20-screen-pixel tick across each end and the label
// "Length : <value><unit>" on a centre square. Hit near the line (the
// projection onto the infinite line, within the box of its ticks); hovering
// an end shows the pointing hand and lets a drag move that end only.
class LineQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    LineQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                     float coordinateScale = 1.0f);

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    // The item label of the annotation's length.
    QString composeLabel() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    // The segment and its ticks; false (nothing drawn) without two points.
    bool paintLine(QPainter *painter);
};
