#include "measurelabel.h"

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

MeasureLabel::MeasureLabel(QPoint position, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(position, manager, showHandles)
{
    m_type = SHAPE_MEASURE_LABEL;
}

MeasureLabel::~MeasureLabel() = default;

QString MeasureLabel::ToString() const
{
    return QStringLiteral("Measure_Label");
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
