#include "orvikcamgeometry.h"

namespace Usb {

namespace {
uint16_t value(const OrvikcamSimCamera::RegisterFile &regs, uint16_t address)
{
    const auto it = regs.find(address);
    return it == regs.end() ? 0 : it->second;
}
template <typename Map>
uint32_t at(const Map &regs, uint16_t address, uint32_t otherwise)
{
    const auto it = regs.find(address);
    return it == regs.end() ? otherwise : uint32_t(it->second);
}
} // namespace

OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterFile &regs)
{
    const bool binned = value(regs, 0x2000) == 1;
    return {binned ? 960u : 1920u, binned ? 600u : 1200u, value(regs, 0x0200) == 1 ? 2u : 1u};
}

OrvikcamSimCamera::Geometry stromaGeometry(const OrvikcamSimCamera::RegisterView &v)
{
    return {1360u, 1024u, at(v.fpga, 12, 0) == 1 ? 2u : 1u};
}

OrvikcamSimCamera::Geometry fetlarGeometry(const OrvikcamSimCamera::RegisterView &v)
{
    return {2448u, at(v.ccd, 0x90, 0) == 5 ? 875u : 2040u, 1u};
}

OrvikcamSimCamera::Geometry sonyCcdGeometry(const OrvikcamSimCamera::RegisterView &v)
{
    return {at(v.regs32, 0x1300, 2748), at(v.regs32, 0x1400, 2200), at(v.regs32, 0x5000, 0) == 1 ? 2u : 1u};
}

} // namespace Usb
