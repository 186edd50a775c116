#pragma once

// The 10-megapixel colour model behind the 2630 bridge: 8-bit sensor
// registers at 16-bit addresses, long exposures by frame length and shift,
// a line length that follows the window width. The sensor sends W + 8 by
// H + 8 and the bridge cuts 4 off each side.

#include "bridge2630.h"

#include <array>
#include <cstdint>

namespace orvikcam {

// Registers 0x0202/0x0203 (lines), 0x0340/0x0341 (frame length) and the
// shift in 0x3100/0x3210 of an exposure.
struct EiggV4Exposure {
    std::uint32_t lines;
    std::uint32_t frameLength;
    std::uint32_t shift;
};
EiggV4Exposure EiggV4ExposureLines(std::uint32_t microseconds, bool superSpeed, std::uint32_t lineLength,
                                   std::uint32_t windowHeight);
// The gain code of 0x0204/0x0205 (ten bits); 0 at or below 100 %.
std::uint16_t EiggV4GainCode(std::uint16_t percent);
// The line length of a speed level at a window width, floor included.
std::uint16_t EiggV4LineLength(std::uint32_t level, std::uint8_t resolution, bool superSpeed, std::uint16_t width);

// The sensor's tables (eiggv4_tables.cpp); counts in u16 entries.
struct EiggV4Tables {
    static const std::uint16_t clock[2 * 17];
    static const std::array<std::uint16_t, 2 * 204> sensor; // placeholders between its known rows
    static const std::uint16_t postSetup[2 * 24];
    // Readout rows of resolution index 0..2.
    static const std::uint16_t readout[3][2 * 10];
};

class CEiggV4 : public C2630Model, public PlUsb<CEiggV4>
{
public:
    CEiggV4(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;

    std::uint16_t m_lineLength = 5880;
    std::uint16_t m_windowWidth = 3664;
    std::uint16_t m_windowHeight = 2748;

protected:
    BridgeSetup bridgeSetup() const override;
    bool identityMatches() override;
    bool identityOnePass() const override;
    HRESULT setUpSensor() override;
    void setWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) override;
    void regionOffsets(const RoiRect &roi, std::int32_t resolutionWidth, std::uint16_t *x,
                       std::uint16_t *y) const override;
    HRESULT streamOn() override;
    bool gainBeforeStreamOn() const override { return true; }
};

} // namespace orvikcam
