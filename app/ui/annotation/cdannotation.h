#pragma once

#include "measureshapetool.h"
#include "scenewideannotation.h"

// Measures along the image axes between lines that span the whole scene:
// type 34 two vertical lines (horizontal distance), 35 two horizontal lines
// (vertical distance), 36 two vertical then two horizontal lines (both).
// While idle a guide line follows the cursor; like every drawing aid it
// leaves the scene when the tool cancels (Escape, a type switch, its manager
// changing or going away).
class CDAnnotationTool : public MeasureShapeTool
{
    Q_OBJECT

public:
    CDAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~CDAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void appendPoint(QPointF scenePos) override;

    // Null while none is shown.
    QGraphicsItem *guideLine() const;

protected:
    void removeAids() override;

private:
    bool isVerticalType() const;
    // The full vertical (or horizontal) line of the view's scene through p.
    QLineF fullLine(const QPointF &p, bool vertical) const;
    void placeGuide(const QPointF &p);

    QGraphicsItem *m_guide = nullptr;
    QGraphicsItem *m_lines[3] = {nullptr, nullptr, nullptr}; // second, third, fourth
};

// The lines of an axis distance across the scene rectangle: mode 0 (type 34)
// vertical lines through coordinates 0 and 1 and a connector, mode 1 (35)
// horizontal ones, mode 2 (36) vertical lines through 0 and 1 and horizontal
// ones through 2 and 3 with a second label. Its bounds are the scene
// rectangle, announced again whenever the scene rectangle changes.
class CDQtAnnotation : public SceneWideQtAnnotation
{
    Q_OBJECT

public:
    CDQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                   float coordinateScale = 1.0f);

    int mode() const;
    void setMode(int mode);
    // Mode 2: the line (0, 1 vertical; 2, 3 horizontal) nearest to the
    // pointer at the last hover off the handles; -1 for none.
    int nearestLine() const;
    // Mode 2, made by paint.
    CGraphicsTextItem *secondLabel() const;

    // Mode 2 with a nearest line moves only that line's pair.
    void moveBy(const QPointF &delta) override;

    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    bool hasShape() const;

    int m_mode = 0;
    CGraphicsTextItem *m_secondLabel = nullptr;
    int m_nearestLine = -1;
};
