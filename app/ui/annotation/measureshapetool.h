#pragma once

#include "annotationdraw_p.h"
#include "annotationtool.h"

#include <QPointer>

class Annotation;
class QGraphicsScene;

// Base of the tools whose shape is complete after a fixed number of clicks
// and that show drawing aids meanwhile (circle, centre distance, axis
// distance). A subclass removes its own aids in removeAids, also from its
// destructor.
class MeasureShapeTool : public AnnotationTool
{
    Q_OBJECT

public:
    using AnnotationTool::AnnotationTool;

    // The base cancel, then every drawing aid leaves the scene, drawing or not.
    void cancelAnnotation() override;
    // The base handling, then, while drawing, updateAids.
    void mouseMoveEvent(QMouseEvent *event) override;

protected:
    // Takes the aids off their scene and deletes them.
    virtual void removeAids() = 0;
    // Shows the aids for the annotation being drawn and the cursor (scene
    // coordinates) on the view's scene; aids left on another scene are gone
    // by then. Empty here.
    virtual void updateAids(const Annotation &annotation, const QPointF &cursor, QGraphicsScene *scene);
    // While drawing: with at least points placed, the point at viewPos is
    // appended (appendPoint); with fewer the drawing is dropped.
    void finishWithAtLeast(QPoint viewPos, int points);
    // Adds scenePos to the annotation being drawn; a point on the last one
    // is ignored. When the annotation already had completeAt points, it is
    // kept, the aids go and the drawing ends.
    void appendOrCommit(const QPointF &scenePos, int completeAt);
    // The aids' pen: the style's line colour and width at the view's scale.
    QPen aidPen() const;
    // A drawing aid (made on first use) with the aids' pen.
    template <typename Item>
    Item *penAid(QGraphicsItem *&slot, QGraphicsScene *scene)
    {
        auto *item = AnnotationDraw::ensureAid<Item>(slot, scene);
        item->setPen(aidPen());
        return item;
    }
    // The live label in the style's text colour.
    void showValueLabel(const QString &text, const QPointF &scenePos);
    // Selects the item under viewPos in the tree; nothing else.
    void selectItemAt(QPoint viewPos);

private:
    QPointer<QGraphicsScene> m_aidScene;
};
