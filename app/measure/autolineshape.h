#pragma once

#include "lineshape.h"

class COrvikAlgorithmDllLite;

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The edge-following line (type 4): a LineShape whose ends, on release, are
// replaced by the first two points of an edge trace. The trace answers no
// points yet, so the dragged ends stay. Holds the process's one algorithm
// object (null when the library is missing). The history's moves leave it
// in place.
class AutoLineShape : public LineShape
{
    Q_OBJECT

public:
    AutoLineShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);
    AutoLineShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles,
                  Qt::KeyboardModifiers modifiers);

    bool IsLineComplete() const { return m_lineComplete; }
    COrvikAlgorithmDllLite *Algorithm() const { return m_algorithm; }

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    void Move(int dx, int dy, bool record) override;
    QString ToString() const override;
    void FromJson(QJsonObject object) override;
    void OnMousePress(QPoint point) override;
    void OnMouseRelease(QPoint point) override;

private:
    // The line traced between the two ends; empty: no trace.
    QList<QPoint> TraceEdge(QPoint from, QPoint to) const;

    bool m_lineComplete = false;
    COrvikAlgorithmDllLite *m_algorithm; // the process's, not owned
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
