// Exposure, gain, scene and target controls of OrvikcamInstance.

#include "exposurecontrols.h"

#include "aecoreapi.h"
#include "commandsender.h"
#include "orvikcam_packet.h"
#include "orvikcamdevice.h"
#include "orvikcaminstance.h"
#include "saturate.h"

#include "winclock.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Orvikcamera {

namespace {

constexpr uint16_t kMinGain = 1;
constexpr uint16_t kMaxGain = 240;
constexpr float kMinTimeMs = 0.012f;
constexpr float kMaxTimeMs = 5000.0f;
// 2304 is 0x900. At or below it the low byte's record goes first.
constexpr uint32_t kVmaxSplit = 2304; // above: the middle byte's record first

int sendAsync(OrvikcamDevice &device, RecordGroup &group)
{
    return asynchSendData(&device, group.data(), group.size());
}

// Saturates instead of wrapping: -5 gives 0 and 70000 gives 65535, where a plain cast would give
// 4464.
uint16_t toU16(int value)
{
    return uint16_t(std::clamp(value, 0, 65535));
}

int setConfig(OrvikcamInstance &in, const AeConfig &config)
{
    // The core is shared, so the call is made under the instance's core mutex. Code that already
    // holds that mutex must not come through here.
    std::lock_guard<std::mutex> lock(in.coreMutex());
    return aeCore().setConfig(in.aeHandleSlot(), &config);
}

} // namespace

// Turns an exposure time in microseconds into a frame length and a shutter value. A larger shutter
// value means a shorter exposure, so time is extended first by lowering the shutter to 5 and, on
// USB 3, then by lengthening the frame. For any USB version other than 2 or 3 both outputs keep
// what the caller put in them.
void exposureToShutterVmax(double t, uint32_t usbVersion, uint32_t width, uint32_t &vmax, uint32_t &shutter)
{
    double v, s;
    const bool wide = width == 3840;
    if (usbVersion == 3) {
        const double knee = wide ? 28508.8 : 16666.6, line = wide ? 12.688 : 7.408;
        const double top = wide ? 28567.697 : 16664.297;
        // Past the knee the frame grows by one line per step: at 3840 wide, 50000 gives 2250 +
        // 21491.2 / 12.688, cut to 3943, with the shutter at 5. Below it, 10000 keeps 2250 and
        // gives a shutter of 18567.697 / 12.688, cut to 1463.
        v = t > knee ? std::trunc(2250 + (t - knee) / line) : 2250;
        s = t > knee ? 5 : std::trunc((top - t) / line);
    } else if (usbVersion == 2) {
        // The USB 2 frame length is fixed here for each width; setExptime works out the longer
        // frames itself.
        v = wide ? 7415 : 13500;
        const double knee = wide ? 281902.999 : 100000.0, line = wide ? 38.064 : 7.408;
        const double top = wide ? 281900.696 : 99997.697;
        s = t > knee ? 5 : std::trunc((top - t) / line);
    } else {
        return;
    }
    vmax = saturateTrunc<uint32_t>(v);
    const double limit = double(vmax) - 1;
    // Just below the knee the division can fall under 5: at 28508.8 on USB 3 and 3840 wide it
    // gives 4, which is raised here.
    s = std::max(s, 5.0);
    // The shutter has to stay below the frame length. The shortest time, 12, gives 2250 against a
    // frame of 2250 and is held to 2249.
    if (s >= limit)
        s = limit;
    shutter = saturateTrunc<uint32_t>(s);
}

int putExpoTime(OrvikcamInstance &in, OrvikcamHandle h, uint32_t shutter)
{
    if (!h)
        LOG(INFO) << "h is null";
    return in.withDevice(h, [&](OrvikcamDevice &device) {
        RecordGroup g;
        // Low byte, then high byte: 1463 is 0x5B7 and is sent as 0xB7 and 0x05. Bits above 15 are
        // dropped.
        g.add(sensorRecord(0x3058, shutter & 0xFF)).add(sensorRecord(0x3059, shutter >> 8 & 0xFF));
        return sendAsync(device, g);
    });
}

int putExpoVmax(OrvikcamInstance &in, OrvikcamHandle h, uint32_t vmax)
{
    return in.withDevice(h, [&](OrvikcamDevice &device) {
        const RegisterRecord low = sensorRecord(0x3030, vmax & 0xFF);
        const RegisterRecord middle = sensorRecord(0x3031, vmax >> 8 & 0xFF);
        const RegisterRecord high = sensorRecord(0x3032, vmax >> 16 & 0xFF);
        RecordGroup g;
        // The record order depends on the value: 3943 is 0xF67, above the split, so 0x0F goes out
        // before 0x67, while 2250 sends its low byte first. The top byte's record is last in both
        // cases.
        if (vmax > kVmaxSplit)
            g.add(middle).add(low);
        else
            g.add(low).add(middle);
        g.add(high);
        for (uint8_t b : middle)
            std::printf("buf_time_height=%x\n", b);
        std::fflush(stdout);
        return sendAsync(device, g);
    });
}

