// Exposure control of PlBase: caller, auto-exposure search and device kept
// consistent.

#include "plbase.h"

#include "onproc_p.h"

#include "autoexposure.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"

#include <algorithm>
#include <mutex>

namespace orvikcam {

namespace {

const char *yn(bool b) { return b ? "true" : "false"; }

// PlbSetExpoTime and writeGain send nothing to a model with none of these flag bits set, and
// report S_OK.
constexpr std::uint64_t kExposureWriteMask = 0x7;
constexpr std::uint64_t kSeparateModeTimesMask = 0x180000;

// A device write, then the same for the sequencer's entry 0 when there is one.
template <typename Main, typename Entry0>
HRESULT sendWithSequencer(ICam *device, Main main, Entry0 entry0)
{
    const HRESULT hr = main();
    if (hr < 0)
        return hr;
    if (device->HasSequencer()) {
        const HRESULT e = entry0();
        if (e < 0)
            return e;
    }
    return S_OK;
}

bool writesExposure(const ModelRecord *m) { return m && (m->flags & kExposureWriteMask); }
bool bandwidthModel(const ModelRecord *m) { return m && (m->flags & MF_PRECISE_FRAMERATE); }
bool gigeModel(const ModelRecord *m) { return m && (m->flags & MF_NETWORK); }

} // namespace

// Without a device the answer is false, so the video mode time applies.
bool PlBase::inTriggerMode() const { return device && device->m_triggerMode != 0; }

// Without a model record the limit is the 16-bit range, so the narrowing cast cannot lose bits.
std::uint16_t PlBase::clampGain(std::uint32_t g) const
{
    if (!model)
        return std::uint16_t(std::min<std::uint32_t>(g, 0xFFFF));
    if (g < model->gainMin)
        return model->gainMin;
    return std::uint16_t(std::min<std::uint32_t>(g, model->gainMax));
}

std::uint32_t PlBase::clampTime(std::uint32_t t) const { return t < exposureMin ? exposureMin : std::min(t, exposureMax); }

std::uint32_t PlBase::antiFlickerTime(std::uint32_t t) const
{
    if (proc8)
        return AntiFlickerRoundExpoTime(proc8, t);
    return AntiFlickerRoundExpoTime(proc16, t);
}

// The time to write: the processor's setting, rounded against flicker, then clamped. The clamp
// comes last, so the exposure range wins over the rounding. The lock covers just the read, and
// callers must not hold settingsMutex, which a thread cannot lock twice.
std::uint32_t PlBase::requestedTime()
{
    const std::uint32_t requested = onProc(*this, [](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        return p.settings.exposureTime;
    });
    return clampTime(antiFlickerTime(requested));
}

// Turns any success, S_FALSE included, into S_OK after running the hook; a failure skips the hook.
HRESULT PlBase::afterWrite(HRESULT hr)
{
    if (hr < 0)
        return hr;
    if (exposureHook)
        exposureHook();
    return S_OK;
}

// Sends the requested time if it differs from appliedExposure, or regardless when forced.
// appliedExposure is recorded even if PlbSetExpoTime sends nothing because streaming has not
// started, so force is what gets an unchanged time to the device later.
HRESULT PlBase::ExpoProcTime(bool force)
{
    if (!hasProcessor())
        return E_UNEXPECTED;
    const std::uint32_t t = requestedTime();
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u, force = %s", "ExpoProcTime", t, yn(force));
    if (!force && t == appliedExposure)
        return S_OK;
    appliedExposure = t;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: real = %u", "ExpoProcTime", t);
    return afterWrite(PlbSetExpoTime(t));
}

HRESULT PlBase::PlbSetExpoTime(std::uint32_t t)
{
    if (!writesExposure(model))
        return S_OK;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "PlbSetExpoTime", t);
    // On these models the time is not sent until SetPrecise has chosen a value; S_FALSE tells that
    // the write was held back.
    if (bandwidthModel(model) && precise == 0) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: sfalse, precise is zero", "PlbSetExpoTime");
        return S_FALSE;
    }
    if (!started || !device)
        return S_OK;
    return sendWithSequencer(device, [&] { return device->SetExpoTime(t, 0); },
                             [&] { return device->SetSequencerExpoTime(0, t); });
}

HRESULT PlBase::writeGain(std::uint16_t g)
{
    if (!writesExposure(model))
        return S_OK;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu", "PlbSetExpoGain", g);
    if (!started || !device)
        return S_OK;
    return sendWithSequencer(device, [&] { return device->SetExpoGain(g); },
                             [&] { return device->SetSequencerExpoGain(0, g); });
}

