// Pipeline start and stop of PlBase: the stored device settings at the first
// open, the processor at every open, everything sent to the device when the
// stream starts, and stored again at stop.

#include "plbase.h"

#include "onproc_p.h"

#include "colourstage.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "plprocess.h"
#include "processstart.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace orvikcam {

namespace {

// Tested as "any bit set": either trigger kind is enough to keep separate video and trigger times.
constexpr std::uint64_t kSeparateModeTimesMask = MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL;
// First compares against the whole mask, so both bits must be set before the cooler's settings are
// restored.
constexpr std::uint64_t kCoolerFlags = MF_TEC | MF_TEC_ONOFF;

// A stored device binning: bit 7 (averaging) becomes 0x81, 1..8 stay, others 1.
std::uint8_t restoredBinning(std::uint32_t v)
{
    // Bit 7 is tested first, so the low bits no longer matter: 0x84 gives 0x81, while 4 stays 4
    // and 12 falls back to 1.
    if (v & 0x80)
        return 0x81;
    return (v >= 1 && v <= 8) ? std::uint8_t(v) : 1;
}

} // namespace

std::uint32_t PlBase::storedModeTime(const char *key, std::uint32_t fallback)
{
    if (!store)
        return fallback;
    // The upper bound is raised to at least exposureMin, since std::clamp is undefined when its
    // bounds are reversed.
    const std::uint32_t lo = exposureMin, hi = std::max(exposureMin, exposureMax);
    // In this branch the fallback itself is clamped first: with limits 100 to 1000, a fallback of
    // 5000 goes in as 1000. The other branch returns an unusable key's fallback unclamped.
    if (store->god())
        return store->GetU32Clamped(key, std::clamp(fallback, lo, hi), lo, hi);
    std::uint32_t v = fallback;
    store->TryGetU32InRange(key, v, lo, hi); // out of range: the default stays
    return v;
}

