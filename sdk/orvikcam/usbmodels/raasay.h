#pragma once

// The 2-megapixel CMOS model (8-bit sensor registers, 48 MHz): speed by
// clock divider and blanking; the half resolution binned 2 x 2 or, in the
// camera object's RoiMode, an 800 x 600 window at a chosen offset.

#include "cmosfamily.h"

namespace orvikcam {

// The gain code of both 8-bit models of the 48 MHz sensor.
std::uint16_t RaasayGainCode(std::uint32_t percent);
// The start table of the 48 MHz sensor: pauseMs after each reset write.
std::array<std::uint16_t, 22> RaasayStartTable(std::uint16_t pauseMs);
// Row time in clocks of a speed level and readout.
std::uint32_t RaasayRowTime(std::uint8_t resolution, bool window, std::uint32_t level);

class CRaasay : public CCmosModel
{
public:
    CRaasay(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    std::uint16_t GainCode(std::uint32_t x) const override { return RaasayGainCode(x); }

    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    void SwitchStill(std::uint8_t resolution, bool still);

    HRESULT WriteExposure(std::uint32_t microseconds, std::uint32_t level) override;
    void SetReadoutMode();

    // The camera object's RoiMode pair: stored only, programmed by the next
    // start or resolution switch.
    HRESULT PutRoiMode(std::int32_t mode, std::int32_t x, std::int32_t y);
    HRESULT GetRoiMode(std::int32_t *mode, std::int32_t *x, std::int32_t *y) const;

    std::int32_t m_roiEnabled = 0;
    std::int32_t m_roiX = 0;
    std::int32_t m_roiY = 0;
};

} // namespace orvikcam
