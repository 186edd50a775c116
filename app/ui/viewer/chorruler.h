#pragma once

#include "edgeruler.h"

namespace ORVIK {
namespace UI {

// The ruler along the viewer's top edge: scene x in the current unit, with
// the tick step a vertical ruler computed last.
class CHorRuler : public EdgeRuler
{
    Q_OBJECT

public:
    explicit CHorRuler(QGraphicsView *view);

protected:
    // Width 5 times the scene's width, then sizeChanged.
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace UI
} // namespace ORVIK
