#pragma once

#include "baseshape.h"

#include <Qt>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// Two parallel lines (type 7) and their distance: anchors a0-a1 the first
// line, a2-a3 the second; control points c0 on the first and c1 on the
// second, c1 - c0 perpendicular to both. The first press starts the first
// line, the second ends it, the third places the second line. A shape read
// with fewer points draws what they allow.
class Parallel : public BaseShape
{
    Q_OBJECT

public:
    // Reads the keys held now.
    Parallel(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);
    Parallel(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles,
             Qt::KeyboardModifiers modifiers);

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    // "Parallel," and the distance in the display unit.
    QString GetMeasureRow() const override;
    void OnMousePress(QPoint point) override;
    void OnMouseMove(QPoint point) override;
    void OnMouseRelease(QPoint point) override;
    // Strictly inside the box of every point.
    bool InRange(QPoint point) override;
    void CreateLabel() override;

private:
    bool IsComplete() const;
    QPoint Locked(QPoint point) const;
    // The second line through point, parallel to the first.
    void PlaceSecondLine(QPoint point);
    void Recentre();
    float Distance() const;
    void DrawLines(QPainter *painter, bool onView);

    QPoint m_pending; // the first line's loose end while drawing
    int m_lock = 0;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
