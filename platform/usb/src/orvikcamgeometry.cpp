#include "orvikcamgeometry.h"
#include "mapvalue.h"

#include <algorithm>
#include <cmath>

namespace Usb {

namespace {
bool has(const OrvikcamSimCamera::RegisterFile &regs, uint16_t address) { return regs.count(address) != 0; }

// Reads of block bytes over [from, to), the last one shorter.
void cutBy(size_t from, size_t to, size_t block, std::vector<size_t> &cuts)
{
    for (size_t at = from; at < to; at += block)
        cuts.push_back(std::min(block, to - at));
}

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
    if (valueOf(regs, 0x0100) != 0x0100)
        return {0, 0, 1, 0, 0};
    const uint32_t w = valueOf(regs, 0x034C), h = valueOf(regs, 0x034E);
    return {w > lessColumns ? w - lessColumns : 0, h, 1, 0, 0};
}

// blockWidth: the width the host's blocks are cut by; 0: the frame's.
OrvikcamSimCamera::Geometry cmos8(const OrvikcamSimCamera::RegisterFile &regs, uint32_t blockWidth)
{
    if (!has(regs, 0x0D) || valueOf(regs, 0x0D) != 0)
        return {0, 0, 1, 0, 0};
    const uint32_t h = (valueOf(regs, 0x03) + 1u) / modeFactor(valueOf(regs, 0x22));
    const uint32_t w = (valueOf(regs, 0x04) + 1u) / modeFactor(valueOf(regs, 0x23));
    return {w, h, 1, 0, (blockWidth ? blockWidth : w) * 128};
}

uint16_t pair(const OrvikcamSimCamera::RegisterFile &regs, uint16_t low, uint16_t high)
{
    return uint16_t((valueOf(regs, low) & 0xFF) | (valueOf(regs, high) & 0xFF) << 8);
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
    OrvikcamSimCamera::Geometry g = cmos16(regs, valueOf(regs, 0x0000) ? 4 : 0);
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
    const uint16_t mode = valueOf(regs, 0x23);
    return cmos8(regs, mode == 0x11 ? 1024 : mode == 0x22 ? 680 : 2048);
}

OrvikcamSimCamera::Geometry sandaGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    const uint32_t f = modeFactor(valueOf(regs, 0x23));
    return cmos8(regs, f == 2 ? 1280 : f == 4 ? 640 : 2592);
}

OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    const bool binned = valueOf(regs, 0x2000) == 1;
    return {binned ? 960u : 1920u, binned ? 600u : 1200u, valueOf(regs, 0x0200) == 1 ? 2u : 1u};
}

OrvikcamSimCamera::Geometry sonySensorGeometry(const OrvikcamSimCamera::RegisterView &view, bool v4)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    const uint32_t w = valueOf(regs, v4 ? 0x0800 : 0xA200), h = valueOf(regs, v4 ? 0x0900 : 0xA400);
    const bool quarter = valueOf(regs, v4 ? 0x0400 : 0x2000) == 3;
    OrvikcamSimCamera::Geometry g {quarter ? 2 * w : 4 * w, quarter ? h / 2 : h, valueOf(regs, 0x0200) == 1 ? 2u : 1u};
    g.trailer = 68;
    return g;
}

bool applySonySensorModel(OrvikcamSimCamera &camera, uint16_t fpga)
{
    const uint16_t pid = camera.productId();
    const bool feldspar = pid == 0x1332 || pid == 0x1333 || pid == 0x138A || pid == 0x138B;
    const bool v4 = pid == 0x1493 || pid == 0x1494;
    if (!feldspar && !v4 && pid != 0x1353 && pid != 0x1354)
        return false;
    OrvikcamSimCamera::SonyScript s;
    s.fpga = fpga;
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
    return {1360u, 1024u, valueOf(v.fpga, 12, 0) == 1 ? 2u : 1u};
}

OrvikcamSimCamera::Geometry fetlarGeometry(const OrvikcamSimCamera::RegisterView &v)
{
    return {2448u, valueOf(v.ccd, 0x90, 0) == 5 ? 875u : 2040u, 1u};
}

OrvikcamSimCamera::Geometry sonyCcdGeometry(const OrvikcamSimCamera::RegisterView &v)
{
    return {valueOf(v.regs32, 0x1300, 2748), valueOf(v.regs32, 0x1400, 2200), valueOf(v.regs32, 0x5000, 0) == 1 ? 2u : 1u};
}

OrvikcamSimCamera::Geometry eiggV4Geometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &sensor = view.regs;
    return bridgeWindow(view.bridge, pair(sensor, 0x034D, 0x034C), pair(sensor, 0x034F, 0x034E));
}

OrvikcamSimCamera::Geometry sandaV4Geometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &sensor = view.regs;
    return bridgeWindow(view.bridge, valueOf(sensor, 0x034C), valueOf(sensor, 0x034E));
}

