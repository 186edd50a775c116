#pragma once

// GImpl: the device of a camera reached over Ethernet, with its pipeline part
// and its IO channel in one object. Every device operation becomes a command
// on the camera's GCam; what the camera supports comes from its description
// (parameter list, feature word, flags), and a feature it does not list
// answers E_NOTIMPL without traffic.

#include "frontbuffer.h"
#include "gcam_transport.h"
#include "icam.h"
#include "plbase.h"
#include "usb_io.h"

#include <functional>
#include <memory>

namespace gige {

class GImpl : public orvikcam::ICam, public orvikcam::PlBase, public orvikcam::CIo
{
public:
    using GetBuffer = std::function<orvikcam::FrontBuffer *()>;
    using FrameDone = std::function<void(orvikcam::FrontBuffer *, bool ok)>;

    // The pipeline part is sized and seeded from the camera's description;
    // model and settings belong to the camera object.
    GImpl(std::shared_ptr<GCam> camera, const orvikcam::ModelRecord *model, Implcfg *settings);
    ~GImpl() override;

    // Front buffer of a camera: width x (height + 1) of resolution 0 + 512,
    // doubled (+ 1024) for sample depths above 8 bits.
    static std::uint32_t frameBufferBytes(const GigeCameraInfo &info);
    // Resolution count of the pipeline: two-field readout (flag 0x20) doubles it less one.
    static std::uint32_t resolutionCount(const GigeCameraInfo &info);

    // Keeps the pipeline's two callbacks and opens the camera's session.
    HRESULT openSession(GetBuffer getBuffer, FrameDone frameDone);
    // ICam's open as the pipeline calls it: hooks points to a FrontBufferHooks (null: none).
    HRESULT open(void *hooks, void *eventSink, std::uint32_t flags) override;
    void close() override;
    // The camera connection; null once closed.
    std::shared_ptr<GCam> connection() const { return m_camera; }
    // One complete frame from the stream engine (GPkt pointers in order).
    void onframe(const void *packets, std::size_t count);

    // Keeps a copy of the defect table in the connection; null or empty clears it.
    void KeepDefectTable(const void *table, std::uint32_t length);

    // Waits of the block transfers, in milliseconds.
    static std::uint16_t eepromReadTimeout(std::uint32_t length) { return std::uint16_t(190 + 3 * ((length * 120) >> 10)); }
    static std::uint16_t eepromWriteTimeout(std::uint32_t length) { return std::uint16_t(190 + 3 * ((length * 240) >> 10)); }

