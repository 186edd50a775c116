/*
 * Keeps a frame processor's image settings and everything derived from them in step. Settings
 * enter the block from defaults, from the key/value store or from a previous processor, and
 * Recompute then turns them into pixel regions, white balance gains and lookup tables.
 * SaveSettings goes the other way and writes the block under the same keys that LoadSettings
 * reads. The single setters change the live processor and refresh only what depends on the changed
 * value. ResetSettings fills the block without rebuilding anything, so a load or a Recompute has
 * to follow before the tables match.
 */
#include "colourstage.h"

#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orvikcam {

namespace {

template <typename Sample>
bool isMono(const PlProc<Sample> *proc)
{
    return (proc->modelFlags & MF_MONO) != 0;
}

template <typename Sample>
bool isIsp(const PlProc<Sample> *proc)
{
    return (proc->modelFlags & MF_ISP) != 0;
}

// Selects the minimum for 0, the maximum for 1 and the default for any other value. Without a
// model record the range is 100 to 1000 percent with a default of 100.
std::uint16_t modelGain(const ModelRecord *m, int which)
{
    if (!m)
        return which == 1 ? 1000 : 100;
    return which == 0 ? m->gainMin : which == 1 ? m->gainMax : m->gainDefault;
}

// Maps bit 0 of the model default to conversion gain flag 0 and bit 1 to flag 1; without a model
// neither is set.
template <typename Sample>
std::uint32_t modelCgFlags(const PlProc<Sample> *proc)
{
    const std::uint8_t cg = proc->model ? proc->model->defaultCg : 0;
    return ((cg & 1) ? kProcConversionGain0 : 0) | ((cg & 2) ? kProcConversionGain1 : 0);
}

template <typename Sample>
bool modelLowNoiseOn(const PlProc<Sample> *proc)
{
    return proc->model && proc->model->defaultLowNoise;
}

// With per-resolution keys, each resolution index remembers its own exposure time: index 2 uses
// "ExposureTime2".
template <typename Sample>
std::string exposureKey(const PlProc<Sample> *proc)
{
    if (!proc->perResolutionExposureKey)
        return "ExposureTime";
    return "ExposureTime" + std::to_string(unsigned(proc->resolution));
}

void setDefaultRegion(std::int32_t r[4])
{
    r[0] = r[1] = 4000000;
    r[2] = r[3] = 6000000;
}

void storedFromPixels(std::int32_t out[4], const PixelRect &px, std::int32_t W, std::int32_t H)
{
    out[0] = pixelsToStored(px.left, W);
    out[1] = pixelsToStored(px.top, H);
    out[2] = pixelsToStored(px.right, W);
    out[3] = pixelsToStored(px.bottom, H);
}

} // namespace

// Converts a pixel coordinate v on an axis of s pixels to ten-millionths, rounding by adding half
// the divisor first. For example, 960 of 1920 gives 5000000. A non-positive size or a result
// outside 32 bits gives 0.
std::int32_t pixelsToStored(std::int32_t v, std::int32_t s)
{
    if (s <= 0)
        return 0;
    // The product needs 64 bits: 960 * 10000000 is already beyond the 32-bit range.
    const std::int64_t r = (std::int64_t(v) * 10000000 + s / 2) / s;
    return (r < INT32_MIN || r > INT32_MAX) ? 0 : std::int32_t(r);
}

// Builds the block in a local and assigns it in one go, so nothing of the previous settings
// survives. The exposure default may be a time that an earlier LoadSettings or CarryOverSettings
// put there.
template <typename Sample>
void ResetSettings(PlProc<Sample> *proc)
{
    if (!proc)
        return;
    PipelineSettings s{};
    s.switches = 0;
    s.aeTarget = 120;
    s.aeMode = (proc->store && proc->store->ae()) ? 1 : 0;
    s.exposureTime = proc->exposureDefault;
    s.gain = modelGain(proc->model, 2);
    if (tempTintMode(proc)) {
        s.temperature = kTempDefault;
        s.tint = kTintDefault;
    } else {
        // In gain mode the temperature field packs green in the upper 16 bits and red in the lower
        // 16, and tint holds blue. All three are 128 here, the value that a stored gain of 0 maps
        // to.
        s.temperature = 0x800080;
        s.tint = 128;
    }
    s.monochrome = isMono(proc) ? 1 : 0;
    s.flags = 0;
    if (proc->modelFlags & MF_CG)
        s.flags |= modelCgFlags(proc);
    if ((proc->modelFlags & MF_LOW_NOISE) && modelLowNoiseOn(proc))
        s.flags |= kProcLowNoise;
    s.flags |= kProcDefectCorrection | kProcToneCurve2;
    s.antiShutterEffect = proc->antiShutterSupported ? 1 : 0;
    proc->settings = s;
}

