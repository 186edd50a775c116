/*
 * Converts lengths and points between image and view pixels, and supplies the empty defaults for
 * managers without a view or style. Each result passes through truncated, and each zoom through
 * usableZoom, which also rules out division by zero.
 */
#include "ioverlayermanager.h"

#include <cmath>
#include <limits>

namespace ORVIK {
namespace INTERFACES {

namespace {

double usableZoom(double zoom)
{
    return (std::isfinite(zoom) && zoom > 0.0) ? zoom : 1.0;
}

int truncated(double value)
{
    if (std::isnan(value))
        return 0;
    // The limits are tested before the cast because converting an out-of-range double to int is
    // undefined.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace

IOverlayerManager::IOverlayerManager(QObject *parent)
    : QObject(parent)
{
    ORVIK::MEASURE::registerShapeTypeMetaType();
}

IOverlayerManager::~IOverlayerManager() = default;

QSize IOverlayerManager::ViewSize() const
{
    return QSize();
}

ORVIK::MEASURE::ShapeProperty *IOverlayerManager::CurrentProperty()
{
    return nullptr;
}

ORVIK::MEASURE::ShapeProperty *IOverlayerManager::ManagerProperty()
{
    return nullptr;
}

int mapImageToViewLength(int length, double zoom)
{
    return truncated(double(length) * usableZoom(zoom));
}

QPoint mapImageToView(QPoint p, double zoom, QPoint offset)
{
    const double z = usableZoom(zoom);
    // Scaling is truncated before the offset is added: x = -3 at zoom 1.5 with offset 10 gives -4,
    // then 6, where adding first would give 5.
    return QPoint(truncated(double(truncated(double(p.x()) * z)) + offset.x()),
                  truncated(double(truncated(double(p.y()) * z)) + offset.y()));
}

QPoint mapViewToImage(QPoint p, double zoom, QPoint offset)
{
    const double z = usableZoom(zoom);
    // Truncation can lose a pixel on the way back: 3 maps to 14 above, and 14 returns as 2.
    return QPoint(truncated((double(p.x()) - offset.x()) / z), truncated((double(p.y()) - offset.y()) / z));
}

int mapViewToImageLength(int length, double zoom)
{
    return truncated(double(length) / usableZoom(zoom));
}

} // namespace INTERFACES
} // namespace ORVIK
