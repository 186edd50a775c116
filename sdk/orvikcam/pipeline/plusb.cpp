#include "plusb.h"

namespace orvikcam {

namespace {

void putLe(PresetRecord &record, std::size_t offset, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        record[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

std::uint32_t getLe32(const PresetRecord &record, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(record[offset + std::size_t(i)]) << (8 * i);
    return v;
}

} // namespace

void FillUsbPresetDefaults(PresetRecord &record, const ModelRecord *model, std::uint32_t videoTimeUs)
{
    putLe(record, kPresetTriggerTimeOffset, kUsbTriggerExpoUs, 4);
    putLe(record, kPresetVideoTimeOffset, videoTimeUs, 4);
    if (!model)
        return;
    const std::uint32_t flags = getLe32(record, kPresetFlagsOffset) & ~kPresetFormatMask;
    putLe(record, kPresetFlagsOffset,
          flags | (std::uint32_t(PixelFormatFromFlags(*model)) << kPresetFormatShift & kPresetFormatMask), 4);
    if (model->flags & MF_BLACKLEVEL)
        putLe(record, kPresetBlackLevelOffset, 1, 2);
}

void ApplyUsbExposureLimits(PlBase &p, std::uint32_t minUs, std::uint32_t maxUs, std::uint32_t defaultUs)
{
    if (p.model)
        p.aeMaxGain = std::min<std::uint16_t>(p.aeMaxGain, p.model->gainMax);
    p.exposureMin = minUs;
    p.exposureMax = maxUs;
    p.exposureDefault = defaultUs;
    p.aeMaxTime = std::min(p.aeMaxTime, maxUs);
    p.aeMinTime = std::max(p.aeMinTime, minUs);
    p.videoModeTime = defaultUs;
    p.triggerModeTime = std::min(kUsbTriggerExpoUs, maxUs);
}

} // namespace orvikcam
