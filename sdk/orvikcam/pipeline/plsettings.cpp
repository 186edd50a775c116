// Device settings of PlBase: fan, cooler, heater, light source, black level,
// conversion gain, low noise, camera-side denoise and sharpening, skip, HDR,
// GigE time-out, overclock, rotation, the camera-side windows and the
// flat- and dark-field switches. Values out of range change nothing; a
// device not open keeps the value for the pipeline start to send.

#include "plbase.h"

#include "onproc_p.h"
#include "plcalibration.h"

#include "colourstage.h"
#include "debugger.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "winapi.h"
#include "winclock.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace orvikcam {

namespace {

// hasFlags needs both bits set, so a model with one of the two counts as having no cooler control.
constexpr std::uint64_t kCoolerFlags = MF_TEC | MF_TEC_ONOFF;

// Black-level maximum and device shift of a model, first matching flag.
struct BlackLevelRule {
    // One shared bit is enough to match, so the row holding two flags applies to a model with
    // either.
    std::uint64_t flags;
    std::uint16_t maximum;
    // Right shift from the model's range down to the device's range.
    int shift;
};
// Each maximum is 31 shifted left by the row's shift, such as 31 << 4 = 496, so a shifted value
// lands in 0 to 31. Rows are tried from the top and the first match wins, so their order decides
// for a model with several of these flags.
const BlackLevelRule kBlackLevelRules[] = {
    {MF_RAW10, 124, 2}, {MF_RAW12 | MF_COMPLEMENTARY12, 496, 4}, {MF_RAW14, 1984, 6}, {MF_RAW16, 7936, 8}};

} // namespace

// True when the model has all bits of f, and false without a model. Setters below rely on this:
// after a true result they dereference model with no further null check.
bool PlBase::hasFlags(std::uint64_t f) const { return model && (model->flags & f) == f; }

bool PlBase::deviceIsOpen() const { return device && device->IsOpen(); }

std::uint16_t PlBase::BlackLevelMax() const
{
    for (const auto &r : kBlackLevelRules)
        if (model && (model->flags & r.flags))
            return r.maximum;
    // Models that match no row use the unshifted range, 0 to 31.
    return 31;
}

// Converts a level in the model's range, up to BlackLevelMax, into the one the device takes. With
// the 12-bit row, 496 >> 4 gives 31 and 100 >> 4 gives 6; the low bits are dropped.
std::uint32_t PlBase::deviceBlackLevel(std::uint32_t v) const
{
    // Up to 8 bits of model depth, or with a wide pixel format, the level goes out unshifted.
    if (modelBitDepth() <= 8 || isWideFormat(pixelFormat))
        return v;
    for (const auto &r : kBlackLevelRules)
        if (model && (model->flags & r.flags))
            return v >> r.shift;
    return v;
}

HRESULT PlBase::SetFan(std::uint32_t level)
{
    if (!hasFlags(MF_FAN))
        return E_NOTIMPL;
    if (level > model->fanSpeedMax)
        return E_INVALIDARG;
    // Stored before the open check, so the level is kept even when the call ends with S_FALSE.
    fan = std::uint16_t(level);
    // Stopping the fan also turns the cooler off, so that it does not run without airflow. The
    // cooler is switched before the fan, and its result is dropped; the caller gets the result of
    // the fan write.
    if (level == 0 && hasFlags(kCoolerFlags)) {
        tec = 0;
        if (deviceIsOpen())
            exchangeTec(false);
    }
    if (!deviceIsOpen())
        return S_FALSE;
    return device->SetFan(level);
}

// Takes the tecBusy flag, polling every 10 ms, and gives up after 5 seconds. On true the caller
// owns the flag and must clear it; on false it must leave it alone, since another thread still
// holds it.
bool PlBase::acquireTecBusy()
{
    const std::int64_t start = Win::Clock::nowMs();
    // exchange returns the previous value, so the loop ends for the one thread that changed the
    // flag from false to true.
    while (tecBusy.exchange(true)) {
        if (Win::Clock::nowMs() - start >= 5000)
            return false;
        Win::Sleep(10);
    }
    return true;
}

// Waits its turn, writes the cooler switch and releases the flag. E_FAIL can mean that the wait
// ran out and the device was not called.
HRESULT PlBase::exchangeTec(bool on)
{
    // One cooler write at a time.
    if (!acquireTecBusy())
        return E_FAIL;
    const HRESULT hr = device->SetTec(on);
    tecBusy = false;
    return hr;
}

