#include "orvikcamgeometry.h"

namespace Usb {

namespace {
uint16_t value(const OrvikcamSimCamera::RegisterFile &regs, uint16_t address)
{
    const auto it = regs.find(address);
    return it == regs.end() ? 0 : it->second;
}
} // namespace

OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterFile &regs)
{
    const bool binned = value(regs, 0x2000) == 1;
    return {binned ? 960u : 1920u, binned ? 600u : 1200u, value(regs, 0x0200) == 1 ? 2u : 1u};
}

} // namespace Usb
