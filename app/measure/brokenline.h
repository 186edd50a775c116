#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// An open chain of straight segments through its anchors (type 18),
// measuring their total length. Each release while drawing appends a vertex;
// a double click finishes it. Hit inside the area its vertices enclose.
class BrokenLine : public BaseShape
{
    Q_OBJECT

public:
    BrokenLine(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    QString GetMeasureRow() const override;
    void OnMouseMove(QPoint point) override;
    void OnMouseRelease(QPoint point) override;
    void OnMouseDoubleClick(QPoint point) override;
    bool InRange(QPoint point) override;
    void CreateLabel() override;

private:
    QPoint m_currentPoint; // the loose end while drawing
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
