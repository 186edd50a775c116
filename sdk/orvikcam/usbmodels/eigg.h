#pragma once

// The 10-megapixel CMOS model (16-bit sensor registers): speed by the sensor
// clock, line length by resolution, link and "Skip", stills at the slowest
// clock.

#include "cmosfamily.h"

namespace orvikcam {

// The gain code of one channel (x in percent).
std::uint16_t EiggGainCode(std::uint32_t x);
std::uint32_t EiggLineLength(std::uint8_t resolution, bool superSpeed, bool skipping);

class CEigg : public CCmosModel
{
public:
    CEigg(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    std::uint16_t GainCode(std::uint32_t x) const override { return EiggGainCode(x); }
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    void WriteSkip(std::uint8_t resolution) override;
    std::uint32_t FrameBlock(int width) override;
    std::uint32_t FrameExtra() override { return m_revision3 ? 1 : 0; }

    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    void SwitchStill(std::uint8_t resolution, bool still);

    HRESULT WriteExposure(std::uint32_t microseconds, std::uint32_t level) override;
    HRESULT SetReadoutMode();
    HRESULT SetLineLength();

    std::uint32_t m_lineLength = 14880;
    bool m_revision3 = false;
};

} // namespace orvikcam