// Reads every setting from the store, then rebuilds the derived state. Some fallbacks, such as
// those for AePolicy, AeThreshold, HZ50 and Negative, come from the block itself, so what it held
// before the call matters when a key is absent.
template <typename Sample>
void LoadSettings(PlProc<Sample> *proc)
{
    if (!proc)
        return;
    Implcfg *st = proc->store;
    if (!st) {
        // With no store the current block is kept and only the derived state is rebuilt; gains
        // already in wbGain are not unpacked again.
        Recompute(proc, false);
        return;
    }
    PipelineSettings &s = proc->settings;
    const bool mono = isMono(proc);
    if (!mono) {
        s.videoDemosaic = st->GetU8Clamped("VideoDemosaic", 0, 0, 255);
        // Values of 5 and above select method 0 instead of being limited to 4, the highest valid
        // method.
        if (s.videoDemosaic >= 5)
            s.videoDemosaic = 0;
        s.stillDemosaic = st->GetU8Clamped("StillDemosaic", 0, 0, 255);
        if (s.stillDemosaic >= 5)
            s.stillDemosaic = 0;
    }
    s.aeMode = std::uint32_t(st->GetIntClamped("AutoExposureEnable", st->ae() ? 1 : 0, 0, 1));
    s.aeTarget = st->GetU8Clamped("AutoExposureTarget", 120, 16, 220);
    s.aePercent = std::uint8_t(st->GetU32Clamped("AePercent", 0, 0, 100));
    // 100 percent is stored as 0, so the rest of the code sees one value for both.
    if (s.aePercent == 100)
        s.aePercent = 0;
    if (proc->antiShutterSupported)
        s.antiShutterEffect = std::uint8_t(st->GetU32Clamped("AntiShutterEffect", 1, 0, 1));
    // The upper bound is raised to the lower one if they are reversed, because std::clamp requires
    // an ordered range.
    const std::uint32_t eMin = proc->exposureMin, eMax = std::max(proc->exposureMin, proc->exposureMax);
    s.exposureTime = st->GetU32Clamped(exposureKey(proc), std::clamp(proc->exposureDefault, eMin, eMax), eMin, eMax);
    // The loaded time becomes the default, so a later ResetSettings returns to it.
    proc->exposureDefault = s.exposureTime;
    const std::uint16_t gMin = modelGain(proc->model, 0), gMax = std::max(gMin, modelGain(proc->model, 1));
    s.gain = st->GetU16Clamped("ExposureAGain", std::clamp(modelGain(proc->model, 2), gMin, gMax), gMin, gMax);
    proc->currentGain = s.gain;
    if (mono) {
        char key[16];
        // The black level is remembered per pixel format: format 3 uses "BBG3". Even a ten-digit
        // number fits in the 16-byte buffer. The bit depth sets the upper limit, since a level
        // cannot exceed the largest sample.
        std::snprintf(key, sizeof key, "BBG%u", unsigned(proc->pixelFormat));
        const std::uint16_t level = st->GetU16Clamped(key, 0, 0, std::uint16_t(maxSample<Sample>(proc->bitDepth)));
        s.blackLevel[0] = s.blackLevel[1] = s.blackLevel[2] = level;
        s.temperature = kTempDefault;
        s.tint = kTintDefault;
        s.hue = 0;
        s.saturation = 128;
        s.brightness = 0;
        s.monochrome = 1;
    } else {
        if (tempTintMode(proc)) {
            s.temperature = std::int32_t(st->GetU32Clamped("WhiteBalanceTemp", kTempDefault, kTempMin, kTempMax));
            s.tint = std::int32_t(st->GetU32Clamped("WhiteBalanceTint", kTintDefault, kTintMin, kTintMax));
        } else {
            // Stored gains are signed offsets around 0, while working gains run from 1 to 255
            // around 128. A stored -28 becomes 100.
            proc->wbGain[0] = st->GetIntClamped("WBGainR", 0, -127, 127) + 128;
            proc->wbGain[1] = st->GetIntClamped("WBGainG", 0, -127, 127) + 128;
            proc->wbGain[2] = st->GetIntClamped("WBGainB", 0, -127, 127) + 128;
            // Mirrors the gains into the block so that a replacement processor can recover them.
            // Red 100 and green 128 pack to 0x800064.
            s.temperature = std::int32_t((std::uint32_t(proc->wbGain[1]) << 16) | std::uint32_t(proc->wbGain[0]));
            s.tint = proc->wbGain[2];
        }
        s.hue = st->GetIntClamped("Hue", 0, -180, 180);
        s.saturation = st->GetIntClamped("Saturation", 128, 0, 255);
        s.brightness = st->GetIntClamped("Brightness", 0, -64, 64);
        s.monochrome = std::uint8_t(st->GetIntClamped("MonochromeEnable", 0, 0, 1));
    }
    s.contrast = st->GetIntClamped("Contrast", 0, -100, 100);
    s.gamma = st->GetIntClamped("Gamma", 100, 20, 180);
    s.mirror = std::uint8_t(st->GetU32Clamped("MirrorDirection", 0, 0, 3));
    s.aePolicy = st->GetU8Clamped("AePolicy", s.aePolicy, 0, 3);
    // The old threshold is limited before it is narrowed to a byte; otherwise 260 would wrap to 4
    // instead of becoming 15.
    s.aeThreshold = st->GetU8Clamped("AeThreshold", std::uint8_t(std::clamp<std::uint32_t>(s.aeThreshold, 2, 15)), 2, 15);
    const char *names[3][4] = {{"AERectLeft", "AERectTop", "AERectRight", "AERectBottom"},
                               {"AWBRectLeft", "AWBRectTop", "AWBRectRight", "AWBRectBottom"},
                               {"ABBRectLeft", "ABBRectTop", "ABBRectRight", "ABBRectBottom"}};
    std::int32_t *rects[3] = {s.aeRect, s.awbRect, s.abbRect};
    const std::int32_t defaults[4] = {4000000, 4000000, 6000000, 6000000};
    // Regions are read as raw ten-millionths here and become pixel rectangles in Recompute.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i)
            rects[r][i] = st->GetInt(names[r][i], defaults[i]);
    s.lightFrequency = st->GetU8Clamped("HZ50", std::min<std::uint8_t>(s.lightFrequency, 2), 0, 2);
    // The negative flag is bit 0, so the masked value is already the 0 or 1 needed as the default.
    if (st->GetU32Clamped("Negative", s.flags & kProcNegative, 0, 1))
        s.flags |= kProcNegative;
    else
        s.flags &= ~kProcNegative;
    if (proc->modelFlags & MF_LOW_NOISE) {
        if (st->GetU32Clamped("LowNoise", modelLowNoiseOn(proc) ? 1 : 0, 0, 1))
            s.flags |= kProcLowNoise;
        else
            s.flags &= ~kProcLowNoise;
    }
    if (proc->modelFlags & MF_CG) {
        // The setting takes 0, 1 or 2, so a model default of 3 is reduced to 2 and at most one
        // gain flag results.
        const std::uint32_t cg = st->GetU32Clamped("CG", proc->model ? std::min<std::uint32_t>(proc->model->defaultCg, 2) : 0, 0, 2);
        s.flags &= ~(kProcConversionGain0 | kProcConversionGain1);
        s.flags |= ((cg & 1) ? kProcConversionGain0 : 0) | ((cg & 2) ? kProcConversionGain1 : 0);
    }
    switch (st->GetU32("Rotate", 0)) {
    case 90:
        s.flags |= kProcRotate90;
        break;
    case 180:
        s.flags |= kProcRotate180;
        break;
    case 270:
        s.flags |= kProcRotate270;
        break;
    default:
        break;
    }
    switch (st->GetU32Clamped("ToneMapping", 2, 0, 2)) {
    case 0:
        s.flags &= ~(kProcToneCurve1 | kProcToneCurve2);
        break;
    case 1:
        s.flags |= kProcToneCurve1;
        break;
    default:
        s.flags |= kProcToneCurve2;
        break;
    }
    // The strength limit of 500 fits the nine-bit field, whose largest value is 511.
    s.flags |= (st->GetU32Clamped("USM", 0, 0, 500) << kProcSharpenShift) & kProcSharpenMask;
    s.defectT1 = st->GetU8Clamped("DynamicDefectT1", 10, 10, 100);
    s.defectT2 = st->GetU8Clamped("DynamicDefectT2", 0, 0, 100);
    // No unpacking is needed: in gain mode the branch above has filled wbGain directly, and in
    // temperature mode Recompute derives it.
    Recompute(proc, false);
}

