#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// What the clicked polygon and the freehand outline share: a closed outline
// through the anchors (the last joins the first), its perimeter and its area
// truncated to whole square pixels in the label (the row keeps the fraction).
// Editing is the broken line's: a vertex drag re-centres, the body is the
// even-odd inside. A double click ends the drawing.
class ClosedOutline : public BaseShape
{
    Q_OBJECT

public:
    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    QString GetMeasureRow() const override;
    void OnMouseDoubleClick(QPoint point) override;
    bool InRange(QPoint point) override;
    void CreateLabel() override;

protected:
    ClosedOutline(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles, int type);
    // The row's name.
    virtual QString RowName() const = 0;

    QPoint m_pending; // the cursor while drawing
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
