#pragma once

// The 3072 x 2048 Sony CMOS model: the sensor's 16-bit registers written
// one request each (0x26), frame and line length in the frame grabber,
// camera-side ISP and sharpening, a hardware region, and the ISP's colour
// filter following the resolution. Resolution 0 is the full frame, 1 the
// 2 x 2 binned mode; each keeps its own window. Sensor registers: 0x3007
// hold, 0x3009 standby, 0x3034-0x3036 shutter line, 0x301F/0x3020 gain,
// 0x319C-0x31A5 window.

#include "plusb.h"
#include "sonygrabbermodel.h"

#include <cstdint>

namespace orvikcam {

// Region alignment: odd top and bottom outward, columns to multiples of 8,
// then at resolution 0 at least 360 x 320, widened towards the larger
// margin; all zero is the full frame.
RoiRect AlignColonsayRoi(const RoiRect &requested, std::uint8_t resolution);
// The gain code in tenths of a dB; 0 below 100 %.
std::uint16_t ColonsayGainCode(std::uint16_t percent);

class CColonsay : public CSonyGrabberModel, public PlUsb<CColonsay>
{
public:
    CColonsay(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    // The flag is the pipeline's format, whatever the argument.
    void SetBitDepth(bool high) override;
    RoiRect AlignRoi(const RoiRect &requested) override;
    void WriteRoi(const RoiRect &roi) override;

    HRESULT StartSensor() override;
    void StopCamera() override;
    void SwitchStill(std::uint8_t resolution, bool still) override;
    HRESULT LoadSensorTable();
    void SetReadoutMode();
    void SetWindow(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y);

    struct Window {
        std::uint32_t width, height;
    };
    Window m_full {3072, 2048};
    Window m_binned {1536, 1024};

private:
    void ispColourFilterOf(std::uint8_t resolution);
};

} // namespace orvikcam