// The gain is clamped before the comparison, so two requests beyond the maximum count as the same
// gain and the second is not sent.
HRESULT PlBase::ExpoProcGain(std::uint16_t gain, bool force)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu, force = %s", "ExpoProcGain", gain, yn(force));
    gain = clampGain(gain);
    if (!force && gain == appliedGain)
        return S_OK;
    appliedGain = gain;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu", "ExpoProcGain", gain);
    return afterWrite(writeGain(gain));
}

// Writes time and gain together where the device can, else each one that changed, time first.
// Returns S_FALSE without touching the device or the hook when neither differs.
HRESULT PlBase::ExpoProcBoth(std::uint16_t gain)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu, force = %s", "ExpoProcBoth", gain, "false");
    if (!hasProcessor())
        return E_UNEXPECTED;
    const std::uint32_t t = requestedTime();
    gain = clampGain(gain);
    // Kept because the members are overwritten before the separate path below decides which of the
    // two changed.
    const std::uint32_t oldTime = appliedExposure;
    const std::uint16_t oldGain = appliedGain;
    if (t == oldTime && gain == oldGain)
        return S_FALSE;
    appliedGain = gain;
    appliedExposure = t;
    HRESULT hr = S_OK;
    if (device && device->CanSetExpoBoth()) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: both = %u, %hu", "ExpoProcBoth", t, gain);
        if (started) {
            if ((hr = device->SetExpoTimeGain(t, gain)) < 0)
                return hr;
            // The sequencer has no combined write here, so entry 0 gets time and gain in two
            // calls.
            if (device->HasSequencer()) {
                if ((hr = device->SetSequencerExpoTime(0, t)) < 0)
                    return hr;
                if ((hr = device->SetSequencerExpoGain(0, gain)) < 0)
                    return hr;
            }
        }
    } else {
        if (t != oldTime) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: time, real = %u", "ExpoProcBoth", t);
            if ((hr = PlbSetExpoTime(t)) < 0)
                return hr;
        }
        if (gain != oldGain) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: gain = %hu", "ExpoProcBoth", gain);
            if ((hr = writeGain(gain)) < 0)
                return hr;
        }
    }
    return afterWrite(S_OK);
}

// A time set by the caller. Values outside the range are refused, not clamped.
HRESULT PlBase::PL_SetExpoTime(std::uint32_t t)
{
    if (t < exposureMin || t > exposureMax)
        return E_INVALIDARG;
    if (!hasProcessor())
        return E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "PL_SetExpoTime", t);
    onProc(*this, [t](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        // Ends a running search, and lastTime is set equal to the new setting so that handOff does
        // not take the caller's change for a result of the search.
        p.aeStatus = 0;
        const std::uint32_t v = t < p.exposureMin ? p.exposureMin : std::min(t, p.exposureMax);
        p.settings.exposureTime = v;
        p.lastTime = v;
        return 0;
    });
    (inTriggerMode() ? triggerModeTime : videoModeTime) = t;
    // Called after the processor's lock is released, because requestedTime locks it again. S_FALSE
    // is passed on as it is; only failures are told apart here.
    const HRESULT hr = ExpoProcTime(false);
    return hr < 0 ? hr : S_OK;
}

HRESULT PlBase::PL_SetExpoGain(std::uint16_t g)
{
    if (model && (g < model->gainMin || g > model->gainMax))
        return E_INVALIDARG;
    if (!hasProcessor())
        return E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu", "PL_SetExpoGain", g);
    const std::uint16_t v = clampGain(g);
    // Same order as for the time: setting and lastGain change together under the lock, and the
    // device is written after it is released.
    onProc(*this, [v](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        p.aeStatus = 0;
        p.settings.gain = v;
        p.lastGain = v;
        return 0;
    });
    return ExpoProcGain(g, false);
}

// Sends the current settings again even if they match the applied values. The time goes first, and
// its failure leaves the gain unsent.
HRESULT PlBase::ReapplyExposure()
{
    const HRESULT hr = ExpoProcTime(true);
    if (hr < 0)
        return hr;
    const std::uint16_t g = onProc(*this, [](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        return p.settings.gain;
    });
    return ExpoProcGain(g, true);
}

