#pragma once

// What the CMOS models whose sensor sits behind the USB controller share:
// the device open, the frame read, plain sensor reads, the default linear
// tables, the exposure arithmetic of the two register families and the
// region checks. Each model is CCmosModel first and PlCmos<itself> second:
//
//   class CModel : public CCmosModel, public PlCmos<CModel> { ... };
//
// and its constructor body calls AttachModel() once both parts exist.

#include "cmosvalues.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "plbase.h"
#include "plproc.h"
#include "plusb.h"
#include "sensorfamilies.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace orvikcam {

// The built-in 8-bit linear table of a model (256 entries; none for the
// bridge models).
const std::array<std::uint8_t, 256> *CmosLinearTable(CmosModel model);

// Lines of the 8-bit register family: (t * clockMHz + rowTime / 2) / rowTime,
// 0 for a zero row time or a quotient beyond 32 bits.
std::uint32_t Cmos8ExposureLines(std::uint32_t microseconds, std::uint64_t clockMHz, std::uint64_t rowTime);
// What register 0x09 gets: the line count, at most 65535 (a longer count
// would wrap to a short exposure).
std::uint16_t Cmos8ExposureRegister(std::uint32_t lines);

// A region rectangle in bounds: all zero (or not inside width x height with
// a positive size) gives the whole width x height; edges are clamped first.
RoiRect CmosRegion(const RoiRect &region, std::int32_t width, std::int32_t height);

// Left rounded down, right up to a multiple of step; odd top lowered, odd
// bottom raised by one.
RoiRect CmosAlignRoi(const RoiRect &requested, std::int32_t step);

// The device part every model of the family shares.
class CCmosModel : public CCmos
{
public:
    struct OpenForm {
        bool legacyStart;
        bool selectInterface;
        bool resetPort; // ResetPort and 50 ms after the open
    };
    struct ReadForm {
        bool repeatOnStill;  // two reads when the grab record has bit 15
        bool regionInRead;   // the read is sized by the region
    };

    CCmosModel(CmosModel which, OpenForm open, ReadForm read, const ModelRecord *record, Implcfg *settings,
               const char16_t *devicePath);

    // Opens the device once; later calls return the stored result.
    HRESULT OpenCmos();
    // One raw 8-bit frame into record's buffer; 1 a frame, 0 none, < 0 an error.
    int ReadCmosFrame(FrameRecord *record, int width, int height, const RoiRect *region, std::uint32_t maxExposureUs);
    // Plain sensor read (request 0x0A, value 0, 3 bytes; value high byte first).
    HRESULT SensorRead(std::uint16_t reg, std::uint16_t *value, std::uint8_t *firstByte = nullptr);

    // Per-model steps of the open after bOpenUSB (and the port reset).
    virtual HRESULT AfterOpen() { return S_OK; }
    // Block size of a frame read of width samples a line.
    virtual std::uint32_t FrameBlock(int width) { return std::uint32_t(width) * 128; }
    // Bytes the camera adds to a frame.
    virtual std::uint32_t FrameExtra() { return 0; }

    bool superSpeed() const;
    std::uint8_t currentResolution() const { return m_resolutionIndex ? *m_resolutionIndex : 0; }

    const CmosModelValues &m_values;
    const CmosModel m_which;
    const OpenForm m_open;
    const ReadForm m_read;
    // Frame reads made so far (a still grab makes two where the model repeats).
    std::uint32_t m_frameReads = 0;
};

template <typename Model>
class PlCmos : public PlBase
{
public:
    PlCmos(const ModelRecord *record, Implcfg *store, CmosModel which)
        : PlBase(record, store, nullptr, CmosValues(which).bayer, CmosValues(which).readoutEntries,
                 CmosValues(which).eSize)
    {
    }

    // Links the pipeline to its device, sets the model's limits and
    // installs its default linear table.
    void AttachModel()
    {
        Model &m = self();
        device = &m;
        m.m_resolutionIndex = &resolution;
        const CmosModelValues &v = m.m_values;
        ApplyUsbExposureLimits(*this, v.expoMin, v.expoMax, v.expoDefault);
        triggerModeTime = std::min(triggerModeTime, kCmosTriggerExpoUs);
        if (const auto *t = CmosLinearTable(m.m_which))
            putLinear(t->data(), nullptr);
    }

    HRESULT EnsureOpen(void *, void *) override { return self().OpenCmos(); }

    int ReadFrame(FrameRecord *record, int width, int height, const RoiRect *region,
                  Win::AutoResetEvent *) override
    {
        return self().ReadCmosFrame(record, width, height, region, exposureMax);
    }

    void EnableIsp() override
    {
        Model &m = self();
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %s", "IspEnWB", "true");
        m.WriteReg(0xFC00, 1);
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %s", "IspEnMatrix", "true");
        m.WriteReg(0xF800, 1);
    }

    bool IsDefectMapOnDevice() override { return false; }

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
            FillUsbPresetDefaults(*record, model, self().m_values.expoDefault);
    }

    std::uint32_t GetOption84() override { return 0; }

    // The 8-bit processor's exposure time, when it exists.
    bool processorTime(std::uint32_t *microseconds) const
    {
        if (!proc8)
            return false;
        std::lock_guard<std::mutex> lock(proc8->settingsMutex);
        *microseconds = proc8->settings.exposureTime ? proc8->settings.exposureTime : exposureDefault;
        return true;
    }

private:
    Model &self() { return static_cast<Model &>(*this); }
};

// The pipeline's colour matrix replaced and given to the processors.
void CmosPushColourMatrix(PlBase &pipeline, const double matrix[9]);
// WBGAIN switched off: the processors get unity white-balance gains.
void CmosUnityWbGains(PlBase &pipeline);

} // namespace orvikcam
