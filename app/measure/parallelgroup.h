#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// Perpendicular distances of any number of points from a base line (type 8):
// anchors a0-a1 the base line, control points the measured points, each
// labelled "line_<n>" from 1. A press on the base line of a finished shape
// adds a point.
class ParallelGroup : public BaseShape
{
    Q_OBJECT

public:
    ParallelGroup(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    // The tolerance, ViewToImageLength(25), is compared with squared
    // distances as it is (not squared).
    HIT_TYPE HitTest(QPoint point) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    // "ParallelGroup," then one row per point joined by "\r\n".
    QString GetMeasureRow() const override;
    void OnMousePress(QPoint point) override;
    void OnMouseMove(QPoint point) override;
    void OnMouseRelease(QPoint point) override;
    bool InRange(QPoint point) override;
    void CreateLabel() override;

    bool IsOnLine() const { return m_onLine; }

private:
    // Distance of p from the base line, image pixels; 0 without a base line.
    float BaseDistance(QPoint p) const;
    bool InBox(QPoint p) const;

    bool m_onLine = false;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
