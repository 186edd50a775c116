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

namespace {
bool gateOpen(const OrvikcamSimCamera::RegisterFile &regs) { return value(regs, 0x0A00) == 0xFFFF; }
uint32_t bytesPerSample(const OrvikcamSimCamera::RegisterFile &regs) { return value(regs, 0x0200) == 1 ? 2u : 1u; }

OrvikcamSimCamera::Geometry grabberWindow(const OrvikcamSimCamera::RegisterFile &regs, uint32_t wordPixels)
{
    return {value(regs, 0xA200) * wordPixels, value(regs, 0xA400), bytesPerSample(regs), gateOpen(regs)};
}

OrvikcamSimCamera::Geometry byReadoutMode(const OrvikcamSimCamera::RegisterFile &regs, const uint32_t (*sizes)[2],
                                          uint32_t count)
{
    uint32_t mode = value(regs, 0x2000);
    if (mode >= count)
        mode = count - 1;
    return {sizes[mode][0], sizes[mode][1], bytesPerSample(regs), gateOpen(regs)};
}
} // namespace

OrvikcamSimCamera::Geometry juraGeometry(const OrvikcamSimCamera::RegisterFile &regs)
{
    return grabberWindow(regs, 4);
}
OrvikcamSimCamera::Geometry tireeGeometry(const OrvikcamSimCamera::RegisterFile &regs)
{
    return grabberWindow(regs, 8);
}
OrvikcamSimCamera::Geometry tireeV2Geometry(const OrvikcamSimCamera::RegisterFile &regs)
{
    return grabberWindow(regs, 4);
}
OrvikcamSimCamera::Geometry colonsayGeometry(const OrvikcamSimCamera::RegisterFile &regs)
{
    return grabberWindow(regs, 8);
}

OrvikcamSimCamera::Geometry whimbrelGeometry(const OrvikcamSimCamera::RegisterFile &regs)
{
    static const uint32_t sizes[][2] = {{4000, 3000}, {2048, 1080}};
    return byReadoutMode(regs, sizes, 2);
}

OrvikcamSimCamera::Geometry kerreraGeometry(const OrvikcamSimCamera::RegisterFile &regs)
{
    static const uint32_t sizes[][2] = {{5440, 3648}, {2736, 1824}, {1824, 1216}};
    return byReadoutMode(regs, sizes, 3);
}

} // namespace Usb
