#pragma once

#include "fixedoverlay.h"

#include <QColor>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// Rulers along the top and left edges of the view (type 25), in image pixels
// at the manager's zoom and offset, always in view coordinates. Ticks at
// least 8 view pixels apart, numbers every 100 image pixels. Switch: show
// ruler bar; the window style picks the colours.
class Ruler : public FixedOverlay
{
    Q_OBJECT

public:
    Ruler(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);
    ~Ruler() override;

    // 0 day (white band, dark ticks), 1 night (grey band, white ticks); other
    // values change nothing.
    void SetTheme(int theme);
    QColor Background() const { return m_background; }
    QColor TickColor() const { return m_tickColor; }
    QPoint CursorPosition() const { return m_cursor; }

    // Image pixels between ticks: 10, doubled while closer than 8 view pixels
    // at the zoom, but not beyond the image's larger side.
    static qint64 TickStep(double zoom, QSize image);

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    // Stores the cursor position, view pixels.
    void OnMouseMove(QPoint point) override;

private:
    QPoint m_cursor;
    QColor m_background{80, 80, 80};
    QColor m_tickColor{255, 255, 255};
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