HRESULT PlBase::SetTec(std::uint32_t on)
{
    if (!hasFlags(kCoolerFlags))
        return E_NOTIMPL;
    tec = on ? 1 : 0;
    // The cooler needs airflow, so a stopped fan is first set to its top speed. This is the
    // counterpart of SetFan, which clears tec at level 0. A failure to set the fan does not stop
    // the cooler from being switched on.
    if (on && fan == 0 && hasFlags(MF_FAN))
        SetFan(model->fanSpeedMax);
    if (!deviceIsOpen())
        return S_FALSE;
    return exchangeTec(on != 0);
}

HRESULT PlBase::SetTecTarget(std::int32_t t)
{
    if (!hasFlags(kCoolerFlags))
        return E_NOTIMPL;
    // Both limits are accepted: -500 and 400 pass, -501 and 401 do not.
    if (t < -500 || t > 400)
        return E_INVALIDARG;
    tecTarget = t;
    if (!deviceIsOpen())
        return S_FALSE;
    return device->SetTecTarget(t);
}

HRESULT PlBase::SetHeat(std::uint32_t v)
{
    if (!hasFlags(MF_HEAT))
        return E_NOTIMPL;
    if (v > model->maxHeat)
        return E_INVALIDARG;
    heat = std::uint16_t(v);
    if (!deviceIsOpen())
        return S_FALSE;
    return device->SetHeat(v);
}

HRESULT PlBase::SetLightSource(std::uint32_t v)
{
    if (!hasFlags(MF_LIGHTSOURCE))
        return E_NOTIMPL;
    if (v > model->maxLightSource)
        return E_INVALIDARG;
    lightSource = std::uint16_t(v);
    if (!deviceIsOpen())
        return S_FALSE;
    return device->SetLightSource(v);
}

HRESULT PlBase::SetBlackLevel(std::uint32_t v)
{
    if (!hasFlags(MF_BLACKLEVEL))
        return E_NOTIMPL;
    if (v > BlackLevelMax())
        return E_INVALIDARG;
    blackLevel = std::uint16_t(v);
    // The test here is started, not whether the device is open. Until then the level stays in
    // blackLevel, in the model's range and unconverted, because the shift depends on the pixel
    // format.
    if (!started || !device)
        return S_FALSE;
    return device->SetBlackLevel(deviceBlackLevel(v));
}

HRESULT PlBase::GetBlackLevel(std::uint32_t *out) const
{
    if (!hasFlags(MF_BLACKLEVEL))
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    *out = deviceBlackLevel(blackLevel);
    return S_OK;
}

HRESULT PlBase::PL_SetCG(std::uint32_t v)
{
    if (!hasFlags(MF_CG))
        return E_NOTIMPL;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hhu", "PL_SetCG", std::uint8_t(v));
    // The processor's flags hold the gain choice, and GetCG reads it back from there. They are
    // updated even when the device is not started and the call returns S_FALSE.
    if (hasProcessor())
        onProc(*this, [v](auto &p) {
            // Bits 0 and 1 of v map to the two gain flags. Both are cleared first, so going from 1
            // to 2 leaves just the second set; higher bits of v do not reach the flags.
            std::uint32_t &f = p.settings.flags;
            f = (f & ~(kProcConversionGain0 | kProcConversionGain1)) | ((v & 1) ? kProcConversionGain0 : 0)
                | ((v & 2) ? kProcConversionGain1 : 0);
            return 0;
        });
    if (!started || !device)
        return S_FALSE;
    return device->SetCg(v);
}

// Reverses the mapping of PL_SetCG: the two flags become bits 0 and 1. Before a processor exists
// the model's default is reported, and 0 for a model without the feature.
std::uint32_t PlBase::GetCG() const
{
    if (!hasFlags(MF_CG))
        return 0;
    if (!hasProcessor())
        return model->defaultCg;
    const std::uint32_t f = onProc(*this, [](const auto &p) { return p.settings.flags; });
    return ((f & kProcConversionGain0) ? 1u : 0u) | ((f & kProcConversionGain1) ? 2u : 0u);
}