HRESULT PlBase::PL_SetAutoExpoEnable(std::uint32_t mode)
{
    if (!hasProcessor())
        return E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "PL_SetAutoExpoEnable", int(mode));
    // Enabling sets the frame counter to one below the model's period, 3 for a period of 4, the
    // same value handOff sets when a search ends. Disabling leaves status and counter alone.
    const std::int32_t restart = std::int32_t(model ? model->aePeriod : 0) - 1;
    onProc(*this, [mode, restart](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        if (mode) {
            p.aeStatus = 0;
            p.aeFrameCounter = restart;
        }
        p.settings.aeMode = mode;
        return 0;
    });
    return ExpoProcTime(false);
}

// Zero picks the defaults, 350000 and 500. The limits are kept and stored as requested, while the
// processor gets them cut to its own range, so a stored gain of 5000 with gainMax 1000 reaches it
// as 1000. Without a processor they are still kept and stored, though the result is E_UNEXPECTED.
HRESULT PlBase::SetMaxAutoExpoTimeGain(std::uint32_t t, std::uint32_t g)
{
    if (t > 5000000 || g > 5000)
        return E_INVALIDARG;
    if (t == 0)
        t = 350000;
    if (g == 0)
        g = 500;
    if (t < aeMinTime || g < aeMinGain) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: min = %u, %hu, set = %u, %hu", "SetMaxAutoExpoTimeGain",
                        aeMinTime, aeMinGain, t, std::uint16_t(g));
        return E_INVALIDARG;
    }
    aeMaxTime = t;
    aeMaxGain = std::uint16_t(g);
    if (store) {
        store->PutU32("AeMaxTime", aeMaxTime);
        store->PutU16("AeMaxGain", aeMaxGain);
    }
    if (!hasProcessor())
        return E_UNEXPECTED;
    const std::uint16_t gMin = model ? model->gainMin : 0;
    const std::uint16_t gMax = model ? model->gainMax : 0xFFFF;
    onProc(*this, [&](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        const std::uint32_t time = std::min(t, p.exposureMax);
        // A limit below the processor's minimum is not taken over; the previous one stays.
        if (time >= p.exposureMin)
            p.aeMaxTime = time;
        const std::uint32_t gain = std::min<std::uint32_t>(g, gMax);
        if (gain >= gMin)
            p.aeMaxGain = std::uint16_t(gain);
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u, %hu", "PL_SetMaxAutoExpoTimeGain", p.aeMaxTime, p.aeMaxGain);
        return 0;
    });
    return S_OK;
}

// Both values are checked against the requested maxima, not those cut for the processor. That
// check also makes the cast of g to 16 bits lossless, since aeMaxGain is a 16-bit value.
HRESULT PlBase::SetMinAutoExpoTimeGain(std::uint32_t t, std::uint32_t g)
{
    if (t > aeMaxTime || g > aeMaxGain) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: max = %u, %hu, set = %u, %u", "SetMinAutoExpoTimeGain",
                        aeMaxTime, aeMaxGain, t, g);
        return E_INVALIDARG;
    }
    aeMinTime = t;
    aeMinGain = std::uint16_t(g);
    if (!hasProcessor())
        return E_UNEXPECTED;
    const std::uint16_t gMin = model ? model->gainMin : 0;
    const std::uint16_t gMax = model ? model->gainMax : 0xFFFF;
    onProc(*this, [&](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        // Zero leaves the processor's own lower limit as it was; the same holds for the gain.
        if (t) {
            const std::uint32_t time = std::max(t, p.exposureMin);
            if (time <= p.exposureMax)
                p.aeMinTime = time;
        }
        if (g) {
            const std::uint32_t gain = std::max<std::uint32_t>(g, gMin);
            if (gain <= gMax)
                p.aeMinGain = std::uint16_t(gain);
        }
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u, %hu", "PL_SetMinAutoExpoTimeGain", p.aeMinTime, p.aeMinGain);
        return 0;
    });
    return S_OK;
}

// The result is dropped: a remembered time outside the present range is refused by PL_SetExpoTime
// and the exposure stays as it is.
void PlBase::ApplyModeExposure()
{
    if (store && store->tree())
        PL_SetExpoTime(inTriggerMode() ? triggerModeTime : videoModeTime);
}

