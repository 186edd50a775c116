#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The angle (type 11) from a first arm a0-a1 to a second arm a0-a2, in
// degrees counter-clockwise on screen (y down), in [0, 360). The measurement
// lives in the label and the row; the values map stays empty. Each arm's
// direction class (0 east, 1 north-east, ... 7 south-east) survives an arm of
// zero length.
class Angle : public BaseShape
{
    Q_OBJECT

public:
    Angle(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    float GetAngle() const { return m_angle; }
    // Direction in degrees of the arm (dx, dy) of class cls.
    static float ArmDirection(int cls, double dx, double dy);
    // Class of (dx, dy); previous when both are 0.
    static int ArmClass(qint64 dx, qint64 dy, int previous);

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    // Moves a hit vertex or the label; records nothing.
    void Adjust(int dx, int dy, bool record) override;
    QString GetMeasureRow() const override;
    void OnMouseMove(QPoint point) override;
    void OnMouseRelease(QPoint point) override;
    // Inside or on the triangle of the three anchors.
    bool InRange(QPoint point) override;
    void CreateLabel() override;

private:
    int m_firstClass = 0;
    int m_secondClass = 0;
    float m_angle = 0.0f;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
