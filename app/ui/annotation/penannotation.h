#pragma once

#include "annotationtool.h"
#include "brokenlineannotation.h"

#include <QPolygonF>

class StrokePreviewItem;

// Records a freehand stroke (types 19 and 20): after the creating press
// every move appends the cursor to the stroke; a press with three or more
// stroke points, or a double click (finishAnnotation) with two or more,
// keeps it as the annotation's coordinates. The creating press point itself
// is not part of the stroke. Each move costs constant time, however long the
// stroke.
class PenAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    PenAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~PenAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    // The position is not used.
    void finishAnnotation(QPoint viewPos) override;
    // Strokes take no clicked points.
    void appendPoint(QPointF scenePos) override;

    // Scene pixels, summed move by move.
    double strokeLength() const;
    int strokeSize() const;

private:
    // Keeps the stroke as the coordinates when it has at least minimum points
    // (else cancels), then ends the drawing.
    void commitStroke(int minimum, bool cancelBelow);
    void removePreview();
    void clearStroke();

    StrokePreviewItem *m_rubberPath = nullptr;
    QPolygonF m_stroke;
    double m_strokeLength = 0;
};

// A freehand stroke: kind "FreeLine" (type 19) an open line labelled with its
// length at the first point; kind "Pen" (type 20) a closed outline labelled
// with perimeter and area at its box centre, hit also near the closing edge.
// Never hit inside. Dragging moves the whole item.
class PenQtAnnotation : public BrokenLineQtAnnotation
{
    Q_OBJECT

public:
    PenQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                    float coordinateScale = 1.0f);

    QString kindText() const;
    void setKindText(const QString &kind);

    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    QString composeLabel() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    bool isClosed() const;

    QString m_kind = QStringLiteral("Pen");
};
