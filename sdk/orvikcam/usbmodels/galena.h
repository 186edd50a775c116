#pragma once

// The 3.1-megapixel CMOS models on CCmos: Galena (three modes), GalenaV2
// (a fourth 1024 x 768 mode, frame memory, behaviour by FPGA version: below
// 0x103 the older FPGA) and Dolomite (GalenaV2's first and fourth modes). Sensor registers through CmosWriteReg, the FPGA's
// timing and window registers through WriteReg0D.

#include "plusb.h"
#include "sensorfamilies.h"

#include <cstdint>
#include <vector>

namespace orvikcam {

using RegPairs = std::vector<std::uint16_t>; // {register, value} ...; 0xFFFF waits value ms

// Set-up tables: 70 pairs (Galena), 82 (GalenaV2).
const RegPairs &GalenaSetupTable(bool v2);
// GalenaV2's 26 mode pairs before its mode select.
const RegPairs &GalenaV2ModePairs();
// HMAX of a speed level at resolution r; fpga 0 for Galena.
std::uint32_t GalenaLineLength(bool v2, bool newerFpga, std::uint32_t level, std::uint8_t r);
// Line count and frame length of t microseconds.
struct GalenaTiming {
    std::uint32_t frameLength; // V
    std::uint32_t shutter;     // S
};
GalenaTiming GalenaExposure(bool v2, std::uint32_t t, std::uint32_t hmax, std::uint8_t r, std::uint32_t windowHeight);
std::uint16_t GalenaGainCode(std::uint16_t percent);

enum class GalenaKind : std::uint8_t { Galena, GalenaV2, Dolomite };

// Dolomite is GalenaV2's sensor and FPGA with two modes: its resolution 1
// is the 1024 x 768 mode (mode 3).
class CGalenaModel : public CCmos, public PlUsb<CGalenaModel>
{
public:
    static constexpr std::uint32_t kFrameBufferBytes = 3148288;
    static constexpr std::uint32_t kBlockSize = 0x20000;
    static constexpr std::uint16_t kNewerFpga = 0x103;

    CGalenaModel(GalenaKind kind, const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    RoiRect AlignRoi(const RoiRect &requested) override;
    void WriteRoi(const RoiRect &roi) override;
    HRESULT DdrFlush() override;
    HRESULT SetDdrRealtime(bool on) override;
    HRESULT GetFpgaVersion(std::uint16_t *version) override;

    // Camera-object steps.
    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    void SwitchStill(std::uint8_t resolution, bool still);

    // PlUsb's model operations.
    UsbExposureRange ExposureRange() const { return {105, 15000000, 10000}; }
    HRESULT OpenDevice(bool firmwareUpdate);
    int ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region);

    HRESULT WriteWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y);
    HRESULT WriteExposure(std::uint32_t microseconds);
    HRESULT ClockSet();
    HRESULT ModeList();
    bool newerFpga() const { return m_fpgaVersion >= kNewerFpga; }
    HRESULT timing(std::uint16_t reg, std::uint16_t value) { return WriteReg0D(reg, value); }
    HRESULT sensor(const std::uint16_t *pairs, std::uint32_t entries) { return CmosWriteRegTable(pairs, entries); }
    HRESULT sensor(const RegPairs &pairs) { return sensor(pairs.data(), std::uint32_t(pairs.size())); }
    std::uint32_t processorExposure();

    // The sensor mode of the resolution index.
    std::uint8_t mode() const { return m_dolomite && m_r == 1 ? 3 : m_r; }

    const bool m_v2; // GalenaV2 and Dolomite
    const bool m_dolomite;
    std::uint8_t m_r = 0;
    std::uint32_t m_hmax;
    std::uint32_t m_windowWidth = 2048;
    std::uint32_t m_windowHeight = 1536;
};

class CGalena : public CGalenaModel
{
public:
    CGalena(const ModelRecord *r, Implcfg *s, const char16_t *p) : CGalenaModel(GalenaKind::Galena, r, s, p) {}
};

class CGalenaV2 : public CGalenaModel
{
public:
    CGalenaV2(const ModelRecord *r, Implcfg *s, const char16_t *p) : CGalenaModel(GalenaKind::GalenaV2, r, s, p) {}
};

class CDolomite : public CGalenaModel
{
public:
    CDolomite(const ModelRecord *r, Implcfg *s, const char16_t *p) : CGalenaModel(GalenaKind::Dolomite, r, s, p) {}
};

} // namespace orvikcam