// Reads the stored device settings into the members, then creates the processor, then reads the
// precise frame rate, whose key depends on the processor's sample width. A missing key or store
// leaves the member's present value as the default. Nothing is sent to the hardware by the reads
// themselves; InitPipeLineStep2 sends most of these values later. Fails with E_UNEXPECTED if no
// processor came out of it.
HRESULT PlBase::First(std::uint8_t r)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "First", unsigned(r));
    if (!IsDefectMapOnDevice())
        PlbInitDefect();
    const std::uint64_t F = model ? model->flags : 0;
    // A store without a tree counts as no store for the device settings, so one test of st covers
    // both.
    Implcfg *st = store && store->tree() ? store : nullptr;
    if (st) {
        if (F & kSeparateModeTimesMask) {
            // Zero means no time has been chosen yet, so the defaults step in: exposureDefault for
            // video and 5 s, in microseconds, for trigger.
            videoModeTime = storedModeTime("VideoModeTime", videoModeTime ? videoModeTime : exposureDefault);
            triggerModeTime = storedModeTime("TriggerModeTime", triggerModeTime ? triggerModeTime : 5000000);
        }
        frameRateLevel = st->GetU16Clamped("FrameRate", frameRateLevel, 0, std::uint16_t(std::min(model->speedMax, 0xFFFFu)));
        if (F & MF_BIN_OR_SKIP)
            skip = st->GetU32Clamped("Skip", skip, 0, 1);
        if (device) {
            // Zero is outside the accepted range, so a missing or zero entry leaves the device's
            // binning as it was.
            std::uint32_t b = 0;
            if (st->TryGetU32InRange("Binning", b, 1, 255))
                device->m_binning = restoredBinning(b);
        }
        // F is zero without a model, so a set flag also proves that model can be read here. The
        // maximum is capped before the cast to 16 bits, where 0x10000 would turn into 0.
        if (F & MF_FAN)
            fan = st->GetU16Clamped("Fan", fan, 0, std::uint16_t(std::min(model->fanSpeedMax, 0xFFFFu)));
        if ((F & kCoolerFlags) == kCoolerFlags) {
            tec = st->GetU32Clamped("TEC", tec, 0, 1);
            tecTarget = st->GetIntClamped("TECTarget", tecTarget, -500, 400);
        }
        if (F & MF_HEAT)
            heat = st->GetHeat(heat, std::uint16_t(std::min(model->maxHeat, 0xFFFFu)));
        if (F & MF_LIGHTSOURCE)
            lightSource = st->GetU16Clamped("LightSource", lightSource, 0, model->maxLightSource);
        if (F & MF_BLACKLEVEL)
            blackLevel = st->GetU16Clamped("BlackLevel", blackLevel, 0, BlackLevelMax());
        if (F & MF_HIGH_FULLWELL)
            highFullwell = st->GetU8Clamped("HighFullwell", highFullwell, 0, 1);
        if (device && device->HasDenoise())
            denoise = st->GetU8Clamped("Denoise", denoise, 0, 100);
        if (device && device->HasSharpening()) {
            usmStrength = std::min<std::uint16_t>(st->GetU16Clamped("UsmStrength", usmStrength, 0, 500), 500);
            usmRadius = std::clamp<std::uint8_t>(st->GetU8Clamped("UsmRadius", usmRadius, 1, 10), 1, 10);
            usmThreshold = st->GetU8Clamped("UsmThreshold", usmThreshold, 0, 255);
        }
        if (device && device->HasHdr()) {
            hdrK = st->GetU32Clamped("HdrK", hdrK, 1, 25500);
            hdrB = st->GetU32Clamped("HdrB", hdrB, 0, 65535);
            hdrThreshold = st->GetU32Clamped("HdrThreshold", hdrThreshold, 0, 4094);
        }
        if (device && device->HasGlobalReset())
            globalResetMode = st->GetU8Clamped("GlobalResetMode", globalResetMode, 0, 1);
        // A maximum of zero means there is nothing to restore. The bound is cut to 0xFF so the
        // result fits the 8-bit member: a device maximum of 300 allows up to 255.
        if (device && device->GetOverclockMax())
            overclock = std::uint8_t(
                st->GetU32Clamped("Overclock", overclock, 0, std::min<std::uint32_t>(device->GetOverclockMax(), 0xFF)));
    }
    if (store && formatCount > 1) {
        std::uint32_t f = 0;
        // The range check must come first, because f indexes formatAvailable. A stored format this
        // camera doesn't offer is ignored and pixelFormat stays.
        if (store->TryGetU32InRange("PixelFormat", f, 0, kPixelFormatCount - 1) && formatAvailable[f])
            pixelFormat = std::uint8_t(f);
    }
    // Resolution and pixel format are settled before PlbNew, so the processor is created with the
    // restored choice in place.
    resolution = r;
    PlbNew(nullptr);
    if (st && (F & MF_PRECISE_FRAMERATE)) {
        // The value is kept per sample width and resolution: a 16-bit processor at resolution 2
        // reads "PreciseA2", an 8-bit one "PreciseB2". This can't move above PlbNew, as proc16
        // isn't settled until then.
        const std::string key = std::string("Precise") + (proc16 ? "A" : "B") + std::to_string(unsigned(r));
        precise = st->GetU32(key, precise);
        bandwidth = st->GetU8Clamped("Bandwidth", bandwidth, 1, 100);
    }
    return hasProcessor() ? S_OK : E_UNEXPECTED;
}

// First half of a stream start: exposure limits for the resolution, a processor of the right
// shape, and the stored video time. It must succeed before InitPipeLineStep2, which refuses to run
// without a processor.
HRESULT PlBase::InitPipeLineStep1(std::uint8_t r)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: res = %hhu", "InitPipeLineStep1", r);
    started = true;
    ispModel = model && (model->flags & MF_ISP);
    resolution = r;
    // Each resolution has its own row of minimum, maximum and default, so r must be a valid row
    // index. The limits are replaced before PlbInit runs.
    if (exposureTable) {
        exposureMin = exposureTable[r][0];
        exposureMax = exposureTable[r][1];
        exposureDefault = exposureTable[r][2];
    }
    PlbInit(pixelFormat, false); // replaces the processor only when its shape changed
    if (!hasProcessor())
        return E_UNEXPECTED;
    const std::uint64_t F = model ? model->flags : 0;
    // Only video mode takes this time; in trigger mode the processor's exposure is left alone.
    if ((F & kSeparateModeTimesMask) && !inTriggerMode() && store && store->tree()) {
        std::uint32_t t = 0;
        // The range admits every 32-bit value, as the limiting is done below against the
        // processor's own bounds: a stored 10 with a minimum of 100 becomes 100.
        if (store->TryGetU32InRange("VideoModeTime", t, 0, 0xFFFFFFFFu)) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "PL_SetExpoTime", t);
            onProc(*this, [t](auto &p) {
                std::lock_guard<std::mutex> lock(p.settingsMutex);
                const std::uint32_t v = std::clamp(t, p.exposureMin, std::max(p.exposureMin, p.exposureMax));
                // The setting, lastTime and aeStatus change under one lock, so a thread taking
                // settingsMutex can't see the new time with the old state.
                p.settings.exposureTime = v;
                p.lastTime = v;
                p.aeStatus = 0;
                return 0;
            });
        }
    }
    if (F & MF_ISP)
        EnableIsp();
    // The effect is read from the processor's settings, so this has to follow PlbInit, which may
    // have replaced the processor.
    if (device && device->HasAntiShutter())
        device->SetAntiShutter(onProc(*this, [](auto &p) { return std::uint32_t(p.settings.antiShutterEffect); }));
    UpdateFrameGeometry();
    return S_OK;
}

