#pragma once

#include "baseshape.h"

#include <Qt>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A straight measuring line (type 3) between two anchors, the ends; the
// reference point is their midpoint. The direction lock (0 free,
// 1 horizontal, 2 vertical) is fixed at construction: the line_constraint
// setting when it is 1 or 2, else the keys held (exactly Shift 1, exactly
// Control 2).
class LineShape : public BaseShape
{
    Q_OBJECT

public:
    // Reads the keys held now.
    LineShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);
    LineShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles,
              Qt::KeyboardModifiers modifiers);

    int DirectionLock() const { return m_lock; }

    // The segment with a 40-pixel tick across each end, then the label.
    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    QString GetMeasureRow() const override;
    void OnMouseMove(QPoint point) override;
    // Within ViewToImageLength(3) of the line, and no farther from the
    // midpoint than the ends.
    bool InRange(QPoint point) override;
    void CreateLabel() override;

    static int lockFor(int setting, Qt::KeyboardModifiers modifiers);

protected:
    // Places the second end from the pointer (locked), then the reference
    // and label points.
    void SetSecondEnd(QPoint point);
    void PlaceReferenceAndLabel();
    // Length in whole image pixels; 0 without two anchors.
    int WholeLength() const;
    // The segment, with end ticks when asked and the ends apart on screen,
    // and the length label; nothing without two anchors.
    void PaintSegment(QPainter *painter, bool onView, bool ticks);

    int m_lock = 0;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
