#include "orvikcamgeometry.h"

namespace Usb {

namespace {
uint16_t value(const OrvikcamSimCamera::RegisterFile &regs, uint16_t address)
{
    const auto it = regs.find(address);
    return it == regs.end() ? 0 : it->second;
}
uint16_t pair(const OrvikcamSimCamera::RegisterFile &regs, uint16_t low, uint16_t high)
{
    return uint16_t((value(regs, low) & 0xFF) | (value(regs, high) & 0xFF) << 8);
}

// The bridge window when format, crops and the sensor's output agree.
OrvikcamSimCamera::Geometry bridgeWindow(const OrvikcamSimCamera::Bridge2630State &b, uint32_t sensorWidth,
                                         uint32_t sensorHeight)
{
    const uint32_t w = pair(b.regs, 0x2724, 0x2725), h = pair(b.regs, 0x2726, 0x2727);
    const uint32_t crop = pair(b.regs, 0x2720, 0x2721);
    const bool agree = w && h && b.formatWidth == w && b.formatHeight == h && crop == pair(b.regs, 0x2722, 0x2723) &&
                       sensorWidth == w + 2 * crop && sensorHeight == h + 2 * crop;
    return agree ? OrvikcamSimCamera::Geometry {w, h, 1} : OrvikcamSimCamera::Geometry {0, 0, 1};
}
} // namespace

OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterFile &regs)
{
    const bool binned = value(regs, 0x2000) == 1;
    return {binned ? 960u : 1920u, binned ? 600u : 1200u, value(regs, 0x0200) == 1 ? 2u : 1u};
}

OrvikcamSimCamera::Geometry eiggV4Geometry(const OrvikcamSimCamera::RegisterFile &sensor,
                                           const OrvikcamSimCamera::Bridge2630State &bridge)
{
    return bridgeWindow(bridge, pair(sensor, 0x034D, 0x034C), pair(sensor, 0x034F, 0x034E));
}

OrvikcamSimCamera::Geometry sandaV4Geometry(const OrvikcamSimCamera::RegisterFile &sensor,
                                            const OrvikcamSimCamera::Bridge2630State &bridge)
{
    return bridgeWindow(bridge, value(sensor, 0x034C), value(sensor, 0x034E));
}

} // namespace Usb
