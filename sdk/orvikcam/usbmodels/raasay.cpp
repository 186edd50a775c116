/*
 * Runs a sensor at six speed levels by clock word and blanking, and converts exposure time with
 * row times from fixed tables. The speed, the readout mode and the stored window setting together
 * determine the row time that WriteExposure() looks up, so kSpeed and the kRow tables must stay in
 * step. StartCamera() writes the start table, then the readout mode, then the speed; PutRoiMode()
 * only stores values that SetReadoutMode() reads later.
 */
#include "raasay.h"

#include "winclock.h"

#include <algorithm>

namespace orvikcam {

namespace {

// Clocks per row, by level. Each value is the horizontal blanking plus a fixed part, times 4, 2 or
// 1 for clock word 0x8002, 0x8001 or 0x8000: at level 1, (1199 + 1969) * 2 = 6336. The fixed part
// is 1495 binned and 1169 for the window.
constexpr std::uint32_t kRowFull[6] = {11472, 6336, 5736, 3468, 3168, 2868};
constexpr std::uint32_t kRowBinned[6] = {7376, 4388, 3688, 2494, 2194, 1844};
constexpr std::uint32_t kRowWindow[6] = {6072, 3736, 3036, 2168, 1868, 1518};

// [level]: 0x05 / 0x06 at resolution 0, at resolution 1, 0x0A
struct Speed {
    std::uint16_t h0, v0, h1, v1, clock;
};
constexpr Speed kSpeed[6] = {{899, 100, 349, 150, 0x8002}, {1199, 100, 699, 150, 0x8001},
                             {899, 100, 349, 150, 0x8001}, {1499, 100, 999, 150, 0x8000},
                             {1199, 100, 699, 150, 0x8000}, {899, 100, 349, 150, 0x8000}};

// The last two values are rows and columns less one, so 1199 and 1599 mean 1200 x 1600.
constexpr std::uint16_t kFullWindow[] = {0x01, 188, 0x02, 256, 0x03, 1199, 0x04, 1599};

} // namespace

std::uint16_t RaasayGainCode(std::uint32_t g)
{
    const std::uint32_t b = g * 15 / 100;
    // Up to 63 the value is used directly; from 64 to 127 it is halved and 64 is added, so steps
    // there are twice as coarse. 100 % gives 15 and returns 271; 500 % gives 75, then 37 + 64 =
    // 101, and returns 357. Values outside both bands, below 7 % or from 854 %, fall back to the
    // code of 100 %.
    const std::uint32_t code = b >= 1 && b <= 63 ? b : b >= 64 && b <= 127 ? b / 2 + 64 : 15;
    return std::uint16_t(256 + code);
}

std::array<std::uint16_t, 22> RaasayStartTable(std::uint16_t pauseMs)
{
    // Eleven address and value rows, where address 0xFFFF is a pause. The callers pass the length
    // 22 themselves.
    return {0x0A, 0x8000, 0x0D, 1, 0xFFFF, pauseMs, 0x0D, 0, 0xFFFF, pauseMs, 0x01, 21,
            0x02, 33, 0x20, 0, 0x1E, 0x8040, 0x4E, 48, 0x49, 0};
}

std::uint32_t RaasayRowTime(std::uint8_t r, bool window, std::uint32_t level)
{
    const std::uint32_t l = std::min<std::uint32_t>(level, 5);
    if (r == 0)
        return kRowFull[l];
    if (r == 1)
        return window ? kRowWindow[l] : kRowBinned[l];
    return 2868;
}

CRaasay::CRaasay(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCmosModel(CmosModel::Raasay, {true, false, false}, {false, false}, record, store, devicePath)
{
}

HRESULT CRaasay::WriteExposure(std::uint32_t us, std::uint32_t level)
{
    const std::uint32_t d = RaasayRowTime(currentResolution(), m_roiEnabled != 0, level);
    return CmosWriteReg(0x09, Cmos8ExposureRegister(Cmos8ExposureLines(us, 48, d)));
}

HRESULT CRaasay::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    // A level past the table writes nothing and still reports success.
    if (level > 5)
        return S_OK;
    const Speed &s = kSpeed[level];
    const std::uint8_t r = currentResolution();
    // Every write is made; the first failure is the result.
    HRESULT hr = S_OK;
    auto write = [&](std::uint16_t reg, std::uint16_t v) {
        const HRESULT w = CmosWriteReg(reg, v);
        if (hr >= 0 && w < 0)
            hr = w;
    };
    if (r == 0) {
        write(0x05, s.h0);
        write(0x06, s.v0);
    } else if (r == 1) {
        write(0x05, s.h1);
        write(0x06, s.v1);
    }
    write(0x0A, s.clock);
    return hr < 0 ? hr : S_OK;
}

void CRaasay::SetReadoutMode()
{
    // Written first in every mode, so that a window left from an earlier setting is gone before
    // the full or binned readout.
    CmosWriteRegTable(kFullWindow, 8);
    const std::uint8_t r = currentResolution();
    if (r == 0) {
        CmosWriteReg(0x22, 0);
        CmosWriteReg(0x23, 0);
    } else if (r == 1 && m_roiEnabled) {
        // Binning is off here: the window reads 600 x 800 single pixels, at the stored offset from
        // the array's origin of 188 and 256.
        const std::uint16_t t[] = {0x22, 0, 0x23, 0, 0x01, std::uint16_t(188 + m_roiY), 0x02,
                                   std::uint16_t(256 + m_roiX), 0x03, 599, 0x04, 799};
        CmosWriteRegTable(t, 12);
    } else if (r == 1) {
        CmosWriteReg(0x22, 0x11);
        CmosWriteReg(0x23, 0x11);
    }
}

HRESULT CRaasay::StartCamera(std::uint8_t r)
{
    const HRESULT hr = Start8(r, RaasayStartTable(30).data(), 22);
    if (hr < 0)
        return hr;
    SetReadoutMode();
    PlBase::SetFrameRate(frameRateLevel, true, 0);
    return S_OK;
}

void CRaasay::StopCamera() { CmosWriteReg(0x0D, 1); }

void CRaasay::SwitchStill(std::uint8_t r, bool still)
{
    EnterResolution(r);
    SwitchSpeed(still, 5);
    SetReadoutMode();
    CmosWriteReg(0x0B, 1);
    Win::Sleep(5);
}

HRESULT CRaasay::PutRoiMode(std::int32_t mode, std::int32_t x, std::int32_t y)
{
    m_roiEnabled = mode != 0;
    // The limits are 1600 - 800 and 1200 - 600, so the window cannot leave the array. GetRoiMode()
    // returns the clamped values.
    m_roiX = std::clamp(x, 0, 800);
    m_roiY = std::clamp(y, 0, 600);
    return S_OK;
}

HRESULT CRaasay::GetRoiMode(std::int32_t *mode, std::int32_t *x, std::int32_t *y) const
{
    if (mode)
        *mode = m_roiEnabled;
    if (x)
        *x = m_roiX;
    if (y)
        *y = m_roiY;
    return S_OK;
}

} // namespace orvikcam
