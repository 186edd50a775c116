#include "lismore.h"

#include "raasay.h"
#include "winclock.h"

#include <algorithm>

namespace orvikcam {

namespace {

struct Readout {
    std::uint32_t overhead, minRowTime;
    std::uint16_t firstRow, firstCol, rows, cols, mode;
    std::uint16_t hBlank, vBlank, width, height, k;
};
constexpr Readout kReadout[3] = {
    {369, 647, 20, 32, 1535, 2047, 0x00, 899, 100, 2048, 1536, 1},
    {695, 1305, 20, 32, 1535, 2047, 0x11, 349, 150, 1024, 768, 2},
    {1013, 1947, 22, 36, 1529, 2039, 0x22, 349, 150, 680, 510, 3},
};

// [level]: clock word; blanking at index 0; at indexes 1 and 2
struct Speed {
    std::uint16_t clock, h0, v0, h12, v12;
};
constexpr Speed kSpeed[6] = {{0x8002, 899, 100, 349, 150}, {0x8001, 1299, 150, 449, 200},
                             {0x8001, 899, 100, 349, 150}, {0x8000, 1299, 200, 549, 250},
                             {0x8000, 1099, 150, 449, 200}, {0x8000, 899, 100, 349, 150}};

constexpr std::uint16_t kStart[] = {0x0A, 0x8000, 0x0D, 1, 0xFFFF, 10, 0x0D, 0, 0xFFFF, 10, 0x01, 21,
                                    0x02, 33, 0x20, 0, 0x1E, 0x8040, 0x4E, 48, 0x49, 0};

const Readout &readout(std::uint8_t r) { return kReadout[r < 3 ? r : 0]; }

} // namespace

CLismore::CLismore(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCmosModel(CmosModel::Lismore, {true, true, false}, {false, true}, record, store, devicePath)
    , PlCmos<CLismore>(record, store, CmosModel::Lismore)
{
    AttachModel();
}

HRESULT CLismore::WriteExposure(std::uint32_t us, std::uint32_t level)
{
    const Readout &m = readout(currentResolution());
    std::uint64_t f = std::max<std::uint64_t>(m.minRowTime, std::uint64_t(m_windowWidth) + m_hBlank + m.overhead);
    if (level == 0)
        f *= 4;
    else if (level <= 2)
        f *= 2;
    return CmosWriteReg(0x09, Cmos8ExposureRegister(Cmos8ExposureLines(us, 48, f)));
}

HRESULT CLismore::SetExpoTime(std::uint32_t us, std::uint32_t) { return WriteExposure(us, frameRateLevel); }

HRESULT CLismore::SetExpoGain(std::uint16_t g)
{
    const std::uint16_t c = RaasayGainCode(g);
    const std::uint16_t t[] = {0x2B, c, 0x2C, c, 0x2D, c, 0x2E, c};
    return CmosWriteRegTable(t, 8);
}

HRESULT CLismore::SetFrameRate(std::uint32_t level, bool force, std::uint32_t)
{
    if (!force && level == frameRateLevel)
        return S_FALSE;
    frameRateLevel = std::uint16_t(level);
    m_roiPending = 1;
    return S_OK;
}

RoiRect CLismore::AlignRoi(const RoiRect &in)
{
    const std::uint8_t r = currentResolution();
    return CmosAlignRoi(in, r == 1 ? 2 : r == 2 ? 6 : 1);
}

void CLismore::WriteRoi(const RoiRect &roi)
{
    const std::uint8_t r = currentResolution();
    const Readout &m = readout(r);
    const RoiRect c = CmosRegion(roi, m.width, m.height);
    const std::uint16_t w = std::uint16_t(c.right - c.left), h = std::uint16_t(c.bottom - c.top);
    const std::uint16_t k = m.k;
    const std::uint16_t t[] = {0x01, std::uint16_t(k * c.top + m.firstRow), 0x02, std::uint16_t(k * c.left + m.firstCol),
                               0x03, std::uint16_t(k * h - 1), 0x04, std::uint16_t(k * w - 1),
                               0x22, m.mode, 0x23, m.mode};
    CmosWriteRegTable(t, 12);
    const Speed &s = kSpeed[std::min<std::uint16_t>(frameRateLevel, 5)];
    const std::uint16_t hb = r == 0 ? s.h0 : s.h12, vb = r == 0 ? s.v0 : s.v12;
    CmosWriteReg(0x0A, s.clock);
    CmosWriteReg(0x05, hb);
    CmosWriteReg(0x06, vb);
    m_hBlank = hb;
    m_windowWidth = w;
    ExpoProcTime(true);
}

void CLismore::SetReadoutMode()
{
    const Readout &m = readout(currentResolution());
    const std::uint16_t t[] = {0x01, m.firstRow, 0x02, m.firstCol, 0x03, m.rows, 0x04, m.cols,
                               0x22, m.mode, 0x23, m.mode, 0x0A, 0x8002};
    if (CmosWriteRegTable(t, 14) >= 0) {
        CmosWriteReg(0x05, m.hBlank);
        CmosWriteReg(0x06, m.vBlank);
    }
    m_hBlank = m.hBlank;
    m_windowWidth = m.width;
}

HRESULT CLismore::StartCamera(std::uint8_t r)
{
    if (m_hrOpen < 0)
        return m_hrOpen;
    HRESULT hr = InitPipeLineStep1(r);
    if (hr < 0)
        return hr;
    if ((hr = CmosWriteRegTable(kStart, 22)) < 0)
        return hr;
    ReapplyRoi(0, 0);
    return S_OK;
}

void CLismore::StopCamera() { CmosWriteReg(0x0D, 1); }

void CLismore::SwitchStill(std::uint8_t r, bool still)
{
    resolution = r;
    Win::Sleep(10);
    if (still) {
        SetReadoutMode();
        Win::Sleep(5);
        std::uint32_t t = 0;
        if (processorTime(&t))
            WriteExposure(t, 0);
        CmosWriteReg(0x0B, 1);
    } else {
        m_roiPending = 1;
    }
    Win::Sleep(20);
}

} // namespace orvikcam
