#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A circle (type 5) of whole-pixel radius r round the centre. Its handles are
// the corners of the square round it (top-left, top-right, bottom-right,
// bottom-left) and the edge midpoints (top, right, bottom, left); the
// property's radius follows r, and a radius set through the property resizes
// the circle on its next paint. Read from overlay text, r is the distance of
// the top control point from the centre.
class CircleShape : public BaseShape
{
    Q_OBJECT

public:
    CircleShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    int Radius() const { return m_radius; }
    // The handles and the label point from the centre and r.
    void RebuildHandles();

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    QString GetMeasureRow() const override;
    void FromJson(QJsonObject object) override;
    void OnMouseMove(QPoint point) override;
    void OnMouseRelease(QPoint point) override;
    bool InRange(QPoint point) override;
    void CreateLabel() override;

private:
    int m_radius = 5;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
