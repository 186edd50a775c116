#pragma once

// The 1920 x 1200 Sony CMOS model: sensor registers written one request
// each (0x26), no camera-side ISP, resolution 1 the 2 x 2 binned mode.

#include "plusb.h"
#include "sonycmos.h"

#include <cstdint>

namespace orvikcam {

// Frame length and shutter line of an exposure.
struct IslayExposure {
    std::uint32_t frameLength;
    std::uint32_t shutter;
};
IslayExposure IslayExposureLines(std::uint32_t microseconds, std::uint32_t lineLength, std::uint8_t resolution);
// Line length of a speed level.
std::uint32_t IslayLineLength(std::uint32_t level, bool usb3, std::uint8_t resolution, bool highDepth);
// The 0x3014 gain code of a gain in percent; 0 below 100 %.
std::uint16_t IslayGainCode(std::uint16_t percent);

class CIslay : public CSonyCmosModel, public PlUsb<CIslay>
{
public:
    CIslay(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    void SetBitDepth(bool high) override;

    // Camera-object steps.
    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    void SwitchStill(std::uint8_t resolution, bool still);

    HRESULT StartSensor();
    HRESULT LoadSensorTable();
    void SetReadoutMode(std::uint8_t resolution);

private:
    bool fullDepth() const;
    // Line length and exposure written again at the stored speed.
    HRESULT respeed();
    HRESULT writeExposure(std::uint32_t microseconds);
};

} // namespace orvikcam
