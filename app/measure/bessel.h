#pragma once

#include "baseshape.h"

class QPainterPath;

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A chain of cubic Bezier segments (type 12) through the anchors; segment i
// (a[i] to a[i+1]) has the control points c[2i] and c[2i+1]. Measures the
// path length in whole pixels, kept in the label and the row (the values
// map stays empty). A segment without both controls ends the chain.
class Bessel : public BaseShape
{
    Q_OBJECT

public:
    Bessel(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    float GetLength() const { return m_length; }

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    // "Bessel," and the length, with two more empty fields than the others.
    QString GetMeasureRow() const override;
    void OnMouseMove(QPoint point) override;
    void OnMouseRelease(QPoint point) override;
    void OnMouseDoubleClick(QPoint point) override;
    // Inside the path's bounding rectangle.
    bool InRange(QPoint point) override;
    void CreateLabel() override;

private:
    // The segments whose controls exist, with the points mapped for the
    // view (onView) or left in image pixels.
    QPainterPath Path(bool onView) const;
    int Segments() const;

    float m_length = 0.0f;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
