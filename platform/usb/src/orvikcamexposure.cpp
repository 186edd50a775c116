// Exposure rules of the simulated orvikcam families: the time and gain each
// family's host writes, read back from the registers it writes them to.
// Line times are the families' nominal ones (speed level 0, full
// resolution), so a family's level follows its exposure and gain linearly;
// only a change of speed or resolution moves it by the ratio of line times.

#include "orvikcamgeometry.h"
#include "mapvalue.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Usb {

namespace {

using View = OrvikcamSimCamera::RegisterView;
using Exposure = OrvikcamSimCamera::Exposure;
using Rule = OrvikcamSimCamera::ExposureRule;

// A sensor register: behind the bridge when written there, else in the register file.
uint32_t sensorByte(const View &v, uint16_t a)
{
    const auto it = v.sensor.find(a);
    return (it != v.sensor.end() ? it->second : valueOf(v.regs, a)) & 0xFF;
}
// n sensor bytes from a, low byte first.
uint32_t sensorBytes(const View &v, uint16_t a, int n)
{
    uint32_t x = 0;
    for (int i = 0; i < n; ++i)
        x |= sensorByte(v, uint16_t(a + i)) << (8 * i);
    return x;
}
template <typename Map>
uint32_t regOr(const Map &regs, uint16_t a, uint32_t otherwise)
{
    const uint32_t x = uint32_t(valueOf(regs, a));
    return x ? x : otherwise;
}
double lines(double frameLength, double shutter) { return std::max(1.0, frameLength - shutter); }
double tenthDbPercent(double code) { return 100.0 * std::pow(10.0, code / 200.0); }

// The frame length of the grabber-window families (0x4000 high, 0x5000 low).
double grabberFrame(const View &v) { return double(valueOf(v.regs, 0x4000)) * 65536.0 + valueOf(v.regs, 0x5000); }

// 16-bit CMOS sensors: 0x3012 lines of 0x300C clocks.
Exposure eigg(const View &v)
{
    const double clock = valueOf(v.regs, 0x0306) ? valueOf(v.regs, 0x0306) * 1.25 : 50.0;
    const double us = (valueOf(v.regs, 0x3012) * double(regOr(v.regs, 0x300C, 3720)) + 1010) / clock;
    const uint32_t code = valueOf(v.regs, 0x3056, uint16_t(0x1000 + 105));
    const uint32_t base = code >> 8 == 0x10 ? (code < 0x1080 ? code - 0x1000 : (code - 0x1080) * 2)
                          : code >> 8 == 0x11 ? (code - 0x1180) * 4
                          : code >> 8 == 0x19 ? (code - 0x1980) * 8
                                              : (code - 0x2980) * 8;
    return {us, base * 100.0 / 105.0, 12};
}
Exposure canna(const View &v)
{
    const double us = (valueOf(v.regs, 0x3012) * double(regOr(v.regs, 0x300C, 4500)) + 1340) / 95.83;
    const uint32_t code = valueOf(v.regs, 0x3056, uint16_t(0x1000 + 105));
    return {us, (code & 0xFFF) * std::max(1u, code >> 12) * 100.0 / 105.0, 12};
}
// 8-bit CMOS sensors: register 0x09 lines, gain code 0x2B over 256.
Exposure cmos8(const View &v, double lineUs, double gainStep)
{
    const uint32_t c = valueOf(v.regs, 0x2B) > 256 ? valueOf(v.regs, 0x2B) - 256u : 0u;
    const double base = c == 0 ? gainStep : c <= 63 ? c : (c - 64) * 2.0;
    return {valueOf(v.regs, 0x09) * lineUs, base * 100.0 / gainStep, 12};
}
// The 2630 bridge models.
Exposure eiggV4(const View &v)
{
    const double l = double(valueOf(v.regs, 0x0202) << 8 | valueOf(v.regs, 0x0203)) * double(1u << std::min<uint16_t>(valueOf(v.regs, 0x3100), 16));
    const double len = double(valueOf(v.regs, 0x0342) << 8 | valueOf(v.regs, 0x0343));
    const double code = double((valueOf(v.regs, 0x0204) & 3) << 8 | (valueOf(v.regs, 0x0205) & 0xFF));
    return {l * (len > 0 ? len : 4200) / 420.0, 100.0 / std::max(1.0 / 1024, 1.0 - code / 1024.0), 12};
}
Exposure sandaV4(const View &v)
{
    const double us = valueOf(v.regs, 0x3012) * double(regOr(v.regs, 0x300C, 2500)) / 191.325;
    const uint32_t code = valueOf(v.regs, 0x305E, uint16_t(0x2000));
    const double x = code < 0x2010 ? 1.0 + (double(code) - 0x2000) / 16.666666 : (double(code) - 16) / 4096.0;
    return {us, 100.0 * std::max(x, 1.0), 12};
}
// Sony CMOS sensors: shutter line under the frame length.
Exposure galena(const View &v, bool v2)
{
    const double l = lines(grabberFrame(v), sensorBytes(v, 0x301E, 2) | (sensorByte(v, 0x3020) & 1) << 16);
    const double hmax = regOr(v.regs, 0x8000, v2 ? 1000 : 3480);
    return {l * hmax / (v2 ? 27.0 : 64.0), tenthDbPercent(sensorByte(v, 0x3014) | sensorByte(v, 0x3015) << 8), 12};
}
// Shutter 0x3034..0x3036, gain code 0x301F/0x3020 in tenths of dB over 3 dB of 1 / 0.0142.
Exposure shutter3034(const View &v, double clock, uint32_t defaultLine)
{
    const double l = lines(grabberFrame(v), sensorBytes(v, 0x3034, 2) | (sensorByte(v, 0x3036) & 1) << 16);
    const double code = sensorByte(v, 0x301F) | (sensorByte(v, 0x3020) & 1) << 8;
    const double percent = std::pow(10.0, (code / 10.0 + 3.0) / 20.0) / 0.0142;
    return {l * regOr(v.regs, 0x8000, defaultLine) / clock, std::max(percent, 100.0), 12};
}
Exposure windowModel(const View &v, double clock)
{
    const double l = lines(grabberFrame(v), sensorBytes(v, 0x028D, 2) | (sensorByte(v, 0x028F) & 0x0F) << 16);
    return {l * regOr(v.regs, 0x8000, 1000) / clock, tenthDbPercent(sensorByte(v, 0x0404) | (sensorByte(v, 0x0405) & 1) << 8),
            12};
}
// Shutter in bank registers 0x0B/0x0C, gain 2048 - 204800 / percent in 0x09/0x0A.
Exposure bankShutter(const View &v, double clock)
{
    const double l = lines(grabberFrame(v), sensorBytes(v, 0x000B, 2));
    const double code = std::min(2047u, sensorByte(v, 0x0009) | (sensorByte(v, 0x000A) & 7) << 8);
    return {l * regOr(v.regs, 0x8000, 1000) / clock, 204800.0 / (2048.0 - code), 12};
}
// The Sony-sensor models: shutter 0x0440.., frame length 0x02D4.. (older
// FPGAs: 0xAE00 / 0xAC00), line length 0x02D8.. at 74.25 MHz, gain 0x0714.
Exposure sonySensor(const View &v)
{
    const bool sensorFrame = v.sensor.count(0x02D4) != 0;
    const double frame = sensorFrame ? sensorBytes(v, 0x02D4, 3)
                                     : double(valueOf(v.regs, 0xAE00)) * 65536.0 + valueOf(v.regs, 0xAC00);
    const double hmax = v.sensor.count(0x02D8) ? sensorBytes(v, 0x02D8, 2) : 742.5;
    return {lines(frame, sensorBytes(v, 0x0440, 3)) * hmax / 74.25,
            tenthDbPercent(sensorByte(v, 0x0714) | (sensorByte(v, 0x0715) & 1) << 8), 12};
}
// The 6-megapixel Sony CCDs: 32-bit registers, frame length 0x4000, the
// shutter line in 0x75 above bit 14, line length 0x2000 at 50 MHz.
Exposure sonyCcd(const View &v)
{
    const double frame = valueOf(v.regs32, 0x4000), shutter = valueOf(v.regs32, 0x75) >> 14;
    const double code = valueOf(v.regs32, 0x105);
    const double percent = std::pow(10.0, (code * 0.0358 + 5.75) / 20.0) / 0.028;
    return {lines(frame, shutter) * regOr(v.regs32, 0x2000, 3184) / 50.0, std::max(percent, 100.0), 14};
}
// The CCD families: whole frames and lines of the last one. Old form:
// frames in CCD register 0x62, (N - lines) << 12 in 0x63, gain code in 1;
// new form: frames + 0x1000 in 0x63, the line value in 0x64, gain in 5;
// frame-length forms (FPGA registers 0 and 1): lines under that length.
struct Ccd
{
    double oldLines, newLines, lineUs, gainScale;
};
Exposure ccd(const View &v, const Ccd &c)
{
    // The start tables write every register, 0x64 included, as 0 first; a
    // new-form line value is never 0.
    const bool newForm = valueOf(v.ccd, 0x64) != 0;
    double frames = 0, l = 0;
    if (newForm) {
        const double value = valueOf(v.ccd, 0x64) >> 12;
        if (valueOf(v.fpga, 0) || valueOf(v.fpga, 1)) {
            l = double(valueOf(v.fpga, 0)) + double(valueOf(v.fpga, 1)) * 65536.0 - value;
        } else {
            frames = std::max(0.0, double(valueOf(v.ccd, 0x63)) - 0x1000);
            l = c.newLines - value;
        }
    } else if (v.ccd.count(0x63)) {
        frames = valueOf(v.ccd, 0x62);
        l = c.oldLines - double(valueOf(v.ccd, 0x63) >> 12);
    }
    const double n = newForm ? c.newLines : c.oldLines;
    // Speed row 0x30: 0 runs the fast pixel clock (half the line time).
    const double lineUs = valueOf(v.ccd, 0x30, 1u) == 0 ? c.lineUs / 2 : c.lineUs;
    const double code = newForm ? valueOf(v.ccd, 5) : valueOf(v.ccd, 1);
    const double percent = std::pow(10.0, (code / 28.5 + 6.0) / 20.0) * 10000.0 / c.gainScale;
    return {(frames * (n + 1) + std::max(l, 0.0)) * lineUs, std::max(percent, 100.0), 14};
}

bool among(uint16_t pid, std::initializer_list<uint16_t> ids) { return std::find(ids.begin(), ids.end(), pid) != ids.end(); }

} // namespace

