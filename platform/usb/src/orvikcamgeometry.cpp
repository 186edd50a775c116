#include "orvikcamgeometry.h"

#include <algorithm>
#include <cmath>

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

OrvikcamSimCamera::Exposure islayExposure(const OrvikcamSimCamera::RegisterFile &regs)
{
    auto bytes3 = [&](uint16_t a) {
        return uint32_t(value(regs, a) & 0xFF) | uint32_t(value(regs, a + 1) & 0xFF) << 8
               | uint32_t(value(regs, a + 2) & 0x01) << 16;
    };
    const double frameLength = bytes3(0x3018), shutter = bytes3(0x3020);
    const double lineLength = double((value(regs, 0x301B) & 0xFF) | (value(regs, 0x301C) & 0xFF) << 8);
    const double lines = std::max(1.0, frameLength - shutter - 1);
    const double us = lineLength > 0 ? lines * lineLength / 150.5 + 3.85 : 0;
    const double gain = 100.0 * std::pow(10.0, value(regs, 0x3014) / 66.666666666666667);
    return {us, gain, 12};
}

} // namespace Usb
