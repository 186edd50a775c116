#pragma once

#include "annotationtool.h"
#include "qtannotation.h"

#include <vector>

class QGraphicsItem;

// Draws an irregular polygon (17, straight edges, closed) or a smooth curve
// (12, open) point by point. A click within 12 view pixels of the first point
// ends the shape once it has three points; a double click ends it too, or,
// while idle, inserts a vertex on the edge of a polygon item under the cursor.
class PolyAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    PolyAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~PolyAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    void finishAnnotation(QPoint viewPos) override;
    void appendPoint(QPointF scenePos) override;

private:
    void commit();
    void removeAids();
    // The idle double click: a vertex on the hit edge of the topmost polygon.
    void insertVertex(QPoint viewPos);

    QGraphicsItem *m_rubberLine = nullptr;
};

// A polygon ("linear", closed once finished) or a curve ("spline", through
// the annotation's flattened smooth path). Hit near its outline, never
// inside; a hovered vertex can be dragged alone; edgeHitTest finds the edge
// and the point where a double click inserts a vertex.
class PolyQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    PolyQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                     float coordinateScale = 1.0f);

    // "spline" for "spline", "linear" for anything else.
    void setInterpolation(const QString &interpolation);
    QString interpolation() const;
    bool isClosed() const;
    // On the outline, found by the last edgeHitTest; (0, 0) for none.
    QPointF insertionPoint() const;

    void finish() override;
    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    // The edge nearest to the scene point within the sensitivity and the
    // outline width: hover indexes i and i + 1 (0 for the closing edge) and
    // the insertion point set. False when none is near.
    bool edgeHitTest(const QPointF &scenePos);
    QString composeLabel() const;
    // A closed polygon's label: "Perimeter: " and "Area: " with the value and
    // unit, each under its setting, one per line.
    static QString perimeterAndArea(const Annotation &annotation);

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    bool isSpline() const;
    // Derived points for a curve, coordinates for a polygon (scene units).
    std::vector<QPointF> outlinePoints() const;

    bool m_closed = false;
    QString m_interpolation = QStringLiteral("spline");
    QPointF m_insertionPoint{0, 0};
};