HRESULT PlBase::PL_SetLowNoise(bool on)
{
    if (!hasFlags(MF_LOW_NOISE))
        return E_NOTIMPL;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "PL_SetLowNoise", on ? 1 : 0);
    if (hasProcessor())
        onProc(*this, [on](auto &p) {
            // Changes this one bit and keeps the rest of the flags word, which also holds gain,
            // sharpening and rotation.
            p.settings.flags = on ? (p.settings.flags | kProcLowNoise) : (p.settings.flags & ~kProcLowNoise);
            return 0;
        });
    if (!started || !device)
        return S_FALSE;
    return device->SetLowNoise(on);
}

bool PlBase::GetLowNoise() const
{
    // With no processor there is no flag to read, so the model's default stands in; without a
    // model the answer is false.
    if (!hasProcessor())
        return model && model->defaultLowNoise;
    return onProc(*this, [](const auto &p) { return (p.settings.flags & kProcLowNoise) != 0; });
}

HRESULT PlBase::SetDenoise(std::uint32_t v)
{
    if (v > 100)
        return E_INVALIDARG;
    // An unchanged value returns early, with no store write and no device call.
    if (v == denoise)
        return S_FALSE;
    denoise = std::uint8_t(v);
    // Saved before the started check, so a value set while the camera is stopped is persisted too.
    if (store)
        store->PutU8("Denoise", denoise);
    if (!started || !device)
        return S_FALSE;
    return device->SetDenoise(std::int32_t(v));
}

// Unpacks strength from bits 0 to 15, radius from 16 to 23 and threshold from 24 to 31: 0x0A030064
// is strength 100, radius 3, threshold 10. A device with its own sharpening gets the values;
// otherwise the processor does the work.
HRESULT PlBase::PL_SetUSM(std::uint32_t packed)
{
    const std::uint32_t strength = packed & 0xFFFF;
    std::uint32_t radius = (packed >> 16) & 0xFF;
    const std::uint32_t threshold = packed >> 24;
    // Radius 0 stands for the default of 2. It is replaced before the comparison below, so 0 and 2
    // count as the same setting.
    if (radius == 0)
        radius = 2;
    if (strength > 500 || radius > 10)
        return E_INVALIDARG;
    if (device && device->HasSharpening()) {
        if (strength == usmStrength && radius == usmRadius && threshold == usmThreshold)
            return S_FALSE;
        usmStrength = std::uint16_t(strength);
        usmRadius = std::uint8_t(radius);
        usmThreshold = std::uint8_t(threshold);
        // Stays S_FALSE when the device is not started; the values are then kept and saved but not
        // sent.
        HRESULT hr = S_FALSE;
        if (started)
            hr = device->SetSharpening(std::int32_t(strength), std::int32_t(radius), std::int32_t(threshold));
        // The save does not depend on the device's result.
        if (store) {
            store->PutU16("UsmStrength", usmStrength);
            store->PutU8("UsmRadius", usmRadius);
            store->PutU8("UsmThreshold", usmThreshold);
        }
        return hr;
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%08x", "PL_SetUSM", packed);
    if (!hasProcessor())
        return E_UNEXPECTED;
    onProc(*this, [&](auto &p) {
        // Strength shares the flags word with other options, so its old bits are cleared before
        // the new ones go in. The strength is not masked here; the limit of 500 above is what
        // bounds it to 9 bits.
        p.settings.flags = (p.settings.flags & ~kProcSharpenMask) | (strength << kProcSharpenShift);
        p.sharpenRadius = std::uint8_t(radius);
        p.sharpenThreshold = std::uint16_t(threshold);
        return 0;
    });
    return S_OK;
}

HRESULT PlBase::SetSkip(std::uint32_t on)
{
    if (!hasFlags(MF_BIN_OR_SKIP))
        return E_NOTIMPL;
    // Any nonzero input becomes 1, so the comparison with the stored value treats 1 and 5 as
    // equal.
    on = on ? 1 : 0;
    if (on == skip)
        return S_FALSE;
    skip = on;
    // At resolution 0 the choice is kept but not sent. The device's result is ignored, so a
    // changed value returns S_OK.
    if (resolution != 0 && started && device)
        device->SetSkip(on != 0);
    return S_OK;
}

HRESULT PlBase::SetAutoExposurePercent(std::uint32_t percent)
{
    if (percent > 100)
        return E_INVALIDARG;
    // Devices that can set both exposure values do not take a percentage.
    if (device && device->CanSetExpoBoth())
        return E_NOTIMPL;
    if (!started || !device)
        return S_FALSE;
    return device->SetAutoExposurePercent(percent);
}

HRESULT PlBase::SetAntiShutterEffect(std::uint32_t v)
{
    if (v <= 100 && hasProcessor())
        onProc(*this, [v](auto &p) {
            p.settings.antiShutterEffect = std::uint8_t(v);
            return 0;
        });
    if (!started || !device)
        return S_FALSE;
    return device->SetAntiShutter(v);
}

HRESULT PlBase::PlbSetHdrKb(std::uint32_t k, std::uint32_t b)
{
    if (!device || !device->HasHdr())
        return E_NOTIMPL;
    // The limits keep k and b within 16 bits, so the casts below lose nothing.
    if (k < 1 || k > 25500 || b > 0xFFFF)
        return E_INVALIDARG;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu, %hu", "PlbSetHdrKb", std::uint16_t(k), std::uint16_t(b));
    hdrK = k;
    hdrB = b;
    if (store) {
        store->PutU16("HdrK", std::uint16_t(k));
        store->PutU16("HdrB", std::uint16_t(b));
    }
    return device->SetHdrKb(std::uint16_t(k), std::uint16_t(b));
}

HRESULT PlBase::PlbSetHdrThreshold(std::uint32_t t)
{
    if (!device || !device->HasHdr())
        return E_NOTIMPL;
    // The highest accepted threshold is 4094; 4095 is refused.
    if (t > 4094)
        return E_INVALIDARG;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu", "PlbSetHdrThreshold", std::uint16_t(t));
    if (store)
        store->PutU16("HdrThreshold", std::uint16_t(t));
    hdrThreshold = t;
    return device->SetHdrThreshold(std::uint16_t(t));
}

HRESULT PlBase::SetGigeTimeout(std::uint32_t v)
{
    if (!model || !(model->flags & MF_NETWORK))
        return E_NOTIMPL;
    if (v > 2)
        return E_INVALIDARG;
    gigeTimeout = v;
    // 0: follow the debugger (a paused process must not lose the camera).
    const std::uint32_t value = v == 0 ? (Win::IsDebuggerPresent() ? 1u : 0u) : (v == 1 ? 0u : 1u);
    if (!device)
        return S_FALSE;
    return device->SetHeartbeatTimeout(value);
}

HRESULT PlBase::SetOverclock(std::uint32_t v)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "SetOverclock", int(v));
    // Compared before the range check, which is harmless: overclock holds 8 bits, so a value above
    // 0xFF cannot equal it.
    if (v == overclock) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: sfalse, %u", "SetOverclock", v);
        return S_FALSE;
    }
    if (v > 0xFF)
        return E_INVALIDARG;
    overclock = std::uint8_t(v);
    const HRESULT hr = device ? device->SetOverclock(v) : S_FALSE;
    // S_FALSE also counts as success here, so the value is saved without a device too. A failure
    // from the device skips the save.
    if (hr >= 0 && store)
        store->PutU8("Overclock", overclock);
    return hr;
}