// Writes the settings under the keys LoadSettings uses, leaving out those the model does not
// support. It also changes the block, since the three stored regions are refreshed from the live
// pixel rectangles. Without a store it does nothing.
template <typename Sample>
void SaveSettings(PlProc<Sample> *proc)
{
    if (!proc || !proc->store)
        return;
    Implcfg *st = proc->store;
    PipelineSettings &s = proc->settings;
    const bool mono = isMono(proc);
    if (!mono) {
        st->PutU8("VideoDemosaic", s.videoDemosaic);
        st->PutU8("StillDemosaic", s.stillDemosaic);
    }
    st->PutU8("AutoExposureTarget", s.aeTarget);
    st->PutI32("AutoExposureEnable", std::int32_t(s.aeMode));
    st->PutU8("AutoExposureTarget", s.aeTarget);
    st->PutU8("AePercent", s.aePercent);
    if (proc->antiShutterSupported)
        st->PutU8("AntiShutterEffect", s.antiShutterEffect);
    st->PutU32(exposureKey(proc), s.exposureTime);
    st->PutU16("ExposureAGain", s.gain);
    if (!mono) {
        if (tempTintMode(proc)) {
            st->PutI32("WhiteBalanceTemp", s.temperature);
            st->PutI32("WhiteBalanceTint", s.tint);
        } else {
            // Takes the offset of 128 off again, so a working gain of 100 is stored as -28. The
            // values come from wbGain, not from the packed temperature field.
            st->PutI32("WBGainR", proc->wbGain[0] - 128);
            st->PutI32("WBGainG", proc->wbGain[1] - 128);
            st->PutI32("WBGainB", proc->wbGain[2] - 128);
        }
        st->PutI32("Hue", s.hue);
        st->PutI32("Saturation", s.saturation);
        st->PutI32("Brightness", s.brightness);
    }
    st->PutI32("Contrast", s.contrast);
    st->PutI32("Gamma", s.gamma);
    if (!mono)
        st->PutU8("MonochromeEnable", s.monochrome);
    st->PutU32("MirrorDirection", s.mirror);
    st->PutU8("AePolicy", s.aePolicy);
    st->PutI32("AeThreshold", std::int32_t(s.aeThreshold));
    // The pixel regions are the current truth at this point, so they are converted back before the
    // rectangles are written. A frame width or height of 0 yields 0 for the coordinates on that
    // axis.
    storedFromPixels(s.aeRect, proc->aeRegion, proc->procWidth, proc->procHeight);
    storedFromPixels(s.awbRect, proc->awbRegion, proc->procWidth, proc->procHeight);
    storedFromPixels(s.abbRect, proc->abbRegion, proc->procWidth, proc->procHeight);
    const char *names[3][4] = {{"AERectLeft", "AERectTop", "AERectRight", "AERectBottom"},
                               {"AWBRectLeft", "AWBRectTop", "AWBRectRight", "AWBRectBottom"},
                               {"ABBRectLeft", "ABBRectTop", "ABBRectRight", "ABBRectBottom"}};
    const std::int32_t *rects[3] = {s.aeRect, s.awbRect, s.abbRect};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i)
            st->PutI32(names[r][i], rects[r][i]);
    st->PutU32("HZ50", s.lightFrequency);
    st->PutI32("Negative", (s.flags & kProcNegative) ? 1 : 0);
    if (proc->modelFlags & MF_LOW_NOISE)
        st->PutI32("LowNoise", (s.flags & kProcLowNoise) ? 1 : 0);
    st->PutU32("Rotate", (s.flags & kProcRotate90) ? 90 : (s.flags & kProcRotate180) ? 180 : (s.flags & kProcRotate270) ? 270 : 0);
    // Curve 1 is tested first because loading the value 1 leaves the curve 2 bit from the defaults
    // set. With both bits present, 1 is written back.
    st->PutU32("ToneMapping", (s.flags & kProcToneCurve1) ? 1 : (s.flags & kProcToneCurve2) ? 2 : 0);
    if (proc->modelFlags & MF_CG)
        st->PutU8("CG", std::uint8_t(((s.flags & kProcConversionGain1) ? 2 : 0) | ((s.flags & kProcConversionGain0) ? 1 : 0)));
    st->PutI32("USM", std::int32_t((s.flags & kProcSharpenMask) >> kProcSharpenShift));
    st->PutU8("DynamicDefectT1", s.defectT1);
    st->PutU8("DynamicDefectT2", s.defectT2);
}

