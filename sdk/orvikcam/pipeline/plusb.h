#pragma once

// The pipeline operations every USB camera model shares. A model class is
// its family's model base first and PlUsb<itself> second, so one object is
// the device and its pipeline:
//
//   class CModel : public CSonyCmosModel, public PlUsb<CModel> { ... };
//
// The model's constructor body calls AttachModel() once both parts exist.
// Destruction runs the pipeline part first, then the device part.
//
// What differs by family base reaches PlUsb through three functions found by
// argument lookup on the model: UsbModelExposureRange (the model's exposure
// limits), UsbModelOpen (the device open) and UsbModelRead (one raw frame).
// The Sony CMOS family's are below; another family declares its own
// overloads beside its base class, or carries the hooks as members
// (ExposureRange, OpenDevice, ReadModelFrame), taken by the forms below.

#include "modelrecord.h"
#include "orvikcamlog.h"
#include "pipelinesettings.h"
#include "plbase.h"
#include "implcfg.h"
#include "sonycmos.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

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

// A model's exposure range in microseconds.
struct UsbExposureRange {
    std::uint32_t minUs, maxUs, defaultUs;
};

// Samples of one read: the region's area when one is given and the model
// honours it, else width x height; false for an empty or oversized frame.
bool UsbReadPixels(int width, int height, const RoiRect *region, bool honourRegion, std::uint32_t *pixels);

// The Sony CMOS family's hooks.
inline UsbExposureRange UsbModelExposureRange(const CSonyCmosModel &m)
{
    return {m.m_constants.expoMin, m.m_constants.expoMax, m.m_constants.expoDefault};
}
HRESULT UsbModelOpen(CSonyCmosModel &m, bool firmwareUpdate);
int UsbModelRead(CSonyCmosModel &m, PlBase &pipeline, FrameRecord &record, int width, int height,
                 const RoiRect *region);

// Models that carry the hooks as members.
template <typename M, typename = decltype(std::declval<const M &>().ExposureRange())>
UsbExposureRange UsbModelExposureRange(const M &m)
{
    return m.ExposureRange();
}
template <typename M, typename = decltype(std::declval<M &>().OpenDevice(true))>
HRESULT UsbModelOpen(M &m, bool firmwareUpdate)
{
    return m.OpenDevice(firmwareUpdate);
}
template <typename M, typename = decltype(std::declval<M &>().ReadModelFrame(nullptr, 0, 0, nullptr))>
int UsbModelRead(M &m, PlBase &, FrameRecord &record, int width, int height, const RoiRect *region)
{
    return m.ReadModelFrame(&record, width, height, region);
}

// Exposure limits of a new model object: the model's range, the
// auto-exposure bounds drawn into it, the video time at its default and the
// trigger time at most the maximum.
void ApplyUsbExposureLimits(PlBase &pipeline, std::uint32_t minUs, std::uint32_t maxUs, std::uint32_t defaultUs);

// First steps of a model's start: a failed open is reported and nothing is
// written; without a pipeline E_UNEXPECTED; then the pipeline's first step
// for resolution r.
HRESULT BeginUsbStart(HRESULT openResult, PlBase *pipeline, std::uint8_t r);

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
        const UsbExposureRange e = UsbModelExposureRange(m);
        ApplyUsbExposureLimits(*this, e.minUs, e.maxUs, e.defaultUs);
    }

    // First steps of every model's start: a failed open is reported and
    // nothing is written; then the pipeline's first step for resolution r.
    HRESULT BeginStart(std::uint8_t r) { return BeginUsbStart(self().m_hrOpen, this, r); }

    HRESULT EnsureOpen(void *, void *) override { return UsbModelOpen(self(), store && store->updatefw()); }

    int ReadFrame(FrameRecord *record, int width, int height, const RoiRect *region,
                  Win::AutoResetEvent *) override
    {
        if (!record || !record->buffer)
            return -1;
        return UsbModelRead(self(), *this, *record, width, height, region);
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
            FillUsbPresetDefaults(*record, model, UsbModelExposureRange(self()).defaultUs);
    }

    std::uint32_t GetOption84() override { return 0; }

private:
    Model &self() { return static_cast<Model &>(*this); }
};

} // namespace orvikcam