HRESULT PlBase::PL_SetRotate(std::uint32_t degrees)
{
    if (!hasProcessor())
        return E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "PL_SetRotate", int(degrees));
    // 0 and angles other than 90, 180 and 270 give no bits, which means no rotation.
    const std::uint32_t bits = degrees == 90 ? kProcRotate90 : degrees == 180 ? kProcRotate180
                               : degrees == 270                ? kProcRotate270
                                                               : 0;
    const bool changed = onProc(*this, [bits](auto &p) {
        constexpr std::uint32_t mask = kProcRotate90 | kProcRotate180 | kProcRotate270;
        // The old rotation bits go before the new one is added, so at most one is set. S_FALSE
        // tells the caller that the flags were already in this state.
        const std::uint32_t next = (p.settings.flags & ~mask) | bits;
        const bool differs = next != p.settings.flags;
        p.settings.flags = next;
        return differs;
    });
    return changed ? S_OK : S_FALSE;
}

// True for 90 and 270 degrees, where width and height change places; 180 keeps the frame's shape
// and gives false.
bool PlBase::IsRotatedQuarter() const
{
    if (!hasProcessor())
        return false;
    return onProc(*this, [](const auto &p) { return (p.settings.flags & (kProcRotate90 | kProcRotate270)) != 0; });
}

std::uint32_t PlBase::GetCurveMode() const
{
    if (!model || !model->hasCurve || !hasProcessor())
        return 0;
    const std::uint32_t f = onProc(*this, [](const auto &p) { return p.settings.flags; });
    // The first curve flag wins if both are set.
    return (f & kProcToneCurve1) ? 1 : (f & kProcToneCurve2) ? 2 : 0;
}

