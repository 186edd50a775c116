#pragma once

// The 4000 x 3000 Sony CMOS model: four speed levels, a 2048 x 1080 binned
// mode, the sensor through the bridge one register a request, camera-side
// ISP; no hardware region, temperature or sharpening. Sensor addresses:
// 0x0000 standby, 0x000B/0x000C shutter line, 0x0009/0x000A gain.

#include "plusb.h"
#include "sonygrabbermodel.h"

#include <cstdint>

namespace orvikcam {

// Exposure lines: (us * 42 + lineLength / 2) / lineLength, at least 1.
std::uint32_t WhimbrelExposureLines(std::uint32_t microseconds, std::uint32_t lineLength);

class CWhimbrel : public CSonyGrabberModel, public PlUsb<CWhimbrel>
{
public:
    CWhimbrel(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;

    HRESULT StartSensor() override;
    void StopCamera() override;
    void SwitchStill(std::uint8_t resolution, bool still) override;
    void SetReadoutMode();
};

} // namespace orvikcam
