#pragma once

// The 3.1-megapixel CMOS model (8-bit sensor registers, 48 MHz). Its speed
// level is programmed with the region: a speed change marks the region for
// rewriting, and the region write sets clock, blanking and window.

#include "cmosfamily.h"

namespace orvikcam {

class CLismore : public CCmosModel
{
public:
    CLismore(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    std::uint16_t GainCode(std::uint32_t x) const override;
    // The pipeline's speed: stores the level and marks the region only.
    HRESULT SetFrameRate(std::uint32_t level, bool force, std::uint32_t extra) override;
    using CCmos::SetFrameRate;
    RoiRect AlignRoi(const RoiRect &requested) override;
    void WriteRoi(const RoiRect &roi) override;

    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    void SwitchStill(std::uint8_t resolution, bool still);

    HRESULT WriteExposure(std::uint32_t microseconds, std::uint32_t level) override;
    void SetReadoutMode();

    std::uint16_t m_hBlank = 0;
    std::uint16_t m_windowWidth = 0;
};

} // namespace orvikcam