HRESULT PlBase::GetTemperature(std::int16_t *out)
{
    if (!out)
        return E_POINTER;
    // On this path *out is left as the caller had it.
    if (!deviceIsOpen())
        return S_FALSE;
    return device->GetTemperature(out);
}

// Windows ---------------------------------------------------------------

bool PlBase::validWindow(const RoiRect &r) const
{
    int w = 0, h = 0;
    resolutionSize(resolution, w, h);
    // Right and bottom are exclusive, so a window over the full frame passes with right == w.
    // Passing also implies w and h of at least 1, which setWindow relies on when it divides by
    // them.
    return r.left < r.right && r.top < r.bottom && r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h;
}

namespace {

// Index 0 is exposure, 1 white balance and 2 black balance. The same numbering is used by
// storedWindowOf, setWindow and sendWindow, so a change must cover them together.
template <typename Sample>
PixelRect &windowOf(PlProc<Sample> &p, int which)
{
    return which == 0 ? p.aeRegion : which == 1 ? p.awbRegion : p.abbRegion;
}

// The stored form of a window (1/10,000,000 of the processing size).
template <typename Sample>
std::int32_t *storedWindowOf(PlProc<Sample> &p, int which)
{
    // Four values in the order left, top, right, bottom, which differs from the order setWindow
    // computes the pixel edges in.
    return which == 0 ? p.settings.aeRect : which == 1 ? p.settings.awbRect : p.settings.abbRect;
}

} // namespace

// Scales a window from pixels of the current resolution to pixels of the processing size and keeps
// it in both forms. With w = 1600 and procWidth = 800, left 400 and right 800 become 200 and 400.
HRESULT PlBase::setWindow(int which, const RoiRect &r)
{
    if (!hasProcessor() || !validWindow(r))
        return E_INVALIDARG;
    int w = 0, h = 0;
    resolutionSize(resolution, w, h);
    onProc(*this, [&](auto &p) {
        // Pixel and stored forms change under one lock, so a reader holding settingsMutex does not
        // see edges of two different windows.
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        PixelRect &out = windowOf(p, which);
        // The product is formed in 64 bits to avoid overflow, and the division rounds down.
        out.left = int(std::int64_t(r.left) * p.procWidth / w);
        out.right = int(std::int64_t(r.right) * p.procWidth / w);
        out.top = int(std::int64_t(r.top) * p.procHeight / h);
        out.bottom = int(std::int64_t(r.bottom) * p.procHeight / h);
        std::int32_t *stored = storedWindowOf(p, which);
        // Derived from the already rounded pixels, not from r, so both forms describe the same
        // window.
        stored[0] = pixelsToStored(out.left, p.procWidth);
        stored[1] = pixelsToStored(out.top, p.procHeight);
        stored[2] = pixelsToStored(out.right, p.procWidth);
        stored[3] = pixelsToStored(out.bottom, p.procHeight);
        return 0;
    });
    return S_OK;
}

HRESULT PlBase::SetAeWindow(const RoiRect &r)
{
    // The window is kept first, because SendAeWindow reads it back from the processor. The caller
    // gets the result of keeping it; that of the send is dropped.
    const HRESULT hr = setWindow(0, r);
    if (hr >= 0 && hasFlags(MF_ISP))
        SendAeWindow();
    return hr;
}

HRESULT PlBase::SetAwbWindow(const RoiRect &r)
{
    const HRESULT hr = setWindow(1, r);
    if (hr >= 0 && hasFlags(MF_ISP))
        SendAwbWindow();
    return hr;
}

HRESULT PlBase::SetAbbWindow(const RoiRect &r)
{
    const HRESULT hr = setWindow(2, r);
    if (hr >= 0 && hasFlags(MF_ISP))
        SendAbbWindow();
    return hr;
}

HRESULT PlBase::SetAllWindows(const RoiRect &r)
{
    if (!hasProcessor())
        return E_UNEXPECTED;
    for (int which = 0; which < 3; ++which) {
        // The check depends on r and the resolution, not on the index, so a bad window is refused
        // in the first round, before a window has changed.
        const HRESULT hr = setWindow(which, r);
        if (hr < 0)
            return hr;
    }
    if (hasFlags(MF_ISP))
        SendAllWindows();
    return S_OK;
}

