#pragma once

// The 5.1-megapixel CMOS model (8-bit sensor registers) with its own clock
// generator (M / N over 12 MHz), binning or skipping at the reduced
// resolutions; product id 0x6510 gets a fixed colour matrix at every start.

#include "cmosfamily.h"

namespace orvikcam {

struct SandaClock {
    std::uint32_t mhz;
    std::uint16_t m, n;
};
SandaClock SandaClockOf(std::uint32_t level, std::uint8_t resolution);
std::uint16_t SandaGainCode(std::uint32_t x);
// The colour matrix of product id 0x6510, row by row.
extern const double kSandaMatrix[9];

class CSanda : public CCmosModel
{
public:
    CSanda(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    std::uint16_t GainCode(std::uint32_t x) const override { return SandaGainCode(x); }
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    void WriteSkip(std::uint8_t resolution) override;
    RoiRect AlignRoi(const RoiRect &requested) override;
    void WriteRoi(const RoiRect &roi) override;

    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    void SwitchStill(std::uint8_t resolution, bool still);

    HRESULT WriteExposure(std::uint32_t microseconds, std::uint32_t level) override;
    HRESULT SetReadoutMode();

    std::uint32_t m_hBlank = 0;
    std::uint32_t m_windowWidth = 0;

private:
    std::uint16_t blankingOf(std::uint8_t resolution) const;
    std::uint16_t modeOf(std::uint8_t resolution) const;
    // The window of region c (pixels of the readout) with the blanking of the
    // current resolution; the window's width kept.
    HRESULT writeWindow(const RoiRect &c);
};

} // namespace orvikcam
