/*
 * Programs a CMOS sensor through 8-bit register addresses: clock, readout window, binning or
 * skipping, exposure and gain. A start runs the register table, then the window, then the speed.
 * Exposure is counted in rows whose duration comes from m_hBlank, m_windowWidth and the clock of
 * the current level, so those two fields must follow what was last written to the sensor.
 */
#include "sanda.h"

#include "winclock.h"

#include <algorithm>

namespace orvikcam {

namespace {

// [level][index]
constexpr SandaClock kClock[7][3] = {
    {{12, 24, 24}, {14, 28, 24}, {14, 28, 24}}, {{14, 28, 24}, {15, 30, 24}, {15, 30, 24}},
    {{16, 16, 12}, {20, 20, 12}, {22, 22, 12}}, {{18, 18, 12}, {22, 22, 12}, {24, 24, 12}},
    {{21, 21, 12}, {24, 24, 12}, {26, 26, 12}}, {{24, 24, 12}, {28, 28, 12}, {30, 30, 12}},
    {{30, 20, 8}, {42, 28, 8}, {45, 30, 8}},
};

struct Readout {
    Cmos8Readout window;
    std::uint16_t modeSkip, modeBin, blankSkip, blankBin;
};
constexpr Readout kReadout[3] = {
    {{1, 54, 16, 2592, 1944}, 0, 0, 468, 468},
    {{2, 66, 32, 1280, 960}, 0x01, 0x11, 640, 1860},
    {{4, 66, 32, 640, 480}, 0x03, 0x33, 500, 1680},
};

// The counts passed with these tables are entries, not pairs: 22 here and 6 for kStop. With the
// encoding SetFrameRate uses, 0x1001 is M = 16 and 3 is N = 4, so a start loads 12 * 16 / 4 = 48
// MHz, the clock SandaClockOf gives past level 6.
constexpr std::uint16_t kStart[] = {0x0D, 1, 0xFFFF, 30, 0x0D, 0, 0xFFFF, 30, 0x10, 0x51, 0x11, 0x1001,
                                    0x12, 3, 0xFFFF, 30, 0x10, 0x53, 0xFFFF, 10, 0x49, 0};
constexpr std::uint16_t kStop[] = {0x0D, 1, 0xFFFF, 10, 0x0D, 0};

const Readout &readout(std::uint8_t r) { return kReadout[r < 3 ? r : 0]; }

} // namespace

// Each row sums to about 1, so equal red, green and blue stay equal.
const double kSandaMatrix[9] = {2.05365, -1.15287, 0.0992214, -0.420908, 1.83723, -0.41632, -0.180996, -1.2638, 2.4448};

SandaClock SandaClockOf(std::uint32_t level, std::uint8_t r)
{
    if (level > 6)
        return {48, 16, 4};
    return kClock[level][r < 3 ? r : 0];
}

std::uint16_t SandaGainCode(std::uint32_t x)
{
    // Gain 100 gives b = 12 and code 268. From 64 on the code moves in half steps above 64: gain
    // 600 gives b = 72 and 256 + 36 + 64 = 356. A b outside 8 to 119 takes the code of gain 100.
    const std::uint32_t b = x * 12 / 100;
    const std::uint32_t code = b >= 8 && b <= 63 ? b : b >= 64 && b <= 119 ? b / 2 + 64 : 12;
    return std::uint16_t(256 + code);
}

CSanda::CSanda(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCmosModel(CmosModel::Sanda, {true, true, false}, {false, true}, record, store, devicePath)
{
}

std::uint16_t CSanda::blankingOf(std::uint8_t r) const
{
    const Readout &m = readout(r);
    return skip ? m.blankSkip : m.blankBin;
}

std::uint16_t CSanda::modeOf(std::uint8_t r) const
{
    const Readout &m = readout(r);
    return skip ? m.modeSkip : m.modeBin;
}

HRESULT CSanda::WriteExposure(std::uint32_t us, std::uint32_t level)
{
    CmosWriteReg(0x08, 0);
    // A full frame at index 0 has 2 * 468 + 2592 = 3528 clocks per row. The 2ull keeps the sum in
    // 64 bits.
    const std::uint64_t rowTime = 2ull * m_hBlank + m_windowWidth;
    const std::uint32_t lines = Cmos8ExposureLines(us, SandaClockOf(level, currentResolution()).mhz, rowTime);
    return CmosWriteReg(0x09, Cmos8ExposureRegister(lines));
}

HRESULT CSanda::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    const SandaClock c = SandaClockOf(level, currentResolution());
    const std::uint16_t t[] = {0x10, 0x51, 0x11, std::uint16_t(c.m * 256 + 1), 0x12, std::uint16_t(c.n - 1),
                               0xFFFF, 30, 0x10, 0x53};
    return CmosWriteRegTable(t, 10);
}

void CSanda::WriteSkip(std::uint8_t r)
{
    // Index 0 keeps the blanking already in m_hBlank, and that value is written again below.
    if (r == 1 || r == 2)
        m_hBlank = blankingOf(r);
    const std::uint16_t mode = modeOf(r);
    CmosWriteReg(0x22, mode);
    CmosWriteReg(0x23, mode);
    CmosWriteReg(0x05, std::uint16_t(m_hBlank));
}

RoiRect CSanda::AlignRoi(const RoiRect &in)
{
    const std::uint8_t r = currentResolution();
    return CmosAlignRoi(in, r == 1 ? 4 : r == 2 ? 8 : 2);
}

HRESULT CSanda::writeWindow(const RoiRect &c)
{
    const std::uint8_t r = currentResolution();
    const HRESULT hr = CmosWriteRegTable(Cmos8WindowTable(readout(r).window, c, modeOf(r), 0x05, blankingOf(r)).data(), 14);
    m_windowWidth = std::uint32_t(c.right - c.left);
    return hr;
}

HRESULT CSanda::SetReadoutMode()
{
    const Cmos8Readout &m = readout(currentResolution()).window;
    m_hBlank = blankingOf(currentResolution());
    return writeWindow(RoiRect{0, 0, m.width, m.height});
}

void CSanda::WriteRoi(const RoiRect &roi)
{
    const Cmos8Readout &m = readout(currentResolution()).window;
    // The window goes first because it sets m_windowWidth, which the resent exposure needs for its
    // row time.
    writeWindow(CmosRegion(roi, m.width, m.height));
    ExpoProcTime(true);
}

HRESULT CSanda::StartCamera(std::uint8_t r)
{
    const HRESULT hr = Start8(r, kStart, 22);
    if (hr < 0)
        return hr;
    SetReadoutMode();
    PlBase::SetFrameRate(frameRateLevel, true, 0);
    if (m_productId == 0x6510) {
        CmosPushColourMatrix(*this, kSandaMatrix);
        if (useInitWbGain)
            CmosUnityWbGains(*this);
    }
    return S_OK;
}

void CSanda::StopCamera() { CmosWriteRegTable(kStop, 6); }

void CSanda::SwitchStill(std::uint8_t r, bool still)
{
    // The resolution must be entered first: the window, its mode and its blanking are all looked
    // up by currentResolution().
    EnterResolution(r);
    SetReadoutMode();
    SwitchSpeed(still);
    CmosWriteReg(0x0B, 1);
}

} // namespace orvikcam