// Takes the window from the processor, scales it back to the resolution, and hands it to the
// camera relative to its readout area. S_FALSE means that the window was not sent.
HRESULT PlBase::sendWindow(int which)
{
    if (!hasProcessor() || !device)
        return E_UNEXPECTED;
    int w = 0, h = 0;
    resolutionSize(resolution, w, h);
    RoiRect win{};
    onProc(*this, [&](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        const PixelRect &in = windowOf(p, which);
        // Keeps the divisions below valid while the processing size is still 0.
        const int pw = std::max(p.procWidth, 1), ph = std::max(p.procHeight, 1);
        // Reverses setWindow's scaling, but both round down, so an edge can move: with w = 1000
        // and procWidth = 300, left 5 is kept as 1 and comes back as 3.
        win = RoiRect{int(std::int64_t(in.left) * w / pw), int(std::int64_t(in.top) * h / ph),
                      int(std::int64_t(in.right) * w / pw), int(std::int64_t(in.bottom) * h / ph)};
        return 0;
    });
    RoiRect readout = device->m_roi;
    // An empty readout rectangle is taken as the full frame.
    if (readout.right <= readout.left || readout.bottom <= readout.top)
        readout = RoiRect{0, 0, w, h};
    // The window is mirrored top to bottom for an upside-down readout, and the edges swap so top
    // stays above bottom. With h = 1000, rows 100 to 300 become 700 to 900.
    if (upsideDown)
        win = RoiRect{win.left, h - win.bottom, win.right, h - win.top};
    const bool inside = win.left >= readout.left && win.right <= readout.right && win.top >= readout.top
                        && win.bottom <= readout.bottom;
    // A window partly outside the readout is skipped, not clipped.
    if (!inside || !ispModel)
        return S_FALSE;
    // The camera counts from the corner of the readout: left 500 with a readout starting at 200 is
    // sent as x = 300.
    const int x = win.left - readout.left, y = win.top - readout.top;
    const int cw = win.right - win.left, ch = win.bottom - win.top;
    if (which == 0)
        return device->IspSetAERect(x, y, cw, ch);
    if (which == 1)
        return device->IspSetAWBRect(x, y, cw, ch);
    if (!device->IspAdvanced())
        return S_FALSE;
    return device->IspSetABBRect(x, y, cw, ch);
}

HRESULT PlBase::SendAeWindow() { return sendWindow(0); }
HRESULT PlBase::SendAwbWindow() { return sendWindow(1); }
HRESULT PlBase::SendAbbWindow() { return sendWindow(2); }

HRESULT PlBase::SendAllWindows()
{
    if (!hasFlags(MF_ISP))
        return S_FALSE;
    HRESULT hr = SendAeWindow();
    // Mono cameras have no colour to balance, so they get just the exposure window. Its result is
    // the one returned; those of the other two are dropped.
    if (!isMono()) {
        SendAwbWindow();
        SendAbbWindow();
    }
    return hr;
}

// Flat and dark field ---------------------------------------------------
// The processor keeps the calibration state its frame steps use; these
// forward to it. The frames to average are also kept here, so a count set
// before the processor exists applies to its first capture.

HRESULT PlBase::FfcOnce()
{
    if (!hasProcessor())
        return E_UNEXPECTED;
    ffcFrameCount = 0;
    return onProc(*this, [this](auto &p) {
        // 0 means that no count was set here, and the processor keeps its own. The lock covers the
        // assignment and is released before PL_FfcOnce runs.
        if (ffcAverageFrames) {
            std::lock_guard<std::mutex> lock(p.flatFieldMutex);
            p.flatFrames = ffcAverageFrames;
        }
        return PL_FfcOnce(&p);
    });
}

HRESULT PlBase::DfcOnce()
{
    if (!hasProcessor())
        return E_UNEXPECTED;
    dfcFrameCount = 0;
    return onProc(*this, [this](auto &p) {
        // Same hand-over as in FfcOnce, with the dark field's own count and mutex.
        if (dfcAverageFrames) {
            std::lock_guard<std::mutex> lock(p.darkFieldMutex);
            p.calibrationFrames = dfcAverageFrames;
        }
        return PL_DfcOnce(&p);
    });
}

