/*
 * Supports USB cameras from preset to frame: it fills the preset defaults, sets the exposure
 * limits, begins the stream start and reads images. UsbModelRead sizes each read with
 * UsbReadPixels, then turns the trailer behind the samples into the frame's sequence and time.
 * Preset fields are written low byte first, whatever the host's byte order.
 */
#include "plusb.h"

namespace orvikcam {

namespace {

// Writes the low bytes of value: 0x1234 in two bytes becomes 34 12. Offset plus bytes must stay
// inside the record.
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

bool UsbReadPixels(int width, int height, const RoiRect *region, bool honourRegion, std::uint32_t *pixels)
{
    // 64-bit arithmetic keeps the product exact: 70000 x 70000 is 4,900,000,000, which exceeds 32
    // bits and is refused. On failure *pixels is not written.
    std::int64_t w = width, h = height;
    if (region && honourRegion) {
        w = std::int64_t(region->right) - region->left;
        h = std::int64_t(region->bottom) - region->top;
    }
    if (w <= 0 || h <= 0 || w * h > 0xFFFFFFFFll)
        return false;
    *pixels = std::uint32_t(w * h);
    return true;
}

HRESULT UsbModelOpen(CSonyCmosModel &m, bool firmwareUpdate) { return m.EnsureOpen(firmwareUpdate); }

int UsbModelRead(CSonyCmosModel &m, PlBase &p, FrameRecord &record, int width, int height, const RoiRect *region)
{
    std::uint32_t pixels = 0;
    if (!UsbReadPixels(width, height, region, m.m_constants.regionInRead, &pixels))
        return -1;
    const bool high = isWideFormat(record.pixelFormat);
    FrameStamp stamp;
    bool timed = false;
    const int r = m.ReadFrame(static_cast<std::uint8_t *>(record.buffer), pixels, high, p.exposureMax, p.grabAbort,
                              &stamp, &timed);
    if (r == 1) {
        const std::uint32_t samples = pixels * (high ? 2u : 1u);
        const std::uint32_t trailer = SonyCmosTrailer(m.m_constants, m.m_fpgaVersion);
        // Counts bytes, trailer included: 1920 x 1080 in a wide format is 4,147,200 plus 4.
        record.received = samples + trailer;
        if (timed) {
            record.info.flags |= 0x3;
            record.info.sequence = stamp.sequence;
            record.info.timestamp = stamp.timestampUs;
        } else if (trailer == 4) {
            // The plain trailer is the camera's frame counter (little-endian).
            const auto *t = static_cast<const std::uint8_t *>(record.buffer) + samples;
            record.info.flags |= 0x1;
            // The top byte is widened before its shift, as a value of 128 or more would overflow a
            // signed int.
            record.info.sequence = std::uint32_t(t[0] | t[1] << 8 | t[2] << 16) | std::uint32_t(t[3]) << 24;
        }
    }
    return r;
}

void FillUsbPresetDefaults(PresetRecord &record, const ModelRecord *model, std::uint32_t videoTimeUs)
{
    putLe(record, kPresetTriggerTimeOffset, kUsbTriggerExpoUs, 4);
    putLe(record, kPresetVideoTimeOffset, videoTimeUs, 4);
    if (!model)
        return;
    // Read back first so that only the format bits change.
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
    // The auto exposure range is only narrowed: a maximum of 350000 drops to a limit of 200000,
    // but 100000 stays.
    p.aeMaxTime = std::min(p.aeMaxTime, maxUs);
    p.aeMinTime = std::max(p.aeMinTime, minUs);
    p.videoModeTime = defaultUs;
    p.triggerModeTime = std::min(kUsbTriggerExpoUs, maxUs);
}

HRESULT BeginUsbStart(HRESULT openResult, PlBase *pipeline, std::uint8_t r)
{
    // The open error is returned first, even when the pipeline is null too.
    if (openResult < 0)
        return openResult;
    if (!pipeline)
        return E_UNEXPECTED;
    return pipeline->InitPipeLineStep1(r);
}

} // namespace orvikcam