HRESULT PlBase::PL_SetLightFrquency(std::uint32_t mode)
{
    if (mode > 2)
        return E_INVALIDARG;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "PL_SetLightFrquency", mode);
    if (!hasProcessor())
        return S_OK;
    // Yields true when the setting changed and auto exposure is off. The time is then written at
    // once, outside the lock, because the anti-flicker rounding may now give another value.
    const bool runTime = onProc(*this, [mode](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        if (p.settings.lightFrequency == mode)
            return false;
        p.settings.lightFrequency = std::uint8_t(mode);
        return p.settings.aeMode == 0;
    });
    if (runTime)
        ExpoProcTime(false);
    return S_OK;
}

// Models with precise frame rate control turn the level into a share of the bandwidth; others pass
// it to the device once streaming has started. The exposure time is then forced out again in both
// cases.
HRESULT PlBase::SetFrameRate(std::uint32_t level, bool force, std::uint32_t extra)
{
    if (!force && level == frameRateLevel)
        return S_FALSE;
    frameRateLevel = std::uint16_t(level);
    if (bandwidthModel(model)) {
        const std::uint32_t maxLevel = model->speedMax;
        // Level 0 still gets a share: with speedMax 3, levels 0 to 3 give 25, 50, 75 and 100
        // percent. An unchanged share returns S_FALSE, which does not stop the steps below.
        const HRESULT hr = SetBandwidthLoose((level + 1) * 100 / (maxLevel + 1));
        if (hr < 0)
            return hr;
        // The range is read from the device after the bandwidth write, so limits that depend on
        // the bandwidth are current.
        SetPrecise(PreciseMaxEffective());
    } else if (started && device) {
        const HRESULT hr = device->SetFrameRate(level, extra);
        if (hr < 0)
            return hr;
    }
    return ExpoProcTime(true);
}

// Skips a share equal to the current one and stores the new one only after the device has accepted
// it. The clamp to 1..100 also keeps it within eight bits.
HRESULT PlBase::SetBandwidthLoose(std::uint32_t p)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "SetBandwidthLoose", p);
    if (p == bandwidth) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: sfalse, %u", "SetBandwidthLoose", p);
        return S_FALSE;
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u, precise = %s", "PlbSetBandwidth", p, "true");
    bandwidth = std::uint8_t(std::clamp<std::uint32_t>(p, 1, 100));
    if (!device)
        return E_UNEXPECTED;
    const HRESULT hr = device->SetBandwidth(bandwidth, true);
    if (hr >= 0 && store)
        store->PutU8("Bandwidth", bandwidth);
    return hr;
}

// Unlike SetBandwidthLoose, this sends an unchanged value too, stores nothing and ignores the
// device's result.
void PlBase::PlbSetBandwidth(std::uint32_t p, bool preciseFlag)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u, precise = %s", "PlbSetBandwidth", p, yn(preciseFlag));
    bandwidth = std::uint8_t(std::clamp<std::uint32_t>(p, 1, 100));
    if (device)
        device->SetBandwidth(bandwidth, preciseFlag);
}

// Reads both limits from the device and raises zeros to 1; without a device the range is 1..1. The
// limits are not put in order, so callers must cope with max below min.
void PlBase::preciseRange(std::uint32_t &min, std::uint32_t &max)
{
    max = device ? device->GetPreciseMax() : 0;
    min = device ? device->GetPreciseMin() : 1;
    if (max == 0)
        max = 1;
    if (min == 0)
        min = 1;
}

// Gives at least min + 1: a range of 1..1 yields 2, which SetPrecise then cuts back to 1.
std::uint32_t PlBase::PreciseMaxEffective()
{
    std::uint32_t min = 0, max = 0;
    preciseRange(min, max);
    return max > min ? max : min + 1;
}

// Computes a usable value without storing or sending it. Zero asks for 90 percent of the maximum:
// 50000 gives 45000. The 64-bit product avoids overflow for large maxima.
std::uint32_t PlBase::FixPrecise(std::uint32_t v)
{
    std::uint32_t min = 0, max = 0;
    preciseRange(min, max);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u, min = %u, max = %u", "FixPrecise", v, min, max);
    if (v == 0)
        v = std::uint32_t(std::uint64_t(max) * 90 / 100);
    // Written out because std::clamp is undefined when max lies below min; here v below min gives
    // min, otherwise the smaller of v and max.
    const std::uint32_t result = v < min ? min : std::min(v, max);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "FixPrecise", result);
    return result;
}