// Second half of a stream start: sends the kept settings to the device and starts the processor,
// in the numbered order. Most results of the single sends are not checked, so S_OK means the
// sequence ran, not that the device took each value.
HRESULT PlBase::InitPipeLineStep2()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "InitPipeLineStep2");
    if (!hasProcessor())
        return E_UNEXPECTED;
    const std::uint64_t F = model ? model->flags : 0;
    // 1
    if (F & MF_ISP)
        ispModel = true;
    // 2
    if (F & MF_PRECISE_FRAMERATE) {
        if (explicitBandwidth) {
            PlbSetBandwidth(bandwidth, false);
            SetPrecise(FixPrecise(precise));
        } else {
            // Without an explicit bandwidth, the frame rate level is turned into a percentage:
            // level 1 with speedMax 3 gives 2 * 100 / 4 = 50, and the top level gives 100. Adding
            // one to both sides keeps level 0 from counting as nothing and the divisor from being
            // zero.
            PlbSetBandwidth((frameRateLevel + 1u) * 100u / (model->speedMax + 1u), false);
            SetPrecise(PreciseMaxEffective());
        }
    }
    // 3
    if (device && started) {
        // A zero strength sends nothing, here and for sharpening, so the device keeps what it has.
        if (device->HasDenoise() && denoise)
            device->SetDenoise(denoise);
        if (device->HasSharpening() && usmStrength)
            device->SetSharpening(usmStrength, usmRadius, usmThreshold);
    }
    // 4
    std::uint32_t aeMode = 0, aePercent = 0;
    std::uint16_t gain = 0;
    // aeMode and aePercent are copied out under the lock and used after it is released, so the
    // device and auto exposure calls below don't run with settingsMutex held. PL_Start is called
    // before the lock is taken.
    onProc(*this, [&](auto &p) {
        PL_Start(&p);
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        aeMode = p.settings.aeMode;
        aePercent = p.settings.aePercent;
        return 0;
    });
    if (aeMode)
        PL_SetAutoExpoEnable(aeMode);
    // 5
    if (device && started && aePercent <= 100 && !device->CanSetExpoBoth())
        device->SetAutoExposurePercent(aePercent);
    // 6
    if (device && deviceStartValue)
        device->Reload(deviceStartValue);
    // 7
    if (device && device->HasHdr() && model) {
        if (hdrK != model->defaultHdrK && hdrB != model->defaultHdrB)
            device->SetHdrKb(std::uint16_t(hdrK), std::uint16_t(hdrB));
        if (hdrThreshold != model->defaultHdrThreshold)
            device->SetHdrThreshold(std::uint16_t(hdrThreshold));
    }
    // 8
    IspInit();
    // 9
    if (ExpoProcTime(true) >= 0) {
        onProc(*this, [&](auto &p) {
            std::lock_guard<std::mutex> lock(p.settingsMutex);
            gain = p.settings.gain;
            return 0;
        });
        ExpoProcGain(gain, true);
    }
    // 10
    PlbInitDefect();
    SelectDefectList();
    // 11: models without a feature answer E_NOTIMPL and send nothing; the
    // cooler's kept state is taken before the fan's write can switch it off.
    const std::uint32_t keptTec = tec;
    SetBlackLevel(blackLevel);
    SetTecTarget(tecTarget);
    SetFan(fan);
    SetTec(keptTec);
    SetHeat(heat);
    SetLightSource(lightSource);
    // 12
    if ((F & MF_CG) && started && device)
        device->SetCg(GetCG());
    // 13
    if (F & MF_ISP) {
        SendAeWindow();
        if (!isMono()) {
            SendAwbWindow();
            SendAbbWindow();
        }
    }
    // 14
    RestoreLevelRange();
    // 15
    if (store && store->tree()) {
        // Both start from the current limits, so if only one is stored, the other is passed on
        // unchanged. A stored time must lie between 10 ms and 5 s.
        std::uint32_t t = aeMaxTime;
        std::uint16_t g = aeMaxGain;
        const bool haveTime = store->TryGetU32InRange("AeMaxTime", t, 10000, 5000000);
        const bool haveGain = store->GetAeMaxGain(g);
        if (haveTime || haveGain)
            SetMaxAutoExpoTimeGain(t, g);
    }
    return S_OK;
}

