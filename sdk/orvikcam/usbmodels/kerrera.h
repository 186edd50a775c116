#pragma once

// The 5440 x 3648 Sony CMOS model: three resolutions (full, 2 x 2 at
// 2736 x 1824, 3 x 3 at 1824 x 1216), the sensor through the bridge,
// camera-side ISP and sharpening; no hardware region or temperature.
// Sensor addresses: 0x0000 standby and start, 0x000B/0x000C shutter line,
// 0x0009/0x000A gain (11 bits), 0x0003-0x0007 readout mode.

#include "plusb.h"
#include "sonygrabbermodel.h"

#include <cstdint>

namespace orvikcam {

// Frame length and shutter line of an exposure at a resolution.
FrameTiming KerreraExposure(std::uint32_t microseconds, std::uint32_t lineLength, std::uint8_t resolution);

class CKerrera : public CSonyGrabberModel, public PlUsb<CKerrera>
{
public:
    CKerrera(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;

    HRESULT StartSensor() override;
    // Closes the gate; the sensor stays out of standby.
    void StopCamera() override;
    void SwitchStill(std::uint8_t resolution, bool still) override;
    void SetReadoutMode();
};

} // namespace orvikcam
