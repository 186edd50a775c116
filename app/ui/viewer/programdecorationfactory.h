#pragma once

#include "viewerdecorationfactory.h"

namespace ORVIK {
namespace UI {

// The program's decorations of every viewer: the edge rulers, the
// objective label, the magnifier, the calibration ruler and dialog and the
// region rectangles.
class ProgramDecorationFactory : public ViewerDecorationFactory
{
public:
    // Installs the one program factory (start-up, before the first viewer).
    static void install();

    ViewerRegionItem *createRegionItem(const QRectF &rect) override;
    ViewerRulerItem *createRulerItem(const QPointF &centre, double length) override;
    ViewerCalibrationDialog *createCalibrationDialog(QWidget *parent) override;
    ViewerRuler *createHorizontalRuler(QGraphicsView *view) override;
    ViewerRuler *createVerticalRuler(QGraphicsView *view) override;
    ViewerMagnificationLabel *createMagnificationLabel(QWidget *parent) override;
    ViewerMagnifier *createMagnifier(QWidget *parent) override;
};

} // namespace UI
} // namespace ORVIK