namespace {
bool gateOpen(const OrvikcamSimCamera::RegisterFile &regs) { return valueOf(regs, 0x0A00) == 0xFFFF; }
uint32_t bytesPerSample(const OrvikcamSimCamera::RegisterFile &regs) { return valueOf(regs, 0x0200) == 1 ? 2u : 1u; }

OrvikcamSimCamera::Geometry grabberWindow(const OrvikcamSimCamera::RegisterFile &regs, uint32_t wordPixels)
{
    if (!gateOpen(regs))
        return {0, 0, 1};
    return {valueOf(regs, 0xA200) * wordPixels, valueOf(regs, 0xA400), bytesPerSample(regs)};
}

template <size_t Count>
OrvikcamSimCamera::Geometry byReadoutMode(const OrvikcamSimCamera::RegisterFile &regs,
                                          const uint32_t (&sizes)[Count][2])
{
    const uint32_t mode = std::min<uint32_t>(valueOf(regs, 0x2000), Count - 1);
    if (!gateOpen(regs))
        return {0, 0, 1};
    return {sizes[mode][0], sizes[mode][1], bytesPerSample(regs)};
}
} // namespace

OrvikcamSimCamera::Geometry juraGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    return grabberWindow(view.regs, 4);
}
OrvikcamSimCamera::Geometry tireeGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    return grabberWindow(view.regs, 8);
}
OrvikcamSimCamera::Geometry tireeV2Geometry(const OrvikcamSimCamera::RegisterView &view)
{
    return grabberWindow(view.regs, 4);
}
OrvikcamSimCamera::Geometry colonsayGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    return grabberWindow(view.regs, 8);
}

OrvikcamSimCamera::Geometry whimbrelGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    static const uint32_t sizes[][2] = {{4000, 3000}, {2048, 1080}};
    return byReadoutMode(view.regs, sizes);
}

OrvikcamSimCamera::Geometry kerreraGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    static const uint32_t sizes[][2] = {{5440, 3648}, {2736, 1824}, {1824, 1216}};
    return byReadoutMode(view.regs, sizes);
}

} // namespace Usb

namespace Usb {

OrvikcamSimCamera::Geometry galenaGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    if (valueOf(regs, 0x0A00) != 0xFFFF)
        return {0, 0, 1, 0, 0x20000};
    const uint16_t base = has(regs, 0xA200) ? 0xA200 : 0x8200;
    return {4u * valueOf(regs, base), valueOf(regs, uint16_t(base + 0x200)), 1, 0, 0x20000};
}

OrvikcamSimCamera::Geometry epidoteGeometry(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    if (valueOf(regs, 0x0A00) != 0xFFFF)
        return {0, 0, 1, 0, 0x80000};
    OrvikcamSimCamera::Geometry g {4u * valueOf(regs, 0xA200), valueOf(regs, 0xA400), valueOf(regs, 0x0200) == 1 ? 2u : 1u,
                                   68, 0x80000};
    // The trailer as these cameras lay it out: the frame number 20 bytes
    // before the end, the 64-bit tick 12 before (setTrailer's tick, in 1/100 us).
    g.wire = [](const std::vector<uint8_t> &frame, std::vector<size_t> &cuts) {
        std::vector<uint8_t> out = frame;
        const size_t n = out.size();
        if (n >= 68) {
            for (size_t i = 0; i < 4; ++i) {
                out[n - 20 + i] = out[n - 4 + i];
                out[n - 4 + i] = 0;
            }
        }
        cutBy(0, n, 0x80000, cuts);
        if (n % 0x80000 == 0)
            cuts.push_back(0);
        return out;
    };
    return g;
}

OrvikcamSimCamera::Geometry ccdPairGeometry(const OrvikcamSimCamera::RegisterView &view, bool cinnabar, bool v2)
{
    const bool interlaced = valueOf(view.ccd, 144, 0) == 6;
    const uint32_t rowBytes = cinnabar ? 2560 : 2048;
    const uint32_t rows = interlaced ? (cinnabar ? 1920 : 1536) : (cinnabar ? 960 : 240);
    uint32_t block;
    if (interlaced)
        block = cinnabar ? 0x50000 : 0x80000;
    else
        block = v2 ? (cinnabar ? 0x14000 : 0x10000) : (cinnabar ? 0x28000 : 0x20000);
    OrvikcamSimCamera::Geometry g {rowBytes, rows, 1, 0, block};
    const uint32_t rowsSent = cinnabar ? 1972 : 1618, skip = cinnabar ? 66560 : 83968;
    g.wire = [=](const std::vector<uint8_t> &frame, std::vector<size_t> &cuts) {
        std::vector<uint8_t> out;
        const auto rowsOf = [&](uint32_t first) {
            for (uint32_t r = first; r < rows; r += 2)
                out.insert(out.end(), frame.begin() + std::ptrdiff_t(r) * rowBytes,
                           frame.begin() + std::ptrdiff_t(r + 1) * rowBytes);
        };
        if (!interlaced) {
            out.assign(frame.begin(), frame.begin() + std::ptrdiff_t(rows) * rowBytes);
            if (!v2)
                out.push_back(0x5A);
            cutBy(0, out.size(), block, cuts);
            if (v2 && out.size() % block == 0)
                cuts.push_back(0);
        } else if (v2) {
            rowsOf(1);
            rowsOf(0);
            cutBy(0, out.size(), block, cuts);
            cuts.push_back(0);
        } else {
            for (uint32_t field = 0; field < 2; ++field) {
                const size_t start = out.size();
                out.insert(out.end(), skip, 0xEE);
                rowsOf(field);
                out.resize(start + size_t(rowsSent) * rowBytes / 2 + field, 0xDD);
                cutBy(start, out.size(), block, cuts);
            }
        }
        return out;
    };
    return g;
}

} // namespace Usb