    // ICam.
    void bWriteRoi(const orvikcam::RoiRect *list, int count, const orvikcam::RoiRect &real) override;
    void bWriteRoi(const orvikcam::RoiRect &roi) override;
    bool IsOpen() override { return true; }
    orvikcam::DeviceCounters GetCounters() override;
    HRESULT StartStream(bool start) override;
    HRESULT DeviceReset() override { return putValue(3, 1); }
    HRESULT IspEn(bool on) override { return putValue(3, on ? 1 : 0); }
    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override { return putValue(12, percent); }
    HRESULT SetExpoTimeGain(std::uint32_t microseconds, std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t speedLevel, std::uint32_t flags) override;
    std::uint32_t ReadDefect(void *buffer) override;
    HRESULT FirstPush() override { return putValue(0x10000002, 1); }
    void ApplyTriggerMode() override;
    HRESULT Trigger(std::uint16_t frames) override { return putValue(0x2029, frames); }
    orvikcam::RoiRect AlignRoi(const orvikcam::RoiRect &requested) override;
    HRESULT SetLedState(std::uint16_t index, std::uint16_t state, std::uint16_t period) override;
    std::int32_t ReadEEPROM(std::uint32_t address, std::uint8_t *buffer, std::uint32_t length) override;
    std::int32_t WriteEEPROM(std::uint32_t address, const std::uint8_t *data, std::uint32_t length) override;
    std::int32_t GetEepromSize() override;
    std::int32_t RwcFlash(std::uint32_t action, std::uint32_t address, std::uint32_t length, void *buffer) override;
    std::uint16_t GetRevision() override;
    HRESULT GetProductionDate(char *text) override;
    HRESULT GetFwVersion(char text[16]) override;
    HRESULT GetHwVersion(char text[16]) override;
    HRESULT GetFpgaVersion(char *text) override;
    HRESULT SetHeat(std::uint32_t level) override;
    HRESULT SetTecTarget(std::int32_t target) override;
    HRESULT SetFan(std::uint32_t level) override;
    HRESULT SetBlackLevel(std::uint32_t level) override;
    HRESULT GetTemperature(std::int16_t *temperature) override;
    HRESULT IspSetWB(const std::int32_t gains[3]) override;
    HRESULT IspSetBB(const std::uint16_t offsets[3]) override;
    HRESULT IspSetMatrix(const double matrix[9]) override;
    HRESULT IspSetAWBRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    HRESULT IspSetAERect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    HRESULT IspSetABBRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    HRESULT IspSetGamma(const std::uint16_t *table, std::int32_t bitDepth) override;
    bool IspAdvanced() override;
    HRESULT Pause(bool on) override;
    HRESULT DdrFlush() override;
    HRESULT SetDdrRealtime(bool on) override;
    std::uint32_t GetPreciseMax() override;
    std::uint32_t GetPreciseMin() override;
    HRESULT SetPrecise(std::uint32_t value) override;
    HRESULT SetBandwidth(std::uint32_t percent, bool precise) override;
    bool IspOwnsGamma() override;
    bool HasSharpening() override { return has(20); }
    bool HasDenoise() override { return has(21); }
    HRESULT SetDenoise(std::int32_t level) override { return putValue(21, std::uint8_t(level)); }
    bool HasSequencer() override;
    bool HasCapabilityFour() override;
    bool CanSetExpoBoth() override { return has(24); }
    HRESULT SetAutoExposurePercent(std::uint32_t percent) override { return putValue(24, std::uint8_t(percent)); }
    bool HasAntiShutter() override { return has(26); }
    HRESULT SetAntiShutter(std::uint32_t value) override { return putValue(26, std::uint8_t(value)); }
    bool HasExposureDelay() override { return has(8272) || has(8273) || has(8275); }
    HRESULT SetExposurePostDelay(std::uint32_t value) override { return delay(8272, value); }
    HRESULT SetExposurePreDelay(std::uint32_t value) override { return delay(8273, value); }
    HRESULT SetLinePostDelay(std::uint32_t value) override { return delay(8275, value); }
    HRESULT SetLinePreDelay(std::uint32_t value) override { return delay(8275, value); }
    orvikcam::IspOffsetRecord GetIspOffset() override;
    HRESULT GetGigeStatus(std::uint32_t *value) override { return readValue(34, value); }
    HRESULT SetGlobalReset(bool on) override { return putValue(23, on ? 1 : 0); }
    bool HasGlobalReset() override { return has(23); }
    HRESULT GetSequencerOnOff(bool *on) override;
    HRESULT SetSequencerOnOff(bool on) override;
    HRESULT SetSequencerNumber(std::uint32_t count) override;
    HRESULT SetSequencerExpoTime(std::uint32_t entry, std::uint32_t microseconds) override;
    HRESULT SetSequencerExpoGain(std::uint32_t entry, std::uint16_t percent) override;
    std::int32_t GetEventHardware(std::uint32_t) override { return 0; }
    HRESULT SetEventHardware(std::uint32_t type, bool on) override;
    HRESULT SetTestPattern(std::uint32_t pattern) override;
    HRESULT bEnableLevelRange(bool) override { return S_OK; }
    HRESULT bWriteLevelRange(std::uint8_t, const orvikcam::RoiRect &, const std::uint16_t[4],
                             const std::uint16_t[4]) override
    {
        return S_OK;
    }
    HRESULT GetGigeStatusB(std::uint32_t *value) override { return readValue(4132, value); }
    HRESULT GetGigeStatusC(std::uint32_t *value) override { return readValue(4133, value); }
    std::int32_t GetTecVoltage() override;
    HRESULT SetTecVoltageMax(std::uint32_t value) override;
    HRESULT SetName(const char *name) override;
    HRESULT QueryName(char name[64]) override;
    std::int32_t WriteUart(const std::uint8_t *data, std::uint16_t length) override;
    std::int32_t ReadUart(std::uint8_t *buffer, std::uint16_t length) override;
    bool HasHdr() override { return has(54) && has(55) && has(56); }
    HRESULT SetHdrKb(std::uint16_t k, std::uint16_t b) override;
    HRESULT SetHdrThreshold(std::uint16_t threshold) override { return putValue(56, threshold); }
    HRESULT GigeWrite(char area, std::uint32_t length, const void *data) override;
    std::int32_t GigeRead(char area, std::uint32_t length, void *buffer) override;
    HRESULT SetHeartbeatTimeout(std::uint32_t value) override { return putValue(60, value); }
    HRESULT SetOverclock(std::uint32_t level) override;
    std::uint32_t GetOverclockMax() override;
    void SetSkip(bool skip) override;
    HRESULT SetTec(bool on) override;
    HRESULT SetCg(std::uint32_t mode) override;
    HRESULT SetLowNoise(bool on) override;
    HRESULT SetLightSource(std::uint32_t index) override;

