#pragma once

#include "baseshape.h"

#include <QRect>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// What the rectangle and the ellipse share: an axis-aligned box given by four
// corner anchors (0 where the drag started, 1 (corner 2 x, corner 0 y), 2 the
// opposite corner, 3 (corner 0 x, corner 2 y)) and four edge-midpoint control
// points (top, right, bottom, left). The box is the anchors' bounding box in
// any corner order; its sides are whole image pixels. A shape with fewer than
// four anchors draws nothing of its own and keeps its values.
class BoxShape : public BaseShape
{
    Q_OBJECT

public:
    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    void OnMouseMove(QPoint point) override;
    void OnMouseRelease(QPoint point) override;
    // Strictly inside the box.
    bool InRange(QPoint point) override;
    void CreateLabel() override;

    // The cursor of box-like shapes for a hit state: corners 0 and 2 the
    // forward diagonal (8), 1 and 3 the backward one (7), control points 0
    // and 2 vertical (5), 1 and 3 horizontal (6), the centre and the label
    // size-all (9), the body 13, nothing -1.
    static int CursorFor(int hitAnchor, int hitControlPoint, bool centerHit, bool bodyHit, bool labelHit);

protected:
    BoxShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles, int type);

    // Bounding box, 64-bit so that sides of file coordinates cannot overflow.
    struct Box {
        qint64 left = 0, top = 0, right = 0, bottom = 0;
        double width() const { return double(right - left); }
        double height() const { return double(bottom - top); }
    };
    bool HasBox() const;
    Box Bounds() const;
    // Draws the outline in the view rectangle of the box.
    virtual void DrawOutline(QPainter *painter, const QRect &view) const = 0;
    // Fills the label with the measured values of a box of w x h pixels.
    virtual void FillLabel(SHAPE::MeasureLabel *label, double w, double h) const = 0;

private:
    // Centre and control points from the anchors.
    void Recompute();
    void DragCorner(QPoint point);
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
