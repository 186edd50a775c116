#pragma once

// The 14-megapixel CMOS model (16-bit sensor registers). Product ids 0x3B14
// and 0x4B14 are its FPGA variant: other clocks and start, and an FPGA that
// crops four columns a line (window, mode and a 52-byte trailer from FPGA
// version 0x0500 to 0x0FFF).

#include "cmosfamily.h"

namespace orvikcam {

std::uint16_t CannaGainCode(std::uint32_t x);
std::uint32_t CannaLineLength(bool superSpeed, std::uint32_t level, std::uint8_t resolution, bool skipping,
                              bool variant);

class CCanna : public CCmosModel
{
public:
    CCanna(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    // The line length of the last speed change; the level is not looked at.
    HRESULT WriteExposure(std::uint32_t microseconds, std::uint32_t level) override;
    std::uint16_t GainCode(std::uint32_t x) const override { return CannaGainCode(x); }
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    void WriteSkip(std::uint8_t resolution) override;
    std::uint8_t GetModelByte() override;
    HRESULT GetFpgaVersion(std::uint16_t *version) override;
    HRESULT AfterOpen() override;
    std::uint32_t FrameExtra() override { return fpgaInRange() ? 52 : 0; }

    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    void SwitchStill(std::uint8_t resolution, bool still);

    HRESULT StartSensor();
    HRESULT SetPll();
    void SetReadoutMode();

    bool variant() const;
    bool fpgaInRange() const;

    std::uint32_t m_lineLength = 4500;
    std::uint32_t m_writtenLineLength = 4500;
};

} // namespace orvikcam
