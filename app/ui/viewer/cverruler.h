#pragma once

#include "edgeruler.h"

namespace ORVIK {
namespace UI {

// The ruler along the viewer's left edge: scene y in the current unit. Its
// paint computes the tick step that every ruler uses.
class CVerRuler : public EdgeRuler
{
    Q_OBJECT

public:
    explicit CVerRuler(QGraphicsView *view);

protected:
    // Height as the event gives it, then sizeChanged.
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace UI
} // namespace ORVIK