HRESULT PlBase::setFieldStatus(bool flat, std::uint32_t v)
{
    // 0xFF0000NN with NN from 1 to 255 sets the number of frames to average: 0xFF00000A means 10.
    // The reset code 0xFFFFFFFF does not fit this pattern.
    const bool average = (v & 0xFFFFFF00u) == 0xFF000000u && (v & 0xFF) != 0 && v != 0xFFFFFFFFu;
    if (average)
        (flat ? ffcAverageFrames : dfcAverageFrames) = v & 0xFF;
    // The processor gets the whole code, the averaging form included, so its own count is updated
    // as well.
    if (hasProcessor())
        return onProc(*this, [&](auto &p) {
            return flat ? orvikcam::PL_SetFfcStatus(&p, v) : orvikcam::PL_SetDfcStatus(&p, v);
        });
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%08x", flat ? "PL_SetFfcStatus" : "PL_SetDfcStatus", v);
    // Without a processor a frame count still succeeds, because it was kept above for the first
    // capture. The codes 0, 1 and 0xFFFFFFFF are valid but need a processor, hence E_UNEXPECTED;
    // other values are invalid arguments.
    if (average)
        return S_OK;
    return v == 0 || v == 1 || v == 0xFFFFFFFFu ? E_UNEXPECTED : E_INVALIDARG;
}

HRESULT PlBase::PL_SetFfcStatus(std::uint32_t v) { return setFieldStatus(true, v); }
HRESULT PlBase::PL_SetDfcStatus(std::uint32_t v) { return setFieldStatus(false, v); }

std::uint32_t PlBase::GetFfcStatus() const
{
    if (!hasProcessor())
        return 0;
    // The cast gives the lambda a mutable processor, since PL_GetFfcStatus is passed a pointer to
    // p from this const method.
    return onProc(*const_cast<PlBase *>(this), [](auto &p) { return PL_GetFfcStatus(&p); });
}

std::uint32_t PlBase::GetDfcStatus() const
{
    if (!hasProcessor())
        return 0;
    return onProc(*const_cast<PlBase *>(this), [](auto &p) { return PL_GetDfcStatus(&p); });
}

// Works out the frame size that calibration files are written and read with: the device's readout
// rectangle if it is not empty, else the readout size of the resolution, then reduced by binning.
bool PlBase::fieldFileSize(int &width, int &height) const
{
    width = height = 0;
    if (device && device->m_roi.right > device->m_roi.left && device->m_roi.bottom > device->m_roi.top) {
        width = device->m_roi.right - device->m_roi.left;
        height = device->m_roi.bottom - device->m_roi.top;
    } else if (!readoutSize(resolution, width, height)) {
        return false;
    }
    // The low four bits hold the binning factor; the upper bits are ignored here.
    const int factor = device ? (device->m_binning & 0x0F) : 1;
    if (factor > 1) {
        // Binned sizes are rounded down to even numbers: 1000 / 3 = 333 becomes 332. Very small
        // sizes can reach 0, which the final check turns into false.
        width = (width / factor) & ~1;
        height = (height / factor) & ~1;
    }
    return width > 0 && height > 0;
}

// Common path of the four import and export calls. The path, the processor and the frame size are
// checked in that order, before a file function is called.
HRESULT PlBase::fieldFile(bool flat, bool write, const char16_t *path)
{
    if (!path || !*path)
        return E_POINTER;
    if (!hasProcessor())
        return E_UNEXPECTED;
    int w = 0, h = 0;
    if (!fieldFileSize(w, h))
        return E_UNEXPECTED;
    return onProc(*this, [&](auto &p) {
        if (flat)
            return write ? PL_FfcExport(&p, path, w, h) : PL_FfcImport(&p, path, w, h);
        return write ? PL_DfcExport(&p, path, w, h) : PL_DfcImport(&p, path, w, h);
    });
}

HRESULT PlBase::FfcExport(const char16_t *path) { return fieldFile(true, true, path); }
HRESULT PlBase::FfcImport(const char16_t *path) { return fieldFile(true, false, path); }
HRESULT PlBase::DfcExport(const char16_t *path) { return fieldFile(false, true, path); }
HRESULT PlBase::DfcImport(const char16_t *path) { return fieldFile(false, false, path); }

// Vignetting ------------------------------------------------------------

HRESULT PlBase::SetVignetEnable(bool on)
{
    if (!hasProcessor())
        return E_UNEXPECTED;
    onProc(*this, [on](auto &p) {
        p.settings.vignetEnable = on ? 1 : 0;
        return 0;
    });
    return S_OK;
}

} // namespace orvikcam