// Adopts the block of an earlier processor. Image adjustments are limited to their ranges on a
// copy, monochrome models get neutral colour values, and the result replaces the whole block
// before everything derived is rebuilt.
template <typename Sample>
void CarryOverSettings(PlProc<Sample> *proc, const PipelineSettings &carried)
{
    if (!proc)
        return;
    PipelineSettings s = carried;
    s.aeTarget = std::clamp<std::uint8_t>(s.aeTarget, 16, 220);
    if (isMono(proc)) {
        s.saturation = 128;
        s.brightness = 0;
        s.hue = 0;
        s.monochrome = 1;
        s.temperature = kTempDefault;
        s.tint = kTintDefault;
    } else {
        s.hue = std::clamp(s.hue, -180, 180);
        s.saturation = std::clamp(s.saturation, 0, 255);
        s.brightness = std::clamp(s.brightness, -64, 64);
        // Only real temperatures and tints are limited here. In gain mode the fields hold packed
        // gains, which Recompute limits after unpacking.
        if (tempTintMode(proc)) {
            s.temperature = std::clamp(s.temperature, kTempMin, kTempMax);
            s.tint = std::clamp(s.tint, kTintMin, kTintMax);
        }
    }
    s.contrast = std::clamp(s.contrast, -100, 100);
    s.gamma = std::clamp(s.gamma, 20, 180);
    // NaN fails both comparisons and takes the default.
    s.vignetAmount = (s.vignetAmount >= -100.0 && s.vignetAmount <= 100.0) ? s.vignetAmount
                     : s.vignetAmount > 100.0                              ? 100.0
                     : s.vignetAmount < -100.0                             ? -100.0
                                                                           : 0.0;
    s.vignetMidPoint = (s.vignetMidPoint >= 0.0 && s.vignetMidPoint <= 0.25) ? s.vignetMidPoint
                       : s.vignetMidPoint > 0.25                              ? 0.25
                       : s.vignetMidPoint < 0.0                               ? 0.0
                                                                              : 0.125;
    // An empty or reversed region, where left reaches right or top reaches bottom, is replaced by
    // the central default.
    if (s.abbRect[0] >= s.abbRect[2] || s.abbRect[1] >= s.abbRect[3])
        setDefaultRegion(s.abbRect);
    proc->settings = s;
    proc->exposureDefault = s.exposureTime;
    proc->currentGain = s.gain;
    // The new processor's wbGain does not travel with the block, so in gain mode it has to be
    // unpacked from temperature and tint.
    Recompute(proc, true);
}