// Sets each device stage that the processor won't feed to a pass-through value, so that stage
// doesn't alter the image. Stages in use are left for the recompute at the end. Models without
// MF_ISP get S_FALSE, which is not an error.
HRESULT PlBase::IspInit()
{
    if (!model || !(model->flags & MF_ISP) || !device)
        return S_FALSE;
    const bool forwarding = ispForwardingOn() && ispModel;
    const LoadSwitches sw = loadSwitches();
    if (!(forwarding && sw.ispWb)) {
        const std::int32_t neutral[3] = {256, 256, 256};
        device->IspSetWB(neutral);
    }
    // Black balance has no load switch of its own, so it depends on forwarding alone.
    if (!forwarding) {
        const std::uint16_t zero[3] = {0, 0, 0};
        device->IspSetBB(zero);
    }
    if (!(forwarding && sw.ispMatrix)) {
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        device->IspSetMatrix(identity);
    }
    if (!(forwarding && sw.ispGamma) && !device->IspOwnsGamma()) {
        // The table maps each value to itself: depth 12 gives 4096 entries, 0 to 4095. The clamp
        // to 16 keeps the largest entry, 65535, within 16 bits. A device that owns its gamma is
        // left out.
        const int depth = std::clamp(modelBitDepth(), 8, 16);
        std::vector<std::uint16_t> identity(std::size_t(1) << depth);
        for (std::size_t i = 0; i < identity.size(); ++i)
            identity[i] = std::uint16_t(i);
        device->IspSetGamma(identity.data(), depth);
    }
    // The processor's matrix through its forwarder, and its camera-side tables again.
    if (hasProcessor())
        onProc(*this, [](auto &p) {
            Recompute(&p, false);
            return 0;
        });
    return S_OK;
}

// Writes back what First reads, under the same key names, so a renamed key must change in both.
// Feature values are written only when the model has the feature's flag.
void PlBase::FlushCfg()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "FlushCfg");
    if (store) {
        const std::uint64_t F = model ? model->flags : 0;
        if (device)
            store->PutU8("Binning", device->m_binning);
        if (F & MF_BIN_OR_SKIP)
            store->PutU32("Skip", skip);
        store->PutU16("FrameRate", frameRateLevel);
        if (F & MF_PRECISE_FRAMERATE) {
            // Resolution and sample width go along because First looks the value up by both.
            store->PutPrecise(precise, resolution, proc16 != nullptr);
            store->PutU8("Bandwidth", bandwidth);
        }
        if (F & MF_FAN)
            store->PutU16("Fan", fan);
        if (F & MF_TEC_ONOFF) {
            store->PutU32("TEC", tec);
            store->PutI32("TECTarget", tecTarget);
        }
        if (F & MF_HEAT)
            store->PutU16("Heat", heat);
        if (F & MF_LIGHTSOURCE)
            store->PutU16("LightSource", lightSource);
        if (F & MF_BLACKLEVEL)
            store->PutU16("BlackLevel", blackLevel);
        if (F & MF_HIGH_FULLWELL)
            store->PutU8("HighFullwell", highFullwell);
        store->PutU8("PixelFormat", pixelFormat);
    }
    // Outside the store test: the processor's settings are saved by SaveSettings even when this
    // object has no store.
    if (proc8)
        SaveSettings(proc8);
    if (proc16)
        SaveSettings(proc16);
}

// Does nothing without a processor, so it can be called after a failed start.
void PlBase::StopProcessor()
{
    if (hasProcessor())
        onProc(*this, [](auto &p) {
            PL_Stop(&p);
            return 0;
        });
}

} // namespace orvikcam
