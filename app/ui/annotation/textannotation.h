#pragma once

#include "measureshapetool.h"
#include "qtannotation.h"

#include <QRectF>
#include <QString>

// Places free text (type 13): two presses drag out a box (a black frame
// follows the cursor), then a multi-line input dialog asks for the text.
// Confirming, also with an empty text, commits; cancelling, or two presses
// without a move between, discards. A double click edits the current item
// when it is a text item.
class TextAnnotationTool : public MeasureShapeTool
{
    Q_OBJECT

public:
    TextAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~TextAnnotationTool() override;

    QString name() const override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void appendPoint(QPointF scenePos) override;

    // The input dialog through the dialog seam; false when cancelled.
    static bool askText(const QString &initial, QString *text);

protected:
    void removeAids() override;
    void updateAids(const Annotation &annotation, const QPointF &cursor, QGraphicsScene *scene) override;

private:
    QGraphicsItem *m_box = nullptr;
};

// The text at the top-left corner of the dragged box (coordinates 0 and 1),
// in the annotation colour, its font keeping its screen size. The box is
// sized to the text: as wide as the widest line, each line (empty ones kept)
// its height plus 5 screen pixels high. Hit anywhere in the box and its
// margin; a selected item darkens it. Drawn only with exactly two points.
//
// The text is the annotation's text value (saved as "Variant"), plain text
// only; a change marks the annotation modified.
class TextQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    TextQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                     float coordinateScale = 1.0f);

    void setText(const QString &text);
    QString text() const;
    // Item coordinates, as the last paint (or text change) left it.
    QRectF textBox() const;
    // The font the text was last drawn with.
    QFont textFont() const;

    // Keeps the font's point size as the one shown at zoom 1.
    void setLabelFont(const QFont &font) override;
    void geometryHook() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

private:
    // The box from the points and the text at the current zoom; announces a
    // geometry change when it moves or grows.
    void updateTextBox();

    static constexpr float kMargin = 3.0f;
    QString m_text;
    QRectF m_textBox;
    qreal m_fontPointSize;
};
