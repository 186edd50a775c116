#pragma once

#include "annotationtool.h"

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

protected:
    // Takes the aids off their scene and deletes them.
    virtual void removeAids() = 0;
    // Adds scenePos to the annotation being drawn; a point on the last one
    // is ignored. When the annotation already had completeAt points, it is
    // kept, the aids go and the drawing ends.
    void appendOrCommit(const QPointF &scenePos, int completeAt);
    // The aids' pen: the style's line colour and width at the view's scale.
    QPen aidPen() const;
    // The live label in the style's text colour.
    void showValueLabel(const QString &text, const QPointF &scenePos);
    // Selects the item under viewPos in the tree; nothing else.
    void selectItemAt(QPoint viewPos);
};