// Rebuilds everything derived from the block. Gains must be settled before the white balance
// tables, which multiply by them. Pass unpackGains as true when the block is newer than wbGain; it
// has no effect in temperature mode, where the gains are recalculated either way.
template <typename Sample>
void Recompute(PlProc<Sample> *proc, bool unpackGains)
{
    if (!proc)
        return;
    PipelineSettings &s = proc->settings;
    proc->ClampRectToImage(&proc->aeRegion, s.aeRect);
    proc->ClampRectToImage(&proc->awbRegion, s.awbRect);
    proc->ClampRectToImage(&proc->abbRegion, s.abbRect);
    if (tempTintMode(proc)) {
        TempTint2Gain(s.temperature, s.tint, proc->wbGain);
    } else {
        if (unpackGains) {
            // Reverses the packing: 0x800064 gives red 100 and green 128.
            proc->wbGain[0] = std::int32_t(std::uint32_t(s.temperature) & 0xFFFF);
            proc->wbGain[1] = std::int32_t(std::uint32_t(s.temperature) >> 16);
            proc->wbGain[2] = s.tint;
        }
        // The floor of 1 stops a zero gain from wiping out a channel's product in RebuildWbTables.
        for (std::int32_t &g : proc->wbGain)
            g = std::clamp(g, 1, 255);
    }
    BuildLevelTables(proc);
    RebuildWbTables(proc);
    SetColorMatrixTables(proc);
    RebuildToneTable(proc);
}

