/*
 * Drives the window-capable Sony sensors from a per-model profile, splitting each setting between
 * the sensor behind the bridge and the grabber. The current resolution selects the branch in
 * almost every step, so it has to be set before the readout mode or window is written.
 * SetReadoutMode ends in SetWindow, and SetWindow ends in respeed, because line length and
 * exposure depend on the window. m_windowHeight carries the full-mode height from SetWindow to
 * SetExpoTime.
 */
#include "sonywindowmodel.h"

#include "roirules.h"
#include "winclock.h"

namespace orvikcam {

// Each edge moves outward, so the aligned region still covers the clamped request: rows 10 to 21
// become 8 to 24, and columns 13 to 30 become 8 to 32. The minimum size applies only outside
// resolution 1.
RoiRect AlignWindowRoi(const RoiRect &requested, std::uint8_t resolution, std::int32_t fullWidth,
                       std::int32_t fullHeight)
{
    RoiRect r = ClampRegion(requested, fullWidth, fullHeight);
    r.top -= r.top % 4;
    if (r.bottom % 4)
        r.bottom += 4 - r.bottom % 4;
    r.left -= r.left % 8;
    if (r.right % 8)
        r.right += 8 - r.right % 8;
    if (resolution == 1)
        return r;
    return FullOrWidenedRoi(r, fullWidth, fullHeight, 272, 64, true);
}

CSonyWindowModel::CSonyWindowModel(const SonyCmosConstants &constants, const WindowModelProfile &profile,
                                   const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonyGrabberModel(constants, record, store, devicePath)
    , m_profile(profile)
    , m_windowHeight(constants.resolutions[0][1])
{
}

HRESULT CSonyWindowModel::SetExpoTime(std::uint32_t us, std::uint32_t)
{
    // The rounding uses the line length in force now, so a changed line length needs the exposure
    // written again.
    const std::uint32_t lines = RoundedExposureLines(us, m_profile.clock, m_lineLength);
    // In full mode the base follows the window: 2048 lines give 2094, and a shorter region gives a
    // shorter frame.
    const std::uint32_t base = currentResolution() == 1 ? m_profile.binnedBase : m_windowHeight + 46;
    const FrameTiming t = SonyFrameTiming(lines, base, 10, 10);
    // The hold row comes first and its release last, so the sensor takes the shutter bytes as one
    // value. The shutter has 20 bits: 0x12345 goes out as 0x45, 0x23, 0x01.
    return writeRows({bridgeRow(0x0208, 0x01), bridgeRow(0x028D, t.shutter & 0xFF),
                      bridgeRow(0x028E, t.shutter >> 8 & 0xFF), bridgeRow(0x028F, t.shutter >> 16 & 0x0F),
                      {0x4000, std::uint16_t(t.frameLength >> 16)}, {0x5000, std::uint16_t(t.frameLength)},
                      bridgeRow(0x0208, 0x00)});
}

HRESULT CSonyWindowModel::SetExpoGain(std::uint16_t percent)
{
    const std::uint16_t v = TenthDbGainCode(percent);
    // The gain code has nine bits, held together by the same bracket: 300 is sent as 0x2C and
    // 0x01.
    return writeRows({bridgeRow(0x0208, 0x01), bridgeRow(0x0404, v & 0xFF), bridgeRow(0x0405, v >> 8 & 0x01),
                      bridgeRow(0x0208, 0x00)});
}

HRESULT CSonyWindowModel::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    return writeLineLength(m_profile.speed, level);
}

RoiRect CSonyWindowModel::AlignRoi(const RoiRect &requested)
{
    return AlignWindowRoi(requested, currentResolution(), std::int32_t(m_constants.resolutions[0][0]),
                          std::int32_t(m_constants.resolutions[0][1]));
}

void CSonyWindowModel::WriteRoi(const RoiRect &roi)
{
    const std::uint8_t r = currentResolution();
    std::uint32_t w = 0, h = 0;
    if (!modelResolutionSize(r, w, h))
        return;
    if (!roi.left && !roi.top && !roi.right && !roi.bottom) {
        SetWindow(w, h, 0, 0);
        return;
    }
    const RoiRect c = ClampRegion(roi, std::int32_t(w), std::int32_t(h));
    if (c.right == c.left || c.bottom == c.top)
        return; // nothing of it inside the frame: the window stays
    // Full mode counts the start row from the bottom edge: with 2048 lines, a region from 100 to
    // 500 starts at 1548. Binned mode counts from the top.
    const std::uint32_t y = r == 1 ? std::uint32_t(c.top) : h - std::uint32_t(c.bottom);
    SetWindow(std::uint32_t(c.right - c.left), std::uint32_t(c.bottom - c.top), std::uint32_t(c.left), y);
}

void CSonyWindowModel::SetWindow(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y)
{
    const GrabberWindowForm &f = m_profile.window;
    const std::uint16_t words = std::uint16_t(width / f.wordPixels);
    if (currentResolution() == 0) {
        // Stored before respeed below, since SetExpoTime derives its frame-length base from it.
        m_windowHeight = height;
        // The sensor reads out a margin beyond what the grabber keeps: 2448 x 2048 is programmed
        // as 2464 x 2056, while the grabber rows carry the plain size.
        const std::uint32_t w = width + 16, h = height + 8;
        writeRows({bridgeRow(0x0510, x & 0xFF), bridgeRow(0x0511, x >> 8 & 0x1F), bridgeRow(0x0512, y & 0xFF),
                   bridgeRow(0x0513, y >> 8 & 0x0F), bridgeRow(0x0514, w & 0xFF), bridgeRow(0x0515, w >> 8 & 0x1F),
                   bridgeRow(0x0516, h & 0xFF), bridgeRow(0x0517, h >> 8 & 0x0F), {0xA200, words},
                   {0xA400, std::uint16_t(height)}, {0xA600, 2}, {0xA800, f.fullVStart}});
    } else {
        // Here only the grabber crops and no sensor window row is sent. With wordPixels 8 and
        // binnedXAdd 16, x = 80 starts at word 12.
        writeRows({{0xA200, words},
                   {0xA400, std::uint16_t(height)},
                   {0xA600, std::uint16_t((x + f.binnedXAdd) / f.wordPixels)},
                   {0xA800, std::uint16_t(y + f.binnedYAdd)}});
    }
    respeed();
}

void CSonyWindowModel::SetReadoutMode()
{
    std::uint8_t r = 0;
    std::uint32_t w = 0, h = 0;
    if (!readoutResolution(r, w, h))
        return;
    if (m_profile.readoutRegister && fpgaIn(0x500, 0xFFF))
        WriteReg(0x2000, r);
    WriteBankReg(0x020D, r ? 0x11 : 0x00);
    WriteBankReg(0x0500, r ? 0x00 : 0x03);
    SetWindow(w, h, 0, 0);
}

HRESULT CSonyWindowModel::StartSensor()
{
    if (m_profile.startPause)
        Win::Sleep(30);
    HRESULT hr = writeBridgeTable(m_profile.pre);
    if (hr < 0 || (hr = writeBridgeTable(m_profile.init)) < 0)
        return hr;
    // This is not the standby register of the same number, which goes through WriteBankReg below.
    WriteReg(0x0200, fullDepth() ? 1 : 0);
    if ((hr = writeBridgeTable(m_profile.post)) < 0)
        return hr;
    SetReadoutMode();
    // Standby ends only after the tables and window are in place, and the gate opens after a
    // further 25 ms.
    WriteBankReg(0x0200, 0x00);
    Win::Sleep(25);
    if ((hr = OpenGate(10)) < 0)
        return hr;
    if (m_profile.fixedIsp)
        return IspInit(4, 2);
    const bool timed = fpgaIn(0x200, 0xFFF);
    ispEnable();
    ispColourFilter(timed ? 2 : 4, timed ? 4 : 2);
    if (timed)
        WriteReg(0xEE00, 1);
    return S_OK;
}

void CSonyWindowModel::StopCamera()
{
    CloseGate();
    WriteBankReg(0x0200, 0x01);
}

void CSonyWindowModel::SwitchStill(std::uint8_t r, bool)
{
    // Set first, because SetReadoutMode and SetWindow read the current resolution to choose their
    // registers. The mode is then rewritten with the gate closed and the sensor in standby.
    setCurrentResolution(r);
    CloseGate();
    Win::Sleep(10);
    CloseGate();
    WriteBankReg(0x0200, 0x01);
    SetReadoutMode();
    WriteBankReg(0x0200, 0x00);
    Win::Sleep(25);
    OpenGate(10);
}

} // namespace orvikcam
