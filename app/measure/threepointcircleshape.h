#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A circle through three rim points (type 6), its control points; the four
// anchors are the corners of the square around it, the label point is
// (cx + r, cy + r / 2). Centre and radius are whole image pixels computed in
// single precision. The property's radius resizes the circle when it
// differs. Control points for which no circle exists (collinear, fewer than
// three, a centre or radius that is not finite or beyond int) keep the
// previous circle.
class ThreePointCircleShape : public BaseShape
{
    Q_OBJECT

public:
    ThreePointCircleShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    int Radius() const { return m_radius; }
    QPoint Center() const { return m_center; }

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    // "Circle," and area, radius and perimeter in the display unit.
    QString GetMeasureRow() const override;
    void FromJson(QJsonObject object) override;
    void OnMousePress(QPoint point) override;
    void OnMouseRelease(QPoint point) override;
    bool InRange(QPoint point) override;
    void CreateLabel() override;

    // Centre and radius (truncated) of the circle through three points;
    // false when there is none.
    static bool CircleThrough(const QList<QPoint> &points, QPoint *center, int *radius);

private:
    // Computes the circle from the control points; false when none exists.
    bool RecomputeCircle();
    void RebuildAnchors();

    int m_radius = 5;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
