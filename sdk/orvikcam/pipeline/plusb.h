#pragma once

// The pipeline operations every USB camera model shares. A model class is
// its family's model base first and PlUsb<itself> second, so one object is
// the device and its pipeline:
//
//   class CModel : public CSonyCmosModel, public PlUsb<CModel> { ... };
//
// The model's constructor body calls AttachModel() once both parts exist.
// Destruction runs the pipeline part first, then the device part.

#include "modelrecord.h"
#include "orvikcamlog.h"
#include "pipelinesettings.h"
#include "plbase.h"
#include "implcfg.h"
#include "sonycmos.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orvikcam {

// Trigger-mode exposure every USB model starts with and never exceeds.
constexpr std::uint32_t kUsbTriggerExpoUs = 5000000;

// Preset record fields the model fills.
constexpr std::size_t kPresetBlackLevelOffset = 422;      // u16
constexpr std::size_t kPresetTriggerTimeOffset = 428;     // u32
constexpr std::size_t kPresetVideoTimeOffset = 432;       // u32
constexpr std::size_t kPresetFlagsOffset = 256 + offsetof(PipelineSettings, flags); // u32
constexpr std::uint32_t kPresetFormatShift = 16;          // bits 16..19 of the flags: pixel format
constexpr std::uint32_t kPresetFormatMask = 0xFu << kPresetFormatShift;

// Resolutions a constants row lists.
inline std::uint32_t SonyCmosResolutionCount(const SonyCmosConstants &c)
{
    std::uint32_t n = 0;
    while (n < 3 && c.resolutions[n][0])
        ++n;
    return n;
}

// The model's part of a default preset record.
void FillUsbPresetDefaults(PresetRecord &record, const ModelRecord *model, std::uint32_t videoTimeUs);

// Exposure limits of a new model object: the model's range, the
// auto-exposure bounds drawn into it, the video time at its default and the
// trigger time at most the maximum.
void ApplyUsbExposureLimits(PlBase &pipeline, std::uint32_t minUs, std::uint32_t maxUs, std::uint32_t defaultUs);

template <typename Model>
class PlUsb : public PlBase
{
public:
    PlUsb(const ModelRecord *record, Implcfg *store, std::uint8_t bayerCode, std::uint32_t defectLists,
          std::uint32_t frameBytes)
        : PlBase(record, store, nullptr, bayerCode, defectLists, frameBytes)
    {
    }

    // Links the pipeline to its device and sets the model's limits.
    void AttachModel()
    {
        Model &m = self();
        device = &m;
        m.m_resolutionIndex = &resolution;
        const SonyCmosConstants &c = m.m_constants;
        ApplyUsbExposureLimits(*this, c.expoMin, c.expoMax, c.expoDefault);
    }

    HRESULT EnsureOpen(void *, void *) override
    {
        return self().CSonyCmosModel::EnsureOpen(store && store->updatefw());
    }

    int ReadFrame(FrameRecord *record, int width, int height, const RoiRect *region,
                  Win::AutoResetEvent *) override
    {
        if (!record || !record->buffer)
            return -1;
        Model &m = self();
        std::int64_t w = width, h = height;
        if (region && m.m_constants.regionInRead) {
            w = std::int64_t(region->right) - region->left;
            h = std::int64_t(region->bottom) - region->top;
        }
        if (w <= 0 || h <= 0 || w * h > 0xFFFFFFFFll)
            return -1;
        const bool high = isWideFormat(record->pixelFormat);
        const std::uint32_t pixels = std::uint32_t(w * h);
        FrameStamp stamp;
        bool timed = false;
        const int r = m.CSonyCmosModel::ReadFrame(static_cast<std::uint8_t *>(record->buffer), pixels, high,
                                                  exposureMax, grabAbort, &stamp, &timed);
        if (r == 1) {
            const std::uint32_t samples = pixels * (high ? 2u : 1u);
            const std::uint32_t trailer = SonyCmosTrailer(m.m_constants, m.m_fpgaVersion);
            record->received = samples + trailer;
            if (timed) {
                record->info.flags |= 0x3;
                record->info.sequence = stamp.sequence;
                record->info.timestamp = stamp.timestampUs;
            } else if (trailer == 4) {
                // The plain trailer is the camera's frame counter (little-endian).
                const auto *t = static_cast<const std::uint8_t *>(record->buffer) + samples;
                record->info.flags |= 0x1;
                record->info.sequence = std::uint32_t(t[0] | t[1] << 8 | t[2] << 16) | std::uint32_t(t[3]) << 24;
            }
        }
        return r;
    }

    void EnableIsp() override
    {
        Model &m = self();
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %s", "IspEnWB", "true");
        m.WriteReg(0xFC00, 1);
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %s", "IspEnMatrix", "true");
        m.WriteReg(0xF800, 1);
    }

    bool IsDefectMapOnDevice() override { return self().m_framing2630 != 0; }

    void GetTriggerWaitParameters(int *percent, int *extraMs, int *third) override
    {
        if (percent)
            *percent = 102;
        if (extraMs)
            *extraMs = 4000;
        if (third)
            *third = 8000;
    }

    void FillPresetDefaults(PresetRecord *record) override
    {
        if (record)
            FillUsbPresetDefaults(*record, model, self().m_constants.expoDefault);
    }

    std::uint32_t GetOption84() override { return 0; }

private:
    Model &self() { return static_cast<Model &>(*this); }
};

} // namespace orvikcam
