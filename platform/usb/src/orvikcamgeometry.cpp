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
bool has(const OrvikcamSimCamera::RegisterFile &regs, uint16_t address) { return regs.count(address) != 0; }

// Rows or columns one output sample covers in an 8-bit family address mode.
uint32_t modeFactor(uint16_t mode)
{
    switch (mode) {
    case 0x01: case 0x11: return 2;
    case 0x22: return 3;
    case 0x03: case 0x33: return 4;
    default: return 1;
    }
}

OrvikcamSimCamera::Geometry cmos16(const OrvikcamSimCamera::RegisterFile &regs, uint32_t lessColumns)
{
    if (value(regs, 0x0100) != 0x0100)
        return {0, 0, 1, 0, 0};
    const uint32_t w = value(regs, 0x034C), h = value(regs, 0x034E);
    return {w > lessColumns ? w - lessColumns : 0, h, 1, 0, 0};
}

// blockWidth: the width the host's blocks are cut by; 0: the frame's.
OrvikcamSimCamera::Geometry cmos8(const OrvikcamSimCamera::RegisterFile &regs, uint32_t blockWidth)
{
    if (!has(regs, 0x0D) || value(regs, 0x0D) != 0)
        return {0, 0, 1, 0, 0};
    const uint32_t h = (value(regs, 0x03) + 1u) / modeFactor(value(regs, 0x22));
    const uint32_t w = (value(regs, 0x04) + 1u) / modeFactor(value(regs, 0x23));
    return {w, h, 1, 0, (blockWidth ? blockWidth : w) * 128};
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

OrvikcamSimCamera::Geometry eiggGeometry(const OrvikcamSimCamera::RegisterView &view, bool extraByte)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    OrvikcamSimCamera::Geometry g = cmos16(regs, 0);
    g.trailer = extraByte ? 1 : 0;
    g.block = g.width == 1792 ? 0x38000 : g.width == 896 ? 0x1C000 : 0x70000;
    return g;
}

OrvikcamSimCamera::Geometry cannaGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    OrvikcamSimCamera::Geometry g = cmos16(regs, value(regs, 0x0000) ? 4 : 0);
    g.trailer = has(regs, 0xA200) ? 52 : 0;
    g.block = g.width * 128;
    return g;
}

OrvikcamSimCamera::Geometry raasayGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    return cmos8(view.regs, 0);
}

OrvikcamSimCamera::Geometry lismoreGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    const uint16_t mode = value(regs, 0x23);
    return cmos8(regs, mode == 0x11 ? 1024 : mode == 0x22 ? 680 : 2048);
}

OrvikcamSimCamera::Geometry sandaGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    const uint32_t f = modeFactor(value(regs, 0x23));
    return cmos8(regs, f == 2 ? 1280 : f == 4 ? 640 : 2592);
}

OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    const bool binned = value(regs, 0x2000) == 1;
    return {binned ? 960u : 1920u, binned ? 600u : 1200u, value(regs, 0x0200) == 1 ? 2u : 1u};
}

OrvikcamSimCamera::Geometry sonySensorGeometry(const OrvikcamSimCamera::RegisterView &view, bool v4)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    const uint32_t w = value(regs, v4 ? 0x0800 : 0xA200), h = value(regs, v4 ? 0x0900 : 0xA400);
    const bool quarter = value(regs, v4 ? 0x0400 : 0x2000) == 3;
    OrvikcamSimCamera::Geometry g {quarter ? 2 * w : 4 * w, quarter ? h / 2 : h, value(regs, 0x0200) == 1 ? 2u : 1u};
    g.trailer = 68;
    return g;
}

bool applySonySensorModel(OrvikcamSimCamera &camera)
{
    const uint16_t pid = camera.productId();
    const bool feldspar = pid == 0x1332 || pid == 0x1333 || pid == 0x138A || pid == 0x138B;
    const bool v4 = pid == 0x1493 || pid == 0x1494;
    if (!feldspar && !v4 && pid != 0x1353 && pid != 0x1354)
        return false;
    OrvikcamSimCamera::SonyScript s;
    s.fpga = 0x0321;
    if (!feldspar) {
        s.readyWord = 0x541A;
        s.readyReg = v4 ? 0xFF00 : 0xFFFF;
        s.fpgaReg = v4 ? 0xFE00 : 0xFEFF;
        s.ticksPerFrame = 100 * 57142; // 100 ticks a microsecond, 17.5 frames a second
    }
    camera.setSonyScript(s);
    if (feldspar) { // 57.0 degrees: 456 / 8
        camera.setReg(0x1A90, 0xC8);
        camera.setReg(0x1A91, 0x01);
    } else {
        camera.setReg(v4 ? 0x1294 : 0x3E94, 90); // 29.1 degrees
    }
    camera.setGeometryRule([v4](const OrvikcamSimCamera::RegisterView &v) { return sonySensorGeometry(v, v4); });
    return true;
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

OrvikcamSimCamera::Geometry eiggV4Geometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &sensor = view.regs;
    return bridgeWindow(view.bridge, pair(sensor, 0x034D, 0x034C), pair(sensor, 0x034F, 0x034E));
}

OrvikcamSimCamera::Geometry sandaV4Geometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &sensor = view.regs;
    return bridgeWindow(view.bridge, value(sensor, 0x034C), value(sensor, 0x034E));
}

} // namespace Usb