// Zero is ignored. The member must be set before ExpoProcTime runs, since PlbSetExpoTime holds the
// time back while precise is zero on bandwidth models.
void PlBase::SetPrecise(std::uint32_t v)
{
    if (v == 0)
        return;
    std::uint32_t min = 0, max = 0;
    preciseRange(min, max);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u, min = %u, max = %u", "SetPrecise", v, min, max);
    precise = v < min ? min : std::min(v, max);
    // Network models take the value through a call of their own and need no new exposure write.
    if (gigeModel(model)) {
        if (device)
            device->SetPrecise(precise);
        return;
    }
    ExpoProcTime(true); // the exposure write carries the new timing
    if (!device)
        return;
    // Entry k of the sequencer keeps its time in sequencerTimes[k - 1].
    for (std::size_t k = 1; k <= sequencerTimes.size(); ++k)
        device->SetSequencerExpoTime(std::uint32_t(k), sequencerTimes[k - 1]);
}

namespace {

// Runs the search on one frame and passes on a changed time or gain. Returns the search's event
// code, or 0 when there is no processor, no frame data or auto exposure is off.
template <typename Sample>
std::uint32_t handOff(PlBase &b, PlProc<Sample> *p, const FrameRecord &record, int width, int height,
                      const AeRect *roi)
{
    if (!p || !record.buffer)
        return 0;
    {
        std::lock_guard<std::mutex> lock(p->settingsMutex);
        if (p->settings.aeMode == 0)
            return 0;
    }
    const std::int32_t statusBefore = p->aeStatus;
    const std::uint32_t code =
        AutoExposure(p, static_cast<const Sample *>(record.buffer), width, height, roi, record.info, record.received);
    std::unique_lock<std::mutex> lock(p->settingsMutex);
    const std::uint32_t t = p->settings.exposureTime;
    const std::uint16_t g = p->settings.gain;
    // The last values are those already handed on, so equality means the search asked for nothing
    // new.
    if (t == p->lastTime && g == p->lastGain) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: do nothing, new = %u, %hu, old = %u, %hu", "PL_AutoExposure", t, g,
                        p->lastTime, p->lastGain);
        // The search ended with this frame, so the counter goes back to one below the period, as
        // after enabling.
        if (statusBefore != 0 && p->aeStatus == 0)
            p->aeFrameCounter = std::int32_t(b.model ? b.model->aePeriod : 0) - 1;
        return code;
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: do call, new = %u, %hu, old = %u, %hu", "PL_AutoExposure", t, g,
                    p->lastTime, p->lastGain);
    // The search keeps its position across the write: its reference points
    // bracket the target over the following frames.
    p->lastTime = t;
    p->lastGain = g;
    // Released before the exposure is forwarded, because PlBase reads the requested time under
    // this same mutex.
    lock.unlock();
    PlBase::fwdExposure(&b, g);
    return code;
}

} // namespace

// Prepares region, size and reported exposure of one frame, then picks the processor by sample
// width. In trigger mode it does nothing unless aeInTrigger is set.
void PlBase::AutoExposureStep(FrameRecord *record)
{
    if (!record || (!aeInTrigger && inTriggerMode()))
        return;
    int w = 0, h = 0;
    readoutSize(resolution, w, h);
    AeRect roi{};
    const AeRect *region = nullptr;
    if (record->readoutDiffers) {
        const RoiRect &o = record->readout;
        roi = AeRect{o.left, o.top, o.right, o.bottom};
        // The region is mirrored vertically for an upside-down image: with height 1000, rows
        // 100..300 become 700..900. Left and right stay.
        if (upsideDown) {
            int rw = 0, rh = 0;
            resolutionSize(resolution, rw, rh);
            roi.top = rh - o.bottom;
            roi.bottom = rh - o.top;
        }
        region = &roi;
        w = roi.right - roi.left;
        h = roi.bottom - roi.top;
    }
    // A device that reports no time and gain took the frame with the values last written.
    if (record->info.exposureTime == 0 && record->info.gain == 0) {
        record->info.exposureTime = appliedExposure;
        record->info.gain = appliedGain;
    }
    std::uint32_t code = 0;
    // 16-bit samples need a wide pixel format and a model of more than 8 bits; other frames go to
    // proc8, and are skipped if there is none.
    if (proc16 && isWideFormat(record->pixelFormat) && modelBitDepth() > 8)
        code = handOff(*this, proc16, *record, w, h, region);
    else if (proc8)
        code = handOff(*this, proc8, *record, w, h, region);
    if (code)
        fwdEvent(this, code);
}

} // namespace orvikcam