// Multiplies base and user gains per channel and scales the products so that the smallest becomes
// 1.0. No channel is darkened, and samples that reach full scale stay there. Products 200, 100 and
// 150 give ratios 2, 1 and 1.5.
template <typename Sample>
void RebuildWbTables(PlProc<Sample> *proc)
{
    if (!proc)
        return;
    const std::uint32_t N = maxSample<Sample>(proc->bitDepth);
    const std::int64_t r = std::int64_t(proc->baseWbGain[0]) * proc->wbGain[0];
    const std::int64_t g = std::int64_t(proc->baseWbGain[1]) * proc->wbGain[1];
    const std::int64_t b = std::int64_t(proc->baseWbGain[2]) * proc->wbGain[2];
    int hook[3] = {256, 256, 256};
    // Equal products need no correction, so the flag is cleared and the old table contents are
    // left as they are.
    if (r == g && g == b) {
        proc->softwareWbActive = false;
    } else {
        const std::int64_t m = std::min({r, g, b});
        const std::int64_t gains[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
            auto &t = proc->wbTables[std::size_t(c)];
            const double ratio = m > 0 ? double(gains[c]) / double(m) : 1.0;
            for (std::size_t i = 0; i < t.size(); ++i) {
                // With ratio 2 and an 8-bit maximum of 255, entry 100 becomes 200 and entry 128 is
                // held at 255. Fractions are cut off.
                const double v = double(i) * ratio;
                t[i] = Sample(v >= double(N) ? N : std::uint32_t(v));
            }
        }
        proc->softwareWbActive = true;
        if (m > 0) {
            // The device hook takes the same ratios in units of 1/256, so 2, 1 and 1.5 become 512,
            // 256 and 384. If one exceeds 65535, all three stay at 256, which avoids sending a
            // partly limited set.
            const std::int64_t q[3] = {r * 256 / m, g * 256 / m, b * 256 / m};
            if (q[0] <= 65535 && q[1] <= 65535 && q[2] <= 65535)
                for (int c = 0; c < 3; ++c)
                    hook[c] = int(q[c]);
        }
    }
    // The hook also runs when the gains are equal, so an earlier correction in the device is
    // replaced by the neutral 256.
    if (isIsp(proc) && proc->hooks.deviceWhiteBalance)
        proc->hooks.deviceWhiteBalance(proc->hooks.context, hook);
    // Publishing comes last, once both the tables and the flag are final.
    publishTables(proc);
}

// Builds the contrast, brightness and gamma curve for whichever side applies it. The host path
// uses no model curve. Otherwise the table is handed to the device gamma hook, at the model's own
// bit depth if 8-bit frames come from a deeper model.
template <typename Sample>
void RebuildToneTable(PlProc<Sample> *proc)
{
    if (!proc)
        return;
    const PipelineSettings &s = proc->settings;
    if (!isIsp(proc) || proc->hostToneCurve || proc->forceHostTone) {
        CalcToneCurveLut(proc->toneTable.data(), proc->bitDepth, s.contrast, s.brightness, s.gamma, nullptr);
        publishTables(proc);
        return;
    }
    const bool curves = proc->model && proc->model->hasCurve;
    const int modelBits = proc->model && proc->model->bitDepth ? proc->model->bitDepth : proc->bitDepth;
    if constexpr (sizeof(Sample) == 1) {
        if (modelBits > 8) {
            // One entry per input level: a 12-bit model needs 4096. The processor's 8-bit table
            // cannot hold these values, hence the temporary.
            std::vector<std::uint16_t> deep(std::size_t(1) << std::min(modelBits, 16));
            const std::uint16_t *curve = nullptr;
            // Either tone curve flag enables a curve here, and a user curve takes precedence over
            // the fixed one.
            if (curves && (s.flags & (kProcToneCurve1 | kProcToneCurve2)))
                curve = !proc->userTone16.empty() ? proc->userTone16.data() : fixedToneCurve16(modelBits);
            CalcToneCurveLut(deep.data(), std::uint8_t(modelBits), s.contrast, s.brightness, s.gamma, curve);
            if (proc->hooks.deviceGamma)
                proc->hooks.deviceGamma(proc->hooks.context, deep.data(), std::uint8_t(modelBits));
            // The processor's own table was not touched, so there is nothing to publish.
            return;
        }
        CalcToneCurveLut(proc->toneTable.data(), proc->bitDepth, s.contrast, s.brightness, s.gamma,
                         curves ? ToneMapCurve8(proc) : nullptr);
    } else {
        CalcToneCurveLut(proc->toneTable.data(), proc->bitDepth, s.contrast, s.brightness, s.gamma,
                         curves ? ToneMapCurve16(proc) : nullptr);
    }
    if (proc->hooks.deviceGamma)
        proc->hooks.deviceGamma(proc->hooks.context, proc->toneTable.data(), proc->bitDepth);
    publishTables(proc);
}

