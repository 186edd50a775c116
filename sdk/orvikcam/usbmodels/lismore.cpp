/*
 * Programs window, clock and blanking of an 8-bit-register sensor in one go and derives the
 * exposure from them. SetFrameRate() only stores the level and marks the region; WriteRoi() later
 * writes both. WriteRoi() and SetReadoutMode() leave the blanking and width they wrote in m_hBlank
 * and m_windowWidth, and WriteExposure() computes the row time from these, so they must always
 * match the sensor.
 */
#include "lismore.h"

#include "raasay.h"
#include "winclock.h"

#include <algorithm>

namespace orvikcam {

namespace {

struct Readout {
    std::uint32_t overhead, minRowTime;
    Cmos8Readout window;
    std::uint16_t mode, hBlank, vBlank;
};
// One row for each resolution. The blanking pairs equal those of speed level 0 in kSpeed, which is
// the speed SetReadoutMode() sets up.
constexpr Readout kReadout[3] = {
    {369, 647, {1, 20, 32, 2048, 1536}, 0x00, 899, 100},
    {695, 1305, {2, 20, 32, 1024, 768}, 0x11, 349, 150},
    {1013, 1947, {3, 22, 36, 680, 510}, 0x22, 349, 150},
};

// [level]: clock word; blanking at index 0; at indexes 1 and 2
struct Speed {
    std::uint16_t clock, h0, v0, h12, v12;
};
constexpr Speed kSpeed[6] = {{0x8002, 899, 100, 349, 150}, {0x8001, 1299, 150, 449, 200},
                             {0x8001, 899, 100, 349, 150}, {0x8000, 1299, 200, 549, 250},
                             {0x8000, 1099, 150, 449, 200}, {0x8000, 899, 100, 349, 150}};


// An index past the table falls back to the full resolution.
const Readout &readout(std::uint8_t r) { return kReadout[r < 3 ? r : 0]; }

} // namespace

CLismore::CLismore(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCmosModel(CmosModel::Lismore, {true, true, false}, {false, true}, record, store, devicePath)
{
}

HRESULT CLismore::WriteExposure(std::uint32_t us, std::uint32_t level)
{
    const Readout &m = readout(currentResolution());
    // Row time in clocks, with a floor for narrow windows. The full 2048 columns with blanking 899
    // take 2048 + 899 + 369 = 3316; at resolution 1 with blanking 349, the floor of 1305 applies
    // below 261 columns.
    std::uint64_t f = std::max<std::uint64_t>(m.minRowTime, std::uint64_t(m_windowWidth) + m_hBlank + m.overhead);
    // These factors follow the clock words in kSpeed: 0x8002 at level 0, 0x8001 at levels 1 and 2,
    // 0x8000 above. At level 0 the 3316 clocks become 13264.
    if (level == 0)
        f *= 4;
    else if (level <= 2)
        f *= 2;
    return CmosWriteReg(0x09, Cmos8ExposureRegister(Cmos8ExposureLines(us, 48, f)));
}

std::uint16_t CLismore::GainCode(std::uint32_t x) const { return RaasayGainCode(x); }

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
    const RoiRect c = CmosRegion(roi, m.window.width, m.window.height);
    // Only 12 entries are sent, against 14 in SetReadoutMode(), because the clock comes from the
    // speed row below.
    CmosWriteRegTable(Cmos8WindowTable(m.window, c, m.mode, 0, 0).data(), 12);
    const Speed &s = kSpeed[std::min<std::uint16_t>(frameRateLevel, 5)];
    const std::uint16_t hb = r == 0 ? s.h0 : s.h12, vb = r == 0 ? s.v0 : s.v12;
    CmosWriteReg(0x0A, s.clock);
    CmosWriteReg(0x05, hb);
    CmosWriteReg(0x06, vb);
    // Both fields are updated before ExpoProcTime(), since the new row time changes the line count
    // of the same exposure.
    m_hBlank = hb;
    m_windowWidth = std::uint16_t(c.right - c.left);
    ExpoProcTime(true);
}

void CLismore::SetReadoutMode()
{
    const Readout &m = readout(currentResolution());
    const RoiRect whole {0, 0, m.window.width, m.window.height};
    if (CmosWriteRegTable(Cmos8WindowTable(m.window, whole, m.mode, 0x0A, 0x8002).data(), 14) >= 0) {
        CmosWriteReg(0x05, m.hBlank);
        CmosWriteReg(0x06, m.vBlank);
    }
    // Stored even when the table write failed and the blanking was skipped.
    m_hBlank = m.hBlank;
    m_windowWidth = m.window.width;
}

HRESULT CLismore::StartCamera(std::uint8_t r)
{
    const HRESULT hr = Start8(r, RaasayStartTable(10).data(), 22);
    if (hr < 0)
        return hr;
    ReapplyRoi(0, 0);
    return S_OK;
}

void CLismore::StopCamera() { CmosWriteReg(0x0D, 1); }

void CLismore::SwitchStill(std::uint8_t r, bool still)
{
    EnterResolution(r);
    if (still) {
        // A still takes the whole frame at the slowest clock, and its exposure comes after the
        // mode because it needs the new row time.
        SetReadoutMode();
        Win::Sleep(5);
        StillExposure();
        CmosWriteReg(0x0B, 1);
    } else {
        // The region write restores the window and the stored speed, which a still has replaced.
        m_roiPending = 1;
    }
    Win::Sleep(20);
}

} // namespace orvikcam
