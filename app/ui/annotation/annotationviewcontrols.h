#pragma once

#include <QPoint>

// What the annotation tools ask of the viewer whose view they work on; the
// viewer's view implements it (the viewer sits above the annotation layer).
class AnnotationViewControls
{
public:
    virtual ~AnnotationViewControls() = default;

    // Starts (remembering the view position, closed hand) or ends panning.
    virtual void SetPanning(bool start, QPoint point) = 0;
    // Scrolls by the distance from the remembered position and remembers it.
    virtual void PanTo(QPoint point) = 0;
    virtual bool isPanning() const = 0;
    virtual void UpdateCursor() = 0;
};