int putExpoAGain(OrvikcamInstance &in, OrvikcamHandle h, uint16_t gain)
{
    return in.withDevice(h, [&](OrvikcamDevice &device) {
        in.ae.currentGain = gain;
        if (in.ae.sdkLogOn)
            LOG(WARNING) << "GAIN=" << gain;
        // The clamp applies to the sent value only. A request of 300 sends 240, while getExpoAGain
        // answers the requested 300.
        const uint16_t sent = std::clamp(gain, kMinGain, kMaxGain);
        RecordGroup g;
        g.add(sensorRecord(0x30E8, sent));
        return sendAsync(device, g);
    });
}

int getExpoAGain(OrvikcamInstance &in, OrvikcamHandle h, uint16_t *gain)
{
    return in.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (!gain)
            return ORVIK_BAD_ARGUMENT;
        *gain = in.ae.currentGain;
        return ORVIK_OK;
    });
}

int getExpoAGainRange(OrvikcamInstance &in, OrvikcamHandle h, uint16_t *min, uint16_t *max)
{
    return in.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (!min || !max)
            return ORVIK_BAD_ARGUMENT;
        *min = kMinGain;
        *max = kMaxGain;
        return ORVIK_OK;
    });
}

int getExpoTime(OrvikcamInstance &in, OrvikcamHandle h, float *ms)
{
    return in.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (!ms)
            return ORVIK_BAD_ARGUMENT;
        *ms = in.ae.lastExposureTime;
        return ORVIK_OK;
    });
}

int getExpTimeRange(OrvikcamInstance &in, OrvikcamHandle h, float *min, float *max)
{
    return in.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (!min || !max)
            return ORVIK_BAD_ARGUMENT;
        // Reading the range also writes it: these two fields are the limits setExptime clamps to,
        // so any narrower limits held there are replaced.
        in.ae.minExposureTime = kMinTimeMs;
        in.ae.maxExposureTime = kMaxTimeMs;
        *min = kMinTimeMs;
        *max = kMaxTimeMs;
        return ORVIK_OK;
    });
}

int putAutoExpoEnable(OrvikcamInstance &in, OrvikcamHandle h, uint32_t on)
{
    return in.withDevice(h, [&](OrvikcamDevice &) {
        in.ae.autoExposureOn = on;
        return int(ORVIK_OK);
    });
}

int getAutoExpoEnable(OrvikcamInstance &in, OrvikcamHandle h, uint32_t *on)
{
    return in.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (!on)
            return ORVIK_BAD_ARGUMENT;
        *on = in.ae.autoExposureOn;
        return ORVIK_OK;
    });
}

int putMaxAutoExpoTimeAGain(OrvikcamInstance &in, OrvikcamHandle h)
{
    return in.withDevice(h, [&](OrvikcamDevice &) {
        return in.settingsState() != 0 ? int(ORVIK_OK) : int(ORVIK_BAD_ARGUMENT);
    });
}

int getMaxAutoExpoTimeAGain(OrvikcamInstance &in, OrvikcamHandle h, uint16_t *time, uint16_t *gain)
{
    return in.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (in.settingsState() == 0 || !time || !gain)
            return ORVIK_BAD_ARGUMENT;
        int maxTime = IniFile::toInt(in.settings().get("setting", "maxTime"));
        // On USB 2 the configured maximum is capped, so a maxTime of 500 is answered as 300.
        if (in.usbVersion == 2)
            maxTime = std::min(maxTime, 300);
        *time = toU16(maxTime);
        *gain = toU16(IniFile::toInt(in.settings().get("setting", "maxGain")));
        return ORVIK_OK;
    });
}

int putMinAutoExpoTimeAGain(OrvikcamInstance &in, OrvikcamHandle h)
{
    return in.withDevice(h, [&](OrvikcamDevice &device) -> int {
        if (in.settingsState() == 0)
            return ORVIK_BAD_ARGUMENT;
        // Unlike the maximum setter, which only tests its conditions, this one sends a fixed
        // record and answers with the result of that send.
        const RegisterRecord r = fpgaRecord(0x0, 0);
        return synchSendData(&device, r.data(), int(r.size()));
    });
}

int getMinAutoExpoTimeAGain(OrvikcamInstance &in, OrvikcamHandle h, uint32_t *time, uint16_t *gain)
{
    return in.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (in.settingsState() == 0 || !time || !gain)
            return ORVIK_BAD_ARGUMENT;
        *time = uint32_t(std::max(0, IniFile::toInt(in.settings().get("setting", "minTime"))));
        *gain = toU16(IniFile::toInt(in.settings().get("setting", "minGain")));
        return ORVIK_OK;
    });
}