    // PlBase.
    void OnDefectBlock(const void *table, std::uint32_t length) override { KeepDefectTable(table, length); }
    // The description's sensor values: percent of the exposure, added milliseconds, third value.
    void GetTriggerWaitParameters(int *percent, int *extraMs, int *third) override;
    void FillPresetDefaults(orvikcam::PresetRecord *record) override;
    // (maximum << 16) | minimum of parameter 4127, 0 without it.
    std::uint32_t GetOption84() override;

    // CIo.
    HRESULT IoControl(std::int32_t line, std::uint32_t type, std::int32_t value, std::int32_t *out) override;
    void SetTriggerSource(std::int32_t value) override;
    std::int32_t IoWriteUart(const std::uint8_t *data, std::uint32_t length) override
    {
        return WriteUart(data, std::uint16_t(length));
    }
    std::int32_t IoReadUart(std::uint8_t *buffer, std::uint32_t length) override
    {
        return ReadUart(buffer, std::uint16_t(length));
    }
    bool HasIoExtension() override;

    // The IO-control command of an exported type, 0 when the type has none.
    static std::uint32_t ioCommand(std::uint32_t type);

private:
    bool has(std::uint32_t id) const;
    const GigeCameraInfo *info() const { return m_camera ? &m_camera->info() : nullptr; }
    HRESULT putValue(std::uint32_t code, std::uint32_t value, std::uint16_t timeout = 90, bool wait = false);
    HRESULT putFeature(std::uint32_t feature, std::uint32_t value);
    HRESULT record(std::uint32_t code, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0, std::uint32_t d = 0,
                   bool wait = false);
    HRESULT query(std::uint32_t code, const std::array<std::uint32_t, 4> &params, Bytes &reply, std::uint16_t timeout);
    HRESULT readValue(std::uint32_t code, std::uint32_t *value);
    HRESULT delay(std::uint32_t code, std::uint32_t value);
    HRESULT eepromCheck(std::uint32_t address, std::uint32_t length, const void *data) const;
    HRESULT copyText(const std::string &text, char *out, std::size_t capacity) const;
    const GigeResolution *currentResolution() const;
    // A parameter's default, 0 when the description lacks it.
    std::int32_t parameterDefault(std::uint32_t id) const;
    void seedPipeline();
    // The precise-rate terms of the current resolution; false when they would divide by zero.
    struct RateTerms {
        std::uint64_t lineTime = 0, t0 = 0, lines = 0, percentLine = 0;
    };
    bool rateTerms(RateTerms &terms) const;
    bool highDepthReadout() const;
    void setWaitPercent(std::uint32_t percent);
    std::int32_t readTextKind(std::uint32_t code, std::uint32_t size, void *out);

    std::shared_ptr<GCam> m_camera;
    std::uint16_t m_tecVoltageMax = 0; // maximum of parameter 4127
    GetBuffer m_getBuffer;
    FrameDone m_frameDone;
};

} // namespace gige