OrvikcamSimCamera::Exposure islayExposure(const OrvikcamSimCamera::RegisterView &view)
{
    const OrvikcamSimCamera::RegisterFile &regs = view.regs;
    auto bytes3 = [&](uint16_t a) {
        return uint32_t(valueOf(regs, a) & 0xFF) | uint32_t(valueOf(regs, a + 1) & 0xFF) << 8
               | uint32_t(valueOf(regs, a + 2) & 0x01) << 16;
    };
    const double frameLength = bytes3(0x3018), shutter = bytes3(0x3020);
    const double lineLength = double((valueOf(regs, 0x301B) & 0xFF) | (valueOf(regs, 0x301C) & 0xFF) << 8);
    const double lines = std::max(1.0, frameLength - shutter - 1);
    const double us = lineLength > 0 ? lines * lineLength / 150.5 + 3.85 : 0;
    const double gain = 100.0 * std::pow(10.0, valueOf(regs, 0x3014) / 66.666666666666667);
    return {us, gain, 12};
}

OrvikcamSimCamera::ExposureRule orvikcamExposureRule(uint16_t pid)
{
    if (among(pid, {0x3723, 0x4723}))
        return islayExposure;
    if (among(pid, {0x3010, 0x4010}))
        return eigg;
    if (among(pid, {0x3014, 0x3B14, 0x4014, 0x4B14}))
        return canna;
    if (pid == 0x6201)
        return [](const View &v) { return cmos8(v, 11472 / 48.0, 15); };
    if (pid == 0x6310)
        return [](const View &v) { return cmos8(v, (2048 + 899 + 369) * 4 / 48.0, 15); };
    if (among(pid, {0x6510, 0x6512}))
        return [](const View &v) { return cmos8(v, (2 * 468 + 2592) / 12.0, 12); };
    if (among(pid, {0x139B, 0x139C}))
        return eiggV4;
    if (pid == 0x137B)
        return sandaV4;
    if (among(pid, {0x1107, 0x1381, 0x1345}))
        return [pid](const View &v) { return galena(v, pid != 0x1107); };
    if (among(pid, {0x1217, 0x1218, 0x134B, 0x134C}))
        return [](const View &v) { return shutter3034(v, 43.2, 1020); };
    if (among(pid, {0x111A, 0x111B}))
        return [](const View &v) { return shutter3034(v, 30.857, 1000); };
    if (among(pid, {0x1138, 0x1139}))
        return [](const View &v) { return windowModel(v, 49.078); };
    if (among(pid, {0x111C, 0x111D, 0x114C, 0x114D}))
        return [](const View &v) { return windowModel(v, 24.539); };
    if (among(pid, {0x1134, 0x1135}))
        return [](const View &v) { return bankShutter(v, 42); };
    if (among(pid, {0x1122, 0x1123}))
        return [](const View &v) { return bankShutter(v, 48); };
    if (among(pid, {0x1332, 0x1333, 0x138A, 0x138B, 0x1353, 0x1354, 0x1493, 0x1494}))
        return sonySensor;
    if (among(pid, {0x1012, 0x1026, 0x400A, 0x400B, 0x1089, 0x109D, 0x2106, 0x1088, 0x2107, 0x109C}))
        return sonyCcd;
    // CCD line counts (old and new form) and line times at the slow pixel clock.
    const struct {
        std::initializer_list<uint16_t> pids;
        Ccd c;
    } ccds[] = {
        {{0x8142, 0x814F, 0x8141, 0x814E, 0x814D, 0x9141}, {1067, 1053, 1790 / 14.3182, 495}},
        {{0x8146, 0x8148}, {1051, 1053, 1810 / 14.3182, 773}},
        {{0x8311, 0x8316}, {871, 817, 2288 / 14.3182, 495}},
        {{0x8500, 0x8506}, {1048, 1048, 2894 / 14.3182, 495}},
        {{0x9520}, {2059, 2059, 223.21241496836197, 1050}},
    };
    for (const auto &f : ccds)
        if (among(pid, f.pids)) {
            const Ccd c = f.c;
            return [c](const View &v) { return ccd(v, c); };
        }
    return {};
}

} // namespace Usb
