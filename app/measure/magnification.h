#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The fixed overlay (type 29) that writes the objective magnification in the
// bottom-right corner of what is painted, e.g. "Objective:10 X". Drawn only
// while shown and while the manager knows a non-empty image size. Writes no
// overlay text.
class Magnification : public BaseShape
{
    Q_OBJECT

public:
    Magnification(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    bool IsShown() const { return m_shown; }
    void SetShown(bool shown) { m_shown = shown; }
    double Value() const { return m_value; }
    void SetValue(double value) { m_value = value; }
    // The text for a magnification value.
    QString Text(double value) const;

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    QString ToString() const override;
    QString GetMeasureRow() const override;
    bool InRange(QPoint point) override;
    void CreateLabel() override;

private:
    QString m_prefix;
    double m_value = 1.0;
    bool m_shown = false;
};

// Pixel size of a corner text: painted width / view width x 15, truncated; a
// view without width counts as the ratio 1. Kept within 1..4096.
int cornerTextPixelSize(int paintedWidth, int viewWidth);

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
