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
    std::uint16_t k, firstRow, firstCol, modeSkip, modeBin, blankSkip, blankBin, width, height;
};
constexpr Readout kReadout[3] = {
    {1, 54, 16, 0, 0, 468, 468, 2592, 1944},
    {2, 66, 32, 0x01, 0x11, 640, 1860, 1280, 960},
    {4, 66, 32, 0x03, 0x33, 500, 1680, 640, 480},
};

constexpr std::uint16_t kStart[] = {0x0D, 1, 0xFFFF, 30, 0x0D, 0, 0xFFFF, 30, 0x10, 0x51, 0x11, 0x1001,
                                    0x12, 3, 0xFFFF, 30, 0x10, 0x53, 0xFFFF, 10, 0x49, 0};
constexpr std::uint16_t kStop[] = {0x0D, 1, 0xFFFF, 10, 0x0D, 0};

const Readout &readout(std::uint8_t r) { return kReadout[r < 3 ? r : 0]; }

} // namespace

const double kSandaMatrix[9] = {2.05365, -1.15287, 0.0992214, -0.420908, 1.83723, -0.41632, -0.180996, -1.2638, 2.4448};

SandaClock SandaClockOf(std::uint32_t level, std::uint8_t r)
{
    if (level > 6)
        return {48, 16, 4};
    return kClock[level][r < 3 ? r : 0];
}

std::uint16_t SandaGainCode(std::uint32_t x)
{
    const std::uint32_t b = x * 12 / 100;
    const std::uint32_t code = b >= 8 && b <= 63 ? b : b >= 64 && b <= 119 ? b / 2 + 64 : 12;
    return std::uint16_t(256 + code);
}

CSanda::CSanda(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCmosModel(CmosModel::Sanda, {true, true, false}, {false, true}, record, store, devicePath)
    , PlCmos<CSanda>(record, store, CmosModel::Sanda)
{
    AttachModel();
}

std::uint16_t CSanda::blankingOf(std::uint8_t r) const
{
    const Readout &m = readout(r);
    return skip ? m.blankSkip : m.blankBin;
}

HRESULT CSanda::WriteExposure(std::uint32_t us, std::uint32_t level)
{
    CmosWriteReg(0x08, 0);
    const std::uint64_t rowTime = 2ull * m_hBlank + m_windowWidth;
    const std::uint32_t lines = Cmos8ExposureLines(us, SandaClockOf(level, currentResolution()).mhz, rowTime);
    return CmosWriteReg(0x09, Cmos8ExposureRegister(lines));
}

HRESULT CSanda::SetExpoTime(std::uint32_t us, std::uint32_t) { return WriteExposure(us, frameRateLevel); }

HRESULT CSanda::SetExpoGain(std::uint16_t g)
{
    const std::uint16_t t[] = {0x2B, SandaGainCode(g), 0x2C, SandaGainCode(g * 141u / 100),
                               0x2D, SandaGainCode(g * 142u / 100), 0x2E, SandaGainCode(g)};
    return CmosWriteRegTable(t, 8);
}

HRESULT CSanda::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    const SandaClock c = SandaClockOf(level, currentResolution());
    const std::uint16_t t[] = {0x10, 0x51, 0x11, std::uint16_t(c.m * 256 + 1), 0x12, std::uint16_t(c.n - 1),
                               0xFFFF, 30, 0x10, 0x53};
    return CmosWriteRegTable(t, 10);
}

void CSanda::SetSkip(bool)
{
    const std::uint8_t r = currentResolution();
    if (r)
        UpdateFrameGeometry();
    if (r == 1 || r == 2)
        m_hBlank = blankingOf(r);
    const Readout &m = readout(r);
    const std::uint16_t mode = r == 0 ? 0 : skip ? m.modeSkip : m.modeBin;
    CmosWriteReg(0x22, mode);
    CmosWriteReg(0x23, mode);
    CmosWriteReg(0x05, std::uint16_t(m_hBlank));
    ExpoProcTime(true);
}

RoiRect CSanda::AlignRoi(const RoiRect &in)
{
    const std::uint8_t r = currentResolution();
    return CmosAlignRoi(in, r == 1 ? 4 : r == 2 ? 8 : 2);
}

HRESULT CSanda::SetReadoutMode()
{
    const std::uint8_t r = currentResolution();
    const Readout &m = readout(r);
    m_hBlank = r == 0 ? 468 : blankingOf(r);
    const std::uint16_t mode = r == 0 ? 0 : skip ? m.modeSkip : m.modeBin;
    const std::uint16_t t[] = {0x01, m.firstRow, 0x02, m.firstCol, 0x03, std::uint16_t(m.k * m.height - 1),
                               0x04, std::uint16_t(m.k * m.width - 1), 0x22, mode, 0x23, mode,
                               0x05, std::uint16_t(m_hBlank)};
    m_windowWidth = m.width;
    return CmosWriteRegTable(t, 14);
}

void CSanda::WriteRoi(const RoiRect &roi)
{
    const std::uint8_t r = currentResolution();
    const Readout &m = readout(r);
    const RoiRect c = CmosRegion(roi, m.width, m.height);
    const std::uint16_t k = m.k, w = std::uint16_t(c.right - c.left);
    const std::uint16_t mode = r == 0 ? 0 : skip ? m.modeSkip : m.modeBin;
    const std::uint16_t t[] = {0x01, std::uint16_t(k * c.top + m.firstRow), 0x02, std::uint16_t(k * c.left + m.firstCol),
                               0x03, std::uint16_t(k * (c.bottom - c.top) - 1), 0x04, std::uint16_t(k * w - 1),
                               0x22, mode, 0x23, mode, 0x05, std::uint16_t(r == 0 ? 468 : blankingOf(r))};
    CmosWriteRegTable(t, 14);
    m_windowWidth = w;
    ExpoProcTime(true);
}

HRESULT CSanda::StartCamera(std::uint8_t r)
{
    if (m_hrOpen < 0)
        return m_hrOpen;
    HRESULT hr = InitPipeLineStep1(r);
    if (hr < 0)
        return hr;
    if ((hr = CmosWriteRegTable(kStart, 22)) < 0)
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
    resolution = r;
    Win::Sleep(10);
    SetReadoutMode();
    if (still) {
        SetFrameRate(0, 0);
        std::uint32_t t = 0;
        if (processorTime(&t))
            WriteExposure(t, 0);
    } else {
        PlBase::SetFrameRate(frameRateLevel, true, 0);
    }
    CmosWriteReg(0x0B, 1);
}

} // namespace orvikcam