int setExptime(OrvikcamInstance &in, OrvikcamHandle h, float ms)
{
    // Must come before the clamps: NaN compares false with both limits, so it would pass through
    // them into the line arithmetic.
    if (!std::isfinite(ms))
        return ORVIK_BAD_ARGUMENT;
    float t = std::clamp(ms, kMinTimeMs, kMaxTimeMs);
    // Stored after the fixed limits but before the instance's own, so getExpoTime reports this
    // value even when the next line shortens it. The next clamp needs the minimum not to exceed
    // the maximum.
    in.ae.lastExposureTime = t;
    t = std::clamp(t, float(in.ae.minExposureTime), float(in.ae.maxExposureTime));
    // Each call blocks its thread for about 20 ms before any record is sent.
    Win::Clock::sleepMs(20);
    const double us = double(t) * 1000.0;
    // Starting values for a USB version the conversion does not handle: the frame length stays as
    // it was and the shutter is 5.
    uint32_t vmax = in.ae.currentVmax, shutter = 5;
    const uint32_t usb = in.usbVersion, width = in.currentWidth;
    exposureToShutterVmax(us, usb, width, vmax, shutter);
    in.ae.currentVmax = vmax;
    LOG(WARNING) << "EXPTIME=" << us;
    LOG(WARNING) << "vMax=" << vmax;
    LOG(WARNING) << "value=" << shutter;
    int result = putExpoTime(in, h, shutter);
    if (result != ORVIK_OK)
        LOG(WARNING) << "Orvikcam_Set_Exptime handle ExpoTime  fail";
    if (usb != 3) {
        // The conversion keeps the USB 2 frame fixed, so long exposures get their length here:
        // 500000 at 3840 wide gives 13135 lines, while 100000 would give 2627 and is raised to
        // 7415.
        const double lines = width == 3840 ? std::max(std::trunc(us / 38.064), 7415.0)
                                           : std::max(std::trunc(us / 7.408), 13500.0);
        result = putExpoVmax(in, h, saturateTrunc<uint32_t>(lines));
        if (result != ORVIK_OK)
            LOG(WARNING) << "Orvikcam_Set_Exptime handle USB2.0 ExpoVmax  fail";
    } else {
        result = putExpoVmax(in, h, vmax);
        if (result != ORVIK_OK)
            LOG(WARNING) << "Orvikcam_Set_Exptime handle ExpoVmax  fail";
    }
    return result;
}

int setSceneMode(OrvikcamInstance &in, uint32_t mode, uint32_t target)
{
    AeConfig config{};
    config.iType = 1;
    const bool given = mode == 0 || mode == 1;
    // Modes 0 and 1 take the given target, held to INT32_MAX so the signed field can't turn
    // negative. Any other mode ignores it and reuses the last accepted target.
    const int32_t luma = given ? int32_t(std::min<uint32_t>(target, INT32_MAX)) : int32_t(in.ae.lastTarget);
    config.iTargetLuma = luma;
    in.ae.microscopeMode = mode;
    const int answer = setConfig(in, config);
    if (in.settingsState() == 0 || answer != 0)
        return ORVIK_BAD_ARGUMENT;
    // Reached only after the core accepted the value, so a refused target is never reused by a
    // later call.
    in.ae.lastTarget = luma;
    return ORVIK_OK;
}

int getSceneMode(OrvikcamInstance &in, uint32_t *mode, uint32_t *target)
{
    if (in.settingsState() == 0 || !mode || !target)
        return ORVIK_BAD_ARGUMENT;
    *mode = uint32_t(IniFile::toInt(in.settings().get("AETarget", "MicroscopeMode")));
    *target = uint32_t(IniFile::toInt(in.settings().get("AETarget", "Target")));
    return ORVIK_OK;
}

int setTargetPoint(OrvikcamInstance &in, OrvikcamHandle h, uint32_t target)
{
    // Tested ahead of withDevice so that a null handle is logged as well as refused.
    if (!h) {
        LOG(INFO) << "handle is null";
        return ORVIK_NULL_HANDLE;
    }
    return in.withDevice(h, [&](OrvikcamDevice &device) {
        const RegisterRecord r = fpgaRecord(0x38, target);
        LOG(WARNING) << "target=" << target;
        const int result = synchSendData(&device, r.data(), int(r.size()));
        for (uint8_t b : r)
            LOG(WARNING) << unsigned(b);
        LOG(WARNING) << "Orvikcam_Set_TargetPoint Ret=" << result;
        return result;
    });
}

int logEnable(OrvikcamInstance &in, uint8_t on)
{
    if (in.settingsState() == 0)
        return ORVIK_BAD_ARGUMENT;
    // Switches the gain logging in putExpoAGain. The core gets the raw byte through its own
    // configuration entry, type 6, where setSceneMode uses type 1.
    in.ae.sdkLogOn = on != 0;
    AeConfig config{};
    config.iType = 6;
    config.iLogEnable = on;
    setConfig(in, config);
    return ORVIK_OK;
}

} // namespace Orvikcamera