// Returns false only for null arguments. Monochrome models accept the call and ignore it, and
// unchanged values return early without rebuilding.
template <typename Sample>
bool PL_SetHSB(PlProc<Sample> *proc, const int hsb[3])
{
    if (!proc || !hsb)
        return false;
    if (isMono(proc))
        return true;
    PipelineSettings &s = proc->settings;
    if (hsb[0] == s.hue && hsb[1] == s.saturation && hsb[2] == s.brightness)
        return true;
    ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, "%s: %d, %d, %d", "PL_SetHSB", hsb[0], hsb[1], hsb[2]);
    // Must be worked out before the new value is stored. It compares the limited value, so asking
    // for 100 when 64 is already set does not rebuild the tone table.
    const bool brightnessChanged = std::clamp(hsb[2], -64, 64) != s.brightness;
    s.hue = std::clamp(hsb[0], -180, 180);
    s.saturation = std::clamp(hsb[1], 0, 255);
    s.brightness = std::clamp(hsb[2], -64, 64);
    // The colour matrix tables are refreshed for any change, while the tone table takes only
    // brightness from these three.
    SetColorMatrixTables(proc);
    if (brightnessChanged)
        RebuildToneTable(proc);
    return true;
}

// Updates the automatic exposure limits, with each maximum passed before its minimum. Zero leaves
// a limit unchanged.
template <typename Sample>
void PL_SetAutoExpoRange(PlProc<Sample> *proc, std::uint32_t maxTime, std::uint32_t minTime, std::uint16_t maxGain,
                         std::uint16_t minGain)
{
    if (!proc)
        return;
    const std::uint16_t gMin = modelGain(proc->model, 0), gMax = modelGain(proc->model, 1);
    if (maxTime) {
        // A maximum is first lowered to what the hardware range allows and dropped if it falls
        // below the range. With gains of 100 to 1000, a maximum of 5000 becomes 1000 and one of 50
        // is ignored.
        const std::uint32_t t = std::min(maxTime, proc->exposureMax);
        if (t >= proc->exposureMin)
            proc->aeMaxTime = t;
    }
    if (maxGain) {
        const std::uint16_t g = std::min(maxGain, gMax);
        if (g >= gMin)
            proc->aeMaxGain = g;
    }
    if (minTime) {
        // Minimums work the other way round: they are raised to the bottom of the range and
        // dropped if they lie above its top.
        const std::uint32_t t = std::max(minTime, proc->exposureMin);
        if (t <= proc->exposureMax)
            proc->aeMinTime = t;
    }
    if (minGain) {
        const std::uint16_t g = std::max(minGain, gMin);
        if (g <= gMax)
            proc->aeMinGain = g;
    }
    ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, "%s: %u, %u, %hu, %hu", "PL_SetAutoExpoRange", proc->aeMinTime,
                    proc->aeMaxTime, proc->aeMinGain, proc->aeMaxGain);
}

// The template bodies live in this source file, so other files can link only to the forms
// instantiated here. A new public template needs its own line in this list.
#define TV_INSTANTIATE(S)                                                                                          \
    template void ResetSettings(PlProc<S> *);                                                                      \
    template void LoadSettings(PlProc<S> *);                                                                       \
    template void SaveSettings(PlProc<S> *);                                                                       \
    template void CarryOverSettings(PlProc<S> *, const PipelineSettings &);                                        \
    template void Recompute(PlProc<S> *, bool);                                                                    \
    template void RebuildWbTables(PlProc<S> *);                                                                    \
    template void RebuildToneTable(PlProc<S> *);                                                                   \
    template bool PL_SetHSB(PlProc<S> *, const int[3]);                                                            \
    template void PL_SetAutoExpoRange(PlProc<S> *, std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t);
TV_INSTANTIATE(std::uint8_t)
TV_INSTANTIATE(std::uint16_t)
#undef TV_INSTANTIATE

} // namespace orvikcam
