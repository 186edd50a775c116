#pragma once

#include "baseshape.h"

#include <QVector>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A freehand polyline (type 19) without a label. Its path is not part of the
// overlay text, so one read from a file has the single point (0, 0) and draws
// nothing.
class FreeLine : public BaseShape
{
    Q_OBJECT

public:
    FreeLine(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    QVector<QPoint> Path() const { return m_path; }

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void OnMouseMove(QPoint point) override;
    void OnMouseRelease(QPoint point) override;
    bool InRange(QPoint point) override;
    void CreateLabel() override;

private:
    QVector<QPoint> m_path; // image pixels, starting with the constructor's point
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
