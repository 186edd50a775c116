#pragma once

#include "baseshape.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The value label of a measuring shape (type 1): its position is its
// reference point. Owned by its shape and a QObject child of the manager.
// Abstract until its drawing and values are built.
class MeasureLabel : public BaseShape
{
    Q_OBJECT

public:
    MeasureLabel(QPoint position, INTERFACES::IOverlayerManager *manager, bool showHandles);
    ~MeasureLabel() override;

    QString ToString() const override;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
