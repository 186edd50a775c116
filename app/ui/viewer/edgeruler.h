#pragma once

#include "viewerruler.h"

#include <QPointer>

class QGraphicsView;

namespace ORVIK {
namespace UI {

// What the horizontal and the vertical ruler share: the viewer, the pointer
// marker (scene units along the ruler's axis), the tick step shared by every
// ruler of every viewer (in the current unit; 10000 until a vertical ruler
// computes it in its paint) and the painting, by orientation. Child of the
// viewer. GUI thread.
class EdgeRuler : public ViewerRuler
{
    Q_OBJECT

public:
    EdgeRuler(QGraphicsView *view, Qt::Orientation orientation);
    ~EdgeRuler() override;

    void notifySize() override;
    void setMarker(double sceneCoordinate) override;
    double marker() const { return m_marker; }

    static int tickStep();
    static void setTickStep(int step);
    // Thickness for the primary screen.
    static int thickness();

protected:
    void paintEvent(QPaintEvent *event) override;

    QGraphicsView *view() const { return m_view; }

private:
    QPointer<QGraphicsView> m_view;
    Qt::Orientation m_orientation;
    double m_marker = 0.0;
};

} // namespace UI
} // namespace ORVIK
