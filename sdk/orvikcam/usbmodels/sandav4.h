#pragma once

// The 5.1-megapixel colour model behind the 2630 bridge: 16-bit sensor
// registers at 16-bit addresses; the speed level scales a base line length
// that the window sets per resolution, and a change of "Skip" takes effect
// when the pipeline next rewrites the region.

#include "bridge2630.h"

#include <array>
#include <cstdint>

namespace orvikcam {

// Lines (0x3012) and line length (0x300C) of an exposure: the line length
// doubles while the lines exceed 65535.
struct SandaV4Exposure {
    std::uint32_t lines;
    std::uint32_t lineLength;
};
SandaV4Exposure SandaV4ExposureLines(std::uint32_t microseconds, std::uint32_t lineLength);
// The 0x305E gain code; 0x2000 at or below 100 %.
std::uint16_t SandaV4GainCode(std::uint16_t percent);
// Base line length x 44, 28 or 22 / 10 by speed level.
std::uint32_t SandaV4LineLength(std::uint32_t level, std::uint32_t baseLineLength);

// The sensor window of a W x H frame at offsets x, y for one resolution index.
struct SandaV4Window {
    std::uint16_t outWidth, outHeight; // what the sensor sends
    std::uint16_t crop;                // the bridge cuts this off each side
    std::uint16_t firstColumn, firstRow, lastColumn, lastRow;
    std::uint16_t frameLength;
    std::uint16_t baseLineLength;
    std::uint16_t readMode; // 0x3040
};
SandaV4Window SandaV4WindowOf(std::uint8_t resolution, std::uint16_t width, std::uint16_t height, std::uint16_t x,
                              std::uint16_t y, bool binning);

// The sensor's tables (sandav4_tables.cpp); counts in u16 entries.
struct SandaV4Tables {
    static const std::uint16_t clock[2 * 6];
    static const std::array<std::uint16_t, 2 * 292> sensor; // placeholders between its known rows
};

class CSandaV4 : public C2630Model, public PlUsb<CSandaV4>
{
public:
    CSandaV4(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    // Recomputes the frame geometry and marks the region pending; writes nothing.
    void SetSkip(bool skip) override;

    // Kept in 32 bits, written as the 16-bit register.
    std::uint32_t m_lineLength = 5880;
    std::uint16_t m_baseLineLength = 5880;

protected:
    BridgeSetup bridgeSetup() const override { return {0x23, 0x20, 0x03}; }
    bool identityMatches() override;
    HRESULT setUpSensor() override;
    void setWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) override;
    // The column offset counts from the right edge.
    void regionOffsets(const RoiRect &roi, std::int32_t resolutionWidth, std::uint16_t *x,
                       std::uint16_t *y) const override;
    HRESULT streamOn() override;
    bool gainBeforeStreamOn() const override { return false; }
};

} // namespace orvikcam
