#pragma once

// The 4496 x 4496 colour models Hematite and HematiteV4 (every bulk in the
// triple form, renumbered window and mode registers, delay words, the pause
// request for the stream). Three resolutions, I/O channel, precise frame
// rate with bandwidth, sequencer.

#include "sonysensor.h"

#include <cstdint>

namespace orvikcam {

// The sensor clocking pair (m, o) of a line length.
struct HematiteClocking {
    std::uint8_t m, o;
};
HematiteClocking HematiteClockingOf(std::uint32_t hmax);

class CHematiteCore : public CSonySensor
{
public:
    CHematiteCore(bool v4, const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    void SetBitDepth(bool wide) override;
    void ApplyTriggerMode() override;
    HRESULT Trigger(std::uint16_t frames) override;
    RoiRect AlignRoi(const RoiRect &requested) override;
    void WriteRoi(const RoiRect &roi) override;
    HRESULT GetTemperature(std::int16_t *temperature) override;
    HRESULT SetBandwidth(std::uint32_t percent, bool reapply) override;
    std::uint32_t GetPreciseMax() override;
    std::uint32_t GetPreciseMin() override;
    bool HasReload() override { return true; }
    bool HasSequencer() override { return true; }
    bool QueryFeature(std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
    HRESULT SetSequencerOnOff(bool on) override;
    HRESULT SetSequencerExpoTime(std::uint32_t entry, std::uint32_t microseconds) override;
    HRESULT SetSequencerExpoGain(std::uint32_t entry, std::uint16_t percent) override;
    IspOffsetRecord GetIspOffset() override;
    double frameClock() const override { return 100.0; }
    HRESULT triggerSensorMode(std::uint8_t m) override;

    // Camera-object steps.
    HRESULT StartSensor();
    void StopCamera();
    // third: the still's raw flag (V4 switches the camera ISP off for a raw still).
    void SwitchStill(std::uint8_t resolution, bool still, std::uint32_t third = 0);

    HRESULT WriteWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) override;
    HRESULT WriteResolution();
    // The exposure's start offset s in microseconds.
    std::uint32_t startOffset(std::uint32_t us) const;

    const bool m_v4;
    std::uint32_t m_shutterFloor;
    std::uint32_t m_frameLength = 0; // V4: the last V
    std::uint32_t m_shutter = 0;     // V4: the last S
    std::uint32_t m_delay1 = 0, m_delay2 = 0; // V4: microseconds, never changed here

private:
    HRESULT writeTransferWords(std::uint32_t w, std::uint32_t h);
    std::uint16_t windowReg(int i) const;
};

class CHematite : public CHematiteCore, public CIoUsb, public PlUsb<CHematite>
{
public:
    CHematite(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);
    HRESULT StartCamera(std::uint8_t resolution) { return StartSonyModel(*this, resolution); }
};

class CHematiteV4 : public CHematiteCore, public CIoUsb, public PlUsb<CHematiteV4>
{
public:
    CHematiteV4(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);
    HRESULT StartCamera(std::uint8_t resolution) { return StartSonyModel(*this, resolution); }
};

} // namespace orvikcam
