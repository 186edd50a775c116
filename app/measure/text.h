#pragma once

#include "baseshape.h"

#include <QRect>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A block of plain text (type 13) whose top-left corner is the centre; the
// text is the description, lines split at "\n", drawn word-wrapped and never
// as rich text. A double click asks the viewer for a new text through the
// manager's ShowTextEditWindow.
class Text : public BaseShape
{
    Q_OBJECT

public:
    Text(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    // The box of the last paint, in the coordinates painted.
    QRect TextBox() const { return m_box; }

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void OnMouseDoubleClick(QPoint point) override;
    // Strictly inside the box, tested in view pixels.
    bool InRange(QPoint point) override;
    void CreateLabel() override;

private:
    QRect m_box;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
