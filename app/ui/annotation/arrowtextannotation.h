#pragma once

#include "annotationtool.h"
#include "qtannotation.h"

class QGraphicsTextItem;

// Draws an arrow with text (type 39) from a first to a second press; the
// head follows the cursor (held to the horizontal or vertical through the
// tail with Shift). A second press with no move between makes the press the
// head; one on the tail itself is ignored.
class ArrowCommitTool : public AnnotationTool
{
    Q_OBJECT

public:
    ArrowCommitTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void appendPoint(QPointF scenePos) override;
};

// An arrow from P1 (coordinate 0) to the head P2 with an editable text box
// laid along it from the tail, as wide as the arrow. The box, a child item,
// is made when the drawing ends with two points; the typed text is the
// annotation's text value (saved as "Variant"), plain text only, and a
// change marks the annotation modified. Hit near the segment (the foot of
// the perpendicular, with 5 units of slack beyond the ends, else the nearer
// end). Drawn only with exactly two points.
class TextArrowQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    TextArrowQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                          float coordinateScale = 1.0f);

    // Makes the text box (with two points), filled from the text value, and
    // gives it the focus when the arrow is selected. No annotationChanged.
    void finish() override;

    // Null until finish made it.
    QGraphicsTextItem *textBox() const;

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    // Keeps the font's point size as the one shown at zoom 1.
    void setLabelFont(const QFont &font) override;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    bool hasArrow() const;
    // The box at P1 along the arrow, in the label font and colour C.
    void placeTextBox(const QColor &color);
    void storeTypedText();

    static constexpr int kHeadWidth = 20;
    QGraphicsTextItem *m_textBox = nullptr;
    qreal m_fontPointSize;
};
