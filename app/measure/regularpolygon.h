#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A regular polygon (type 17) round the centre, radius 250 at construction;
// vertex 0 lies below the centre on screen. The vertex count comes from the
// settings, clamped to 3..1000. The radius is not in the overlay text.
class RegularPolygon : public BaseShape
{
    Q_OBJECT

public:
    RegularPolygon(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    static constexpr int kMinVertices = 3;
    static constexpr int kMaxVertices = 1000;

    int Radius() const { return m_radius; }
    // Within radius of the centre (64-bit squares).
    static bool InRadius(QPoint centre, qint64 radius, QPoint point);

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    QString GetMeasureRow() const override;
    void OnMouseRelease(QPoint point) override;
    bool InRange(QPoint point) override;
    void CreateLabel() override;

private:
    // Running perimeter truncated at every edge, and the area.
    int Perimeter() const;

    int m_radius = 250;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
