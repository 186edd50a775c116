#pragma once

// The 1280 x 1024 short-wave infrared models: Feldspar (two FPGA
// generations, below and from 0x300) and FeldsparV2 (I/O channel, precise
// frame rate, bandwidth, overclock, region lists, sequencer). Cooler, fan,
// camera-side sharpening and denoise.

#include "sonysensor.h"

#include <cstdint>

namespace orvikcam {

// The cooler's voltage limit: where it starts, and the only value allowed.
constexpr std::uint32_t kFeldsparTecVoltageMax = 96;

// Shutter line, frame length and whether the exposure lengthened the frame.
struct FeldsparLines {
    std::uint32_t shutter, frameLength;
    bool lengthened;
};
// Feldspar: old form t x 50 / (HMAX + 4), new (t - 8) x 74.25 / HMAX.
FeldsparLines FeldsparExposureLines(std::uint32_t us, std::uint32_t hmax, std::uint32_t height, bool newFpga);
// Line length of a speed level (another level counts as 2).
std::uint32_t FeldsparSpeedLineLength(std::uint32_t level, bool usb3, bool newFpga, bool wide, std::uint8_t r);

class CFeldsparCore : public CSonySensor
{
public:
    CFeldsparCore(bool v2, const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    void SetBitDepth(bool wide) override;
    void ApplyTriggerMode() override;
    HRESULT Trigger(std::uint16_t frames) override;
    RoiRect AlignRoi(const RoiRect &requested) override;
    void WriteRoi(const RoiRect &roi) override;
    HRESULT SetTec(bool on) override;
    HRESULT SetTecTarget(std::int32_t target) override;
    HRESULT SetFan(std::uint32_t level) override;
    HRESULT GetTemperature(std::int16_t *temperature) override;
    bool HasSharpening() override { return true; }
    HRESULT SetSharpening(std::int32_t strength, std::int32_t radius, std::int32_t threshold) override;
    bool HasDenoise() override { return true; }
    HRESULT SetDenoise(std::int32_t level) override;
    bool HasAntiShutter() override { return true; }
    HRESULT SetAntiShutter(std::uint32_t value) override;
    std::int32_t GetTecVoltage() override; // register 0x8200
    double frameClock() const override;
    HRESULT triggerSensorMode(std::uint8_t m) override;

    // FeldsparV2's additions.
    HRESULT FirstPush() override;
    HRESULT SetBandwidth(std::uint32_t percent, bool reapply) override;
    std::uint32_t GetPreciseMax() override;
    std::uint32_t GetPreciseMin() override;
    HRESULT SetOverclock(std::uint32_t on) override;
    std::uint32_t GetOverclockMax() override;
    HRESULT AlignRoiN(RoiRect *list, int count) override;
    void WriteRoiList(const RoiRect *list, int count, const RoiRect &bounds) override;
    bool HasReload() override { return m_v2; }
    bool HasSequencer() override { return m_v2; }
    bool QueryFeature(std::uint32_t, std::uint32_t, std::uint32_t) override { return m_v2; }
    bool SequencerHostOnly() override { return m_v2; }
    HRESULT SetSequencerOnOff(bool on) override;
    HRESULT SetSequencerExpoTime(std::uint32_t entry, std::uint32_t microseconds) override;
    HRESULT SetSequencerExpoGain(std::uint32_t entry, std::uint16_t percent) override;

    // Camera-object steps.
    HRESULT StartSensor();
    void StopCamera();
    void SwitchStill(std::uint8_t, bool, std::uint32_t = 0) {} // one sensor mode for both

    HRESULT WriteWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) override;
    bool newFpga() const { return m_fpgaVersion >= 0x300; }
    bool overclocked() const;
    // The sensor type of registers 0x1816 / 0x1817; < 0 a failed read.
    HRESULT ReadSensorType(std::uint32_t *type);

    const bool m_v2;

private:
    HRESULT writeTransferWords(std::uint32_t w, std::uint32_t h);
    HRESULT exposureV2(std::uint32_t us);
    std::uint32_t minimumFrameLengthOfPrecise(std::uint32_t hmax) const;
};

class CFeldspar : public CFeldsparCore, public PlUsb<CFeldspar>
{
public:
    CFeldspar(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);
    using CFeldsparCore::SetFrameRate;
    std::uint32_t GetOption84() override { return kFeldsparTecVoltageMax << 16 | kFeldsparTecVoltageMax; }
    HRESULT StartCamera(std::uint8_t resolution) { return StartSonyModel(*this, resolution); }
};

class CFeldsparV2 : public CFeldsparCore, public CIoUsb, public PlUsb<CFeldsparV2>
{
public:
    CFeldsparV2(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);
    using CFeldsparCore::SetFrameRate;
    std::uint32_t GetOption84() override { return kFeldsparTecVoltageMax << 16 | kFeldsparTecVoltageMax; }
    HRESULT StartCamera(std::uint8_t resolution) { return StartSonyModel(*this, resolution); }
};

} // namespace orvikcam
