// Presets: the record operations of the pipeline and the camera object's
// preset interface, with the settings reset behind FACTORY.

#include "presetrecord.h"

#include "baseimpl.h"
#include "colourstage.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "onproc_p.h"
#include "orvikcamlog.h"

#include <algorithm>
#include <cstring>

namespace orvikcam {

namespace {

// Captures the camera's state into fixed-size preset records, applies them back and resets the
// camera to its defaults. Records are unpacked into PresetFields for editing and packed again for
// the list the pipeline holds; adding, updating and replacing each end in SavePresets. Stored
// values are clamped when a preset is applied, not when it is added or replaced. LoadPreset drives
// the apply path: ApplyPreset builds or fetches the record, checks it and pushes it through the
// pipeline's setters, then LoadPreset decides whether the running stream has to be restarted.
constexpr std::int32_t kDefaultRect[4] = {4000000, 4000000, 6000000, 6000000};

// Both bounds are converted to the field's type before the compare, so they must fit it: a
// negative bound on an unsigned field would wrap to a large number.
template <typename T, typename U>
void clampTo(T &v, U lo, U hi)
{
    if (v < T(lo))
        v = T(lo);
    else if (v > T(hi))
        v = T(hi);
}

// True when the settings hold temperature and tint, which is also the answer without a store. When
// false, the same two fields carry packed white-balance gains, so nothing may clamp them as a
// temperature.
bool tempTint(const PlBase &p)
{
    return !p.store || p.store->temptint();
}

// No model gives 0, which turns off every branch that tests a flag. Code behind such a test may
// therefore use p.model without a null check.
std::uint64_t modelFlags(const PlBase &p)
{
    return p.model ? p.model->flags : 0;
}

// Replacement for a format the camera does not offer: the lowest available index, or the current
// format if none is marked available.
std::uint8_t lowestFormat(const PlBase &p)
{
    for (std::uint8_t f = 0; f < kPixelFormatCount; ++f)
        if (p.formatAvailable[f])
            return f;
    return p.pixelFormat;
}

// Replaces a rectangle that is empty or reversed on either axis as a whole rather than repairing
// one edge. An all-zero one fails the test (0 >= 0) and becomes kDefaultRect.
void checkRect(std::int32_t r[4])
{
    if (r[0] >= r[2] || r[1] >= r[3])
        std::memcpy(r, kDefaultRect, sizeof kDefaultRect);
}

// The limit is tested before the character is read, so a name without a terminator is not read
// beyond max units.
std::size_t nameUnits(const char16_t *name, std::size_t max)
{
    std::size_t n = 0;
    while (n < max && name[n])
        ++n;
    return n;
}

} // namespace

// Returns a copy, so edits reach the record only when packed again with presetRecord. Both
// directions rely on the header's assertion that the struct and the record have the same size.
PresetFields presetFields(const PresetRecord &record)
{
    PresetFields f;
    std::memcpy(&f, record.data(), sizeof f);
    return f;
}

PresetRecord presetRecord(const PresetFields &fields)
{
    PresetRecord r;
    std::memcpy(r.data(), &fields, sizeof fields);
    return r;
}

std::uint8_t presetPixelFormat(const PresetFields &fields)
{
    return std::uint8_t((fields.settings.flags >> 16) & 0xF);
}

void setPresetPixelFormat(PresetFields &fields, std::uint8_t format)
{
    // Clears the four bits before setting them, leaving the other flags as they were: 0x00050001
    // with format 3 becomes 0x00030001.
    fields.settings.flags = (fields.settings.flags & ~(0xFu << 16)) | (std::uint32_t(format & 0xF) << 16);
}

// The values are 31 shifted left by 2, 4, 6 or 8, the same shifts DefaultPreset uses to scale its
// black level; keep the two in step. If several depth flags are set, the first one tested wins.
std::uint16_t presetBlackLevelMax(std::uint64_t F)
{
    if (!(F & MF_BLACKLEVEL))
        return 0;
    if (F & MF_RAW10)
        return 124;
    if (F & (MF_RAW12 | MF_COMPLEMENTARY12))
        return 496;
    if (F & MF_RAW14)
        return 1984;
    if (F & MF_RAW16)
        return 7936;
    return 31;
}

void DefaultPreset(PlBase &p, PresetRecord &out)
{
    out.fill(0);
    PresetFields f = presetFields(out);
    if (p.hasProcessor())
        onProc(p, [&](auto &proc) {
            // ResetSettings works on the processor itself, so the current settings are set aside,
            // the defaults copied out and the old values put back. Building a default record thus
            // leaves proc.settings as it was.
            const PipelineSettings keep = proc.settings;
            ResetSettings(&proc);
            f.settings = proc.settings;
            proc.settings = keep;
            return 0;
        });
    // FillPresetDefaults works on the packed record, so the fields are packed before the call and
    // unpacked after it. Values assigned further down override what it filled in.
    out = presetRecord(f);
    p.FillPresetDefaults(&out);
    f = presetFields(out);
    const ModelRecord *m = p.model;
    const std::uint64_t F = modelFlags(p);
    if (m) {
        f.fan = std::uint8_t(m->defaultFanSpeed);
        f.frameRateLevel = m->defaultSpeed;
        f.coolerTarget = m->defaultTecTarget;
        f.denoise = m->defaultDenoise;
        f.usmStrength = m->defaultUsmStrength;
        // The default counts only if the model also has the matching flag, and it is stored as 0
        // or 1.
        f.skip = (F & MF_BIN_OR_SKIP) && m->defaultSkip ? 1 : 0;
        f.coolerOn = (F & MF_TEC_ONOFF) && m->defaultTec ? 1 : 0;
        f.highFullwell = m->defaultHighFullwell;
        f.hdrK = m->defaultHdrK;
        f.hdrB = m->defaultHdrB;
        f.hdrThreshold = m->defaultHdrThreshold;
    }
    f.settings.aeThreshold = 5;
    f.usmRadius = 2;
    f.binning = 1;
    f.aeMaxTime = 350000;
    f.aeMaxGain = 500;
    if (F & MF_BLACKLEVEL) {
        // Scales the filled-in black level to the raw depth: 10 on a 12-bit model is shifted by 4
        // and becomes 160.
        const int shift = (F & MF_RAW10) ? 2 : (F & (MF_RAW12 | MF_COMPLEMENTARY12)) ? 4 : (F & MF_RAW14) ? 6 : (F & MF_RAW16) ? 8 : 0;
        f.blackLevel = std::uint16_t(f.blackLevel << shift);
    }
    f.lightFrequency = f.settings.lightFrequency;
    const char16_t name[] = u"default";
    // The size includes the terminator. A name is required, because ApplyPreset refuses a record
    // whose name is empty.
    std::memcpy(f.name, name, sizeof name);
    out = presetRecord(f);
}

// Leaves the name empty, so the caller must set one before the record can be applied. Without a
// processor the settings block stays zero, apart from the pixel format bits.
void CapturePreset(PlBase &p, PresetRecord &out)
{
    out.fill(0);
    PresetFields f = presetFields(out);
    const std::uint64_t F = modelFlags(p);
    if (p.hasProcessor())
        onProc(p, [&](auto &proc) {
            // Held while the settings and gains are copied, so both come from the same moment.
            std::lock_guard<std::mutex> lock(proc.settingsMutex);
            f.settings = proc.settings;
            if (!tempTint(p)) {
                // Without temperature and tint the three gains take their place: the first in the
                // low 16 bits, the second in the high 16, the third in tint. Gains 0x0012 and
                // 0x0034 pack to 0x00340012.
                f.settings.temperature =
                    std::int32_t(std::uint32_t(proc.wbGain[0] & 0xFFFF) | std::uint32_t(proc.wbGain[1] & 0xFFFF) << 16);
                f.settings.tint = proc.wbGain[2];
            }
            return 0;
        });
    f.frameRateLevel = std::uint8_t(p.frameRateLevel);
    f.skip = p.skip ? 1 : 0;
    f.lightFrequency = f.settings.lightFrequency;
    f.fan = std::uint8_t(p.model ? std::min<std::uint32_t>(p.fan, p.model->fanSpeedMax) : p.fan);
    f.coolerOn = p.tec ? 1 : 0;
    f.binning = p.device ? p.device->m_binning : 1;
    f.blackLevel = (F & MF_BLACKLEVEL) ? p.blackLevel : 0;
    f.coolerTarget = std::clamp(p.tecTarget, -500, 400);
    f.triggerModeTime = p.triggerModeTime;
    f.videoModeTime = p.videoModeTime;
    f.aeMaxTime = p.aeMaxTime;
    f.aeMaxGain = p.aeMaxGain;
    f.precise = p.precise;
    f.bandwidth = p.bandwidth;
    f.denoise = p.denoise;
    f.usmStrength = p.usmStrength;
    f.usmRadius = p.usmRadius;
    f.usmThreshold = p.usmThreshold;
    f.hdrK = std::uint16_t(p.hdrK);
    f.hdrB = std::uint16_t(p.hdrB);
    f.hdrThreshold = std::uint16_t(p.hdrThreshold);
    f.overclock = p.overclock;
    // Has to follow the copy of the settings block, which would otherwise overwrite these bits in
    // the flags.
    setPresetPixelFormat(f, p.pixelFormat);
    f.heater = (F & MF_HEAT) ? std::uint8_t(p.heat) : 0;
    f.lightSource = (F & MF_LIGHTSOURCE) ? std::uint8_t(p.lightSource) : 0;
    f.levelRangeMode = (F & MF_LEVELRANGE_HW) ? std::uint8_t(p.levelRangeMode) : 0;
    f.globalReset = p.device && p.device->HasGlobalReset() && p.globalResetMode ? 1 : 0;
    f.highFullwell = p.highFullwell;
    out = presetRecord(f);
}

// Brings a record into the ranges the pipeline and model accept, changing it in place. Some fields
// go to the nearest bound, others back to a default. ApplyPreset calls it before using any
// setting, since stored records may hold arbitrary values.
void CheckPreset(const PlBase &p, PresetFields &f)
{
    PipelineSettings &s = f.settings;
    const std::uint64_t F = modelFlags(p);
    const std::uint32_t fanMax = p.model ? p.model->fanSpeedMax : 0;
    clampTo(s.aeTarget, 16, 220);
    if (tempTint(p)) {
        clampTo(s.temperature, 2000, 15000);
        clampTo(s.tint, 200, 2500);
    }
    clampTo(s.hue, -180, 180);
    clampTo(s.saturation, 0, 255);
    clampTo(s.brightness, -64, 64);
    clampTo(s.contrast, -100, 100);
    clampTo(s.gamma, 20, 180);
    f.lightFrequency = std::min<std::uint8_t>(f.lightFrequency, 2);
    f.fan = std::uint8_t(std::min<std::uint32_t>(f.fan, fanMax));
    clampTo(f.coolerTarget, -500, 400);
    if (s.aePolicy > 3)
        s.aePolicy = 1;
    // Out of range means the default, not the nearest bound: 20 becomes 5, not 15.
    if (s.aeThreshold < 2 || s.aeThreshold > 15)
        s.aeThreshold = 5;
    if (f.aeMaxTime == 0)
        f.aeMaxTime = 350000;
    if (f.aeMaxGain == 0)
        f.aeMaxGain = 500;
    // The cooler must not run with the fan at zero, so the fan goes to its maximum. This comes
    // after the fan clamp so that it judges the final speed.
    if (f.coolerOn && f.fan == 0)
        f.fan = std::uint8_t(fanMax);
    const std::uint8_t format = presetPixelFormat(f);
    // The four-bit format can exceed the table, so the count is tested before formatAvailable is
    // indexed.
    if (format >= kPixelFormatCount || !p.formatAvailable[format])
        setPresetPixelFormat(f, lowestFormat(p));
    f.blackLevel = std::min(f.blackLevel, presetBlackLevelMax(F));
    // With bit 7 set, only the low four bits count and the factor is held to 1..8: 0x80 becomes
    // 0x81 and 0x8A becomes 0x88. Without it the whole byte is the factor, so 0x13 becomes 8, not
    // 3.
    const std::uint8_t factor = f.binning & 0x0F;
    if (f.binning & 0x80)
        f.binning = std::uint8_t(0x80 | (factor == 0 ? 1 : std::min<std::uint8_t>(factor, 8)));
    else
        f.binning = f.binning == 0 ? 1 : std::min<std::uint8_t>(f.binning, 8);
    if (f.bandwidth == 0 || f.bandwidth > 100)
        f.bandwidth = 100;
    f.denoise = std::min<std::uint8_t>(f.denoise, 100);
    f.usmStrength = std::min<std::uint16_t>(f.usmStrength, 500);
    clampTo(f.usmRadius, 1, 10);
    clampTo(s.defectT1, 10, 100);
    s.defectT2 = std::min<std::uint8_t>(s.defectT2, 100);
    clampTo(f.hdrK, 1, 25500);
    f.hdrThreshold = std::min<std::uint16_t>(f.hdrThreshold, 4094);
    f.heater = (F & MF_HEAT) ? std::uint8_t(std::min<std::uint32_t>(f.heater, p.model->maxHeat)) : 0;
    f.levelRangeMode = (F & MF_LEVELRANGE_HW) ? std::min<std::uint8_t>(f.levelRangeMode, 2) : 0;
}

int ApplyPreset(PlBase &p, int index)
{
    if (!p.hasProcessor())
        return -1;
    PresetRecord record;
    if (index == -1)
        DefaultPreset(p, record);
    else
        p.GetPreset(record, index < 0 ? p.presets().size() : std::size_t(index));
    PresetFields f = presetFields(record);
    if (f.name[0] == 0)
        return -1;
    CheckPreset(p, f);
    const std::uint8_t format = presetPixelFormat(f);
    if (p.store)
        p.store->PutU32("PixelFormat", format);
    const std::uint64_t F = modelFlags(p);
    PipelineSettings &s = f.settings;
    // Applied after the check, so a mono camera gets these fixed colour values whatever the record
    // holds.
    if (p.isMono()) {
        s.hue = 0;
        s.saturation = 128;
        s.temperature = 6503;
        s.tint = 1000;
        s.monochrome = 1;
    }
    clampTo(s.vignetAmount, -100.0, 100.0);
    clampTo(s.vignetMidPoint, 0.0, 0.25);
    checkRect(s.aeRect);
    checkRect(s.awbRect);
    checkRect(s.abbRect);
    onProc(p, [&](auto &proc) {
        // Settings, last time and gain, and the recompute form one step under the lock. The mutex
        // is not recursive, so Recompute and SaveSettings must not take it again.
        std::lock_guard<std::mutex> lock(proc.settingsMutex);
        proc.settings = s;
        proc.lastTime = s.exposureTime;
        proc.lastGain = s.gain;
        Recompute(&proc, true);
        SaveSettings(&proc);
        return 0;
    });
    p.SetMaxAutoExpoTimeGain(f.aeMaxTime, f.aeMaxGain);
    // The format is passed explicitly because p.pixelFormat still holds the old one until the end
    // of this function.
    p.StoreBlackBalance(s.blackLevel, format);
    if (p.device && p.device->GetOverclockMax())
        p.SetOverclock(f.overclock);
    p.SetLightFrequency(s.lightFrequency);
    // The gain is applied only if setting the time succeeded.
    if (p.ExpoProcTime(true) >= 0)
        p.ExpoProcGain(s.gain, true);
    p.SetFrameRate(f.frameRateLevel, false, 0);
    // From here the model flags and device queries decide which setters run; record values for
    // features the camera lacks are ignored.
    if (F & MF_BIN_OR_SKIP)
        p.SetSkip(f.skip);
    if (F & MF_FAN)
        p.SetFan(f.fan);
    if (F & MF_TEC_ONOFF)
        p.SetTec(f.coolerOn);
    if (F & MF_TEC)
        p.SetTecTarget(f.coolerTarget);
    if (F & MF_HEAT)
        p.SetHeat(f.heater);
    if (F & MF_LIGHTSOURCE)
        p.SetLightSource(f.lightSource);
    // A larger value is skipped rather than clamped, leaving the current percentage in force.
    if (s.aePercent <= 100)
        p.SetAutoExposurePercent(s.aePercent);
    if (p.device && p.device->HasAntiShutter())
        p.SetAntiShutterEffect(s.antiShutterEffect);
    if (p.device && p.device->HasSharpening())
        p.device->SetSharpening(p.usmStrength, p.usmRadius, p.usmThreshold);
    if (p.device && p.device->HasHdr()) {
        p.PlbSetHdrKb(f.hdrK, f.hdrB);
        p.PlbSetHdrThreshold(f.hdrThreshold);
    }
    p.triggerModeTime = f.triggerModeTime;
    p.videoModeTime = f.videoModeTime;
    if (F & MF_BLACKLEVEL)
        p.SetBlackLevel(f.blackLevel);
    // If both conversion gain flags are set, kProcConversionGain1 wins; with neither, 0 is passed.
    if (F & MF_CG)
        p.PL_SetCG((s.flags & kProcConversionGain1) ? 2 : (s.flags & kProcConversionGain0) ? 1 : 0);
    if (F & MF_LOW_NOISE)
        p.PL_SetLowNoise((s.flags & kProcLowNoise) != 0);
    if (p.device)
        p.device->m_binning = f.binning;
    if (F & MF_PRECISE_FRAMERATE) {
        p.PlbSetBandwidth(f.bandwidth, false);
        if (p.store)
            p.store->PutU8("Bandwidth", f.bandwidth);
        // The corrected value, not the record's own, goes to both pipeline and store, so the two
        // agree.
        const std::uint32_t precise = p.FixPrecise(f.precise);
        p.SetPrecise(precise);
        if (p.store)
            p.store->PutPrecise(precise, p.resolution, p.proc16 != nullptr);
    }
    if (F & MF_LEVELRANGE_HW) {
        std::uint16_t low[4], high[4];
        for (int i = 0; i < 4; ++i) {
            low[i] = s.levelLow[i];
            high[i] = s.levelHigh[i];
        }
        p.SetLevelRangeV2(std::int16_t(f.levelRangeMode), nullptr, low, high);
    }
    if (p.device && p.device->HasGlobalReset())
        p.device->SetGlobalReset((f.globalReset & 1) != 0);
    // Only the field changes here. LoadPreset compares it with the earlier value and calls
    // SetPixelFormat if the stream must be restarted.
    p.pixelFormat = format;
    return 0;
}

// ---- the camera object's preset interface ----------------------------------

std::uint32_t BaseImpl::GetPresetCount()
{
    return m_pipeline ? std::uint32_t(m_pipeline->presets().size()) : 0;
}

HRESULT BaseImpl::GetPresetStoreName(char16_t *out, std::size_t units)
{
    if (!out || units == 0)
        return E_POINTER;
    const std::u16string name = m_pipeline ? m_pipeline->presetName() : std::u16string();
    // One unit is kept for the terminator: a buffer of 4 receives at most 3 characters. Without a
    // pipeline the result is an empty string.
    const std::size_t n = std::min(name.size(), units - 1);
    std::copy_n(name.begin(), n, out);
    out[n] = 0;
    return S_OK;
}

// An index past the end still returns S_OK with a zero record, so callers recognise a missing
// preset by its empty name.
HRESULT BaseImpl::GetPreset(std::uint32_t index, PresetRecord *out)
{
    if (!out)
        return E_POINTER;
    if (!m_pipeline)
        return E_UNEXPECTED;
    m_pipeline->GetPreset(*out, index);
    return S_OK;
}

// Returns -1 without a processor, -2 for a null or empty name and -3 for a name already in the
// list; otherwise the result of SavePresets.
int BaseImpl::AddPreset(const char16_t *name)
{
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return -1;
    PresetRecord record;
    CapturePreset(*m_pipeline, record);
    PresetFields f = presetFields(record);
    // Names are cut to 127 units before the duplicate test.
    const std::size_t n = name ? nameUnits(name, 127) : 0;
    if (n == 0)
        return -2;
    // Zeroing the whole array supplies the terminator and lets the duplicate test compare all 128
    // units. Two names that differ only after unit 127 count as the same.
    std::memset(f.name, 0, sizeof f.name);
    std::copy_n(name, n, f.name);
    for (const PresetRecord &r : m_pipeline->presets())
        if (std::memcmp(presetFields(r).name, f.name, sizeof f.name) == 0)
            return -3;
    m_pipeline->presets().push_back(presetRecord(f));
    return m_pipeline->SavePresets();
}

int BaseImpl::UpdatePreset(std::uint32_t index)
{
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return -1;
    PresetRecord record;
    CapturePreset(*m_pipeline, record);
    auto &list = m_pipeline->presets();
    if (index >= list.size())
        return -1;
    PresetFields f = presetFields(record);
    // The new capture has no name, so the entry keeps its old one; everything else is overwritten.
    std::memcpy(f.name, presetFields(list[index]).name, sizeof f.name);
    list[index] = presetRecord(f);
    return m_pipeline->SavePresets();
}

// A count of 0 empties the list and may come with a null pointer. The records must not point into
// the current list, because assign replaces its contents while reading them.
int BaseImpl::ReplacePresets(const PresetRecord *records, std::uint32_t count)
{
    if (!m_pipeline || (count && !records))
        return -1;
    m_pipeline->presets().assign(records, records + count);
    return m_pipeline->SavePresets();
}

int BaseImpl::LoadPreset(std::int32_t index)
{
    if (!m_pipeline || !m_device)
        return -1;
    // Taken before ApplyPreset, which overwrites binning and format; the comparison below needs
    // the old values.
    const std::uint8_t binning = m_device->m_binning;
    const bool quarter = m_pipeline->IsRotatedQuarter();
    const std::uint8_t format = m_pipeline->pixelFormat;
    const int r = ApplyPreset(*m_pipeline, index);
    if (r < 0)
        return r;
    // With no stream running there is nothing to restart. The default preset additionally resets
    // resolution, regions and correction state.
    if (!m_started) {
        if (index == -1)
            ResetSettings();
        return 0;
    }
    if (index != -1) {
        // A stored preset interrupts the stream only if binning, pixel format or quarter rotation
        // changed; the other values have already been applied by the setters.
        if (binning == m_device->m_binning && format == m_pipeline->pixelFormat &&
            quarter == m_pipeline->IsRotatedQuarter())
            return 0;
        stopStep();
        m_pipeline->SetPixelFormat(m_pipeline->pixelFormat, true, true);
        startStep(false);
        return 0;
    }
    const std::uint32_t defaultResolution = m_model ? m_model->defaultResolution : 0;
    // Going back to the default resolution takes a full stop and start. This path calls startStep
    // directly, so it sets m_started itself.
    if (m_resolution != defaultResolution) {
        stop();
        ResetSettings();
        m_started = true;
        startStep(true);
        return 0;
    }
    stopStep();
    ResetSettings();
    m_device->m_roiPending = 1;
    m_pipeline->SetPixelFormat(m_pipeline->pixelFormat, true, true);
    startStep(false);
    // ResetSettings has set the trigger mode to 0, so the device is given it again once the stream
    // is running.
    if (flags() & (MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL))
        m_device->ApplyTriggerMode();
    m_device->SetDdrRealtime(m_device->m_ddrRealtime != 0);
    return 0;
}

// Puts resolution, regions, dark and flat field correction and trigger mode back to their
// defaults. Parts whose object is absent are skipped, but the event at the end is sent on every
// call.
void BaseImpl::ResetSettings()
{
    m_ddrDepth = 0;
    // The default resolution by put_eSize; while threads still run (a reset
    // inside a restart) only the index changes, the start applies it.
    if (m_model && m_model->defaultResolution < videoResCount()
        && put_eSize(m_model->defaultResolution) < 0) {
        // Fallback when put_eSize refuses: the index is written to both the camera and the
        // pipeline so that they stay equal.
        m_resolution = m_model->defaultResolution;
        if (m_pipeline)
            m_pipeline->resolution = std::uint8_t(m_resolution);
    }
    if (stillResCount())
        m_stillResolution = 0;
    if (m_device) {
        m_device->m_roi = RoiRect {};
        m_device->m_storedRoi = RoiRect {};
        m_device->m_roiList.clear();
        m_device->m_roiPending = 1;
    }
    if (m_pipeline && m_pipeline->hasProcessor()) {
        // Dark field first, then flat field. The ready flag is read under that correction's own
        // mutex, which is released when the lambda returns, before the status setter runs. A
        // correction that is not ready is left alone.
        for (bool flat : {false, true}) {
            const bool ready = onProc(*m_pipeline, [&](auto &proc) {
                std::lock_guard<std::mutex> lock(flat ? proc.flatFieldMutex : proc.darkFieldMutex);
                return flat ? proc.flatFieldReady : proc.darkFieldReady;
            });
            if (!ready)
                continue;
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%08x", flat ? "PL_SetFfcStatus" : "PL_SetDfcStatus", 0xFFFFFFFFu);
            (flat ? m_pipeline->ffcFrameCount : m_pipeline->dfcFrameCount) = 0;
            if (flat)
                m_pipeline->PL_SetFfcStatus(0xFFFFFFFFu);
            else
                m_pipeline->PL_SetDfcStatus(0xFFFFFFFFu);
        }
    }
    if (m_device && (flags() & (MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL))) {
        m_device->m_triggerMode = 0;
        // LoadPreset applies the record first, so after loading the default preset this is the
        // video mode time from that record.
        if (m_store && m_store->god() && m_pipeline)
            m_pipeline->PL_SetExpoTime(m_pipeline->videoModeTime);
    }
    EvtCallback(0x8001);
}

} // namespace orvikcam
