/*
 * Drives the sensor and the frame grabber of the 3072 x 2048 model together, so most settings are
 * split between sensor registers and grabber registers. StartSensor loads the tables and then
 * calls SetReadoutMode, which picks the mode table and hands the frame size to SetWindow.
 * SetWindow records the size per resolution and ends in respeed, because line length and exposure
 * depend on the mode and window. SetExpoTime reads the line length and the full-frame window
 * height left by those steps, so window and speed have to be set before an exposure is computed.
 */
#include "colonsay.h"

#include "colonsaytables.h"
#include "roirules.h"
#include "winclock.h"

#include <cmath>

namespace orvikcam {

namespace {

const SonyCmosConstants &constants() { return kSonyCmosModels[4]; }

constexpr std::int32_t kFullWidth = 3072, kFullHeight = 2048;

} // namespace

// Clamping comes first, and since 3072 is a multiple of 8 and 2048 is even, the outward rounding
// cannot leave the frame again. For example left 13, top 5, right 1001, bottom 701 becomes 8, 4,
// 1008, 702. The minimum size is applied only at resolution 0.
RoiRect AlignColonsayRoi(const RoiRect &requested, std::uint8_t resolution)
{
    RoiRect r = ClampRegion(requested, kFullWidth, kFullHeight);
    if (r.top % 2)
        r.top -= 1;
    if (r.bottom % 2)
        r.bottom += 1;
    r.left -= r.left % 8;
    if (r.right % 8)
        r.right += 8 - r.right % 8;
    if (resolution != 0)
        return r;
    return FullOrWidenedRoi(r, kFullWidth, kFullHeight, 360, 320, true);
}

std::uint16_t ColonsayGainCode(std::uint16_t percent)
{
    // At 200 % this is log10(2.84) * 20 - 3 = 6.07 dB, so the code is 60. At 0 % the logarithm is
    // minus infinity, which the percent test below catches before the conversion to an integer.
    const double v = std::trunc((std::log10(percent * 0.0142) * 20 - 3) * 10);
    return percent < 100 || v < 0 ? 0 : std::uint16_t(v);
}

CColonsay::CColonsay(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonyGrabberModel(constants(), record, store, devicePath)
    , PlUsb<CColonsay>(record, store, constants().bayer, SonyCmosResolutionCount(constants()), constants().eSize)
{
    // Both calls sit in the body because the PlUsb base is built after CSonyGrabberModel, so the
    // pipeline exists only from here on.
    attachPipeline(this);
    AttachModel();
}

HRESULT CColonsay::SetExpoTime(std::uint32_t us, std::uint32_t)
{
    const std::uint32_t lines = RoundedExposureLines(us, 30.857, m_lineLength);
    const std::uint8_t r = currentResolution();
    // Only resolution 0 follows its window: 2048 rows give 2128, and a smaller region gives a
    // shorter base. The other values are fixed, so a binned region does not change them.
    const std::uint32_t base = r == 1 ? 2200 : r == 0 ? m_full.height + 80 : 2145;
    const FrameTiming t = SonyFrameTiming(lines, base, 7, 8);
    // The 17-bit shutter value is spread over three registers. The hold in 0x3007 keeps the sensor
    // from using a mix of old and new bytes.
    const std::uint16_t list[] = {0x3007, 0x01,
                                  0x3034, std::uint16_t(t.shutter & 0xFF),
                                  0x3035, std::uint16_t(t.shutter >> 8 & 0xFF),
                                  0x3036, std::uint16_t(t.shutter >> 16 & 0x01),
                                  0x3007, 0x00};
    HRESULT hr = writeSensorTable(regTable(list));
    if (hr < 0)
        return hr;
    // The frame length belongs to the grabber and goes out in two halves, the upper 16 bits first.
    // It is skipped when the sensor writes fail.
    WriteReg(0x4000, std::uint16_t(t.frameLength >> 16));
    return WriteReg(0x5000, std::uint16_t(t.frameLength));
}

HRESULT CColonsay::SetExpoGain(std::uint16_t percent)
{
    const std::uint16_t v = ColonsayGainCode(percent);
    const std::uint16_t list[] = {0x3007, 0x01, 0x301F, std::uint16_t(v & 0xFF), 0x3020, std::uint16_t(v >> 8 & 0x01),
                                  0x3007, 0x00};
    return writeSensorTable(regTable(list));
}

HRESULT CColonsay::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    return writeLineLength(colonsay::kSpeed, level);
}

void CColonsay::SetBitDepth(bool)
{
    WriteReg(0x0200, fullDepth() ? 1 : 0);
    // The speed table has separate cells for full and 8-bit depth, so a depth change needs the
    // line length chosen again.
    respeed();
}

RoiRect CColonsay::AlignRoi(const RoiRect &requested)
{
    return AlignColonsayRoi(requested, currentResolution());
}

void CColonsay::WriteRoi(const RoiRect &roi)
{
    std::uint32_t w = 0, h = 0;
    if (!modelResolutionSize(currentResolution(), w, h))
        return;
    if (!roi.left && !roi.top && !roi.right && !roi.bottom) {
        SetWindow(w, h, 0, 0);
        return;
    }
    // AlignRoi clamps to the full frame at either resolution; this second clamp cuts a binned
    // region to the size of the current mode.
    const RoiRect c = ClampRegion(roi, std::int32_t(w), std::int32_t(h));
    if (c.right == c.left || c.bottom == c.top)
        return; // nothing of it inside the frame: the window stays
    SetWindow(std::uint32_t(c.right - c.left), std::uint32_t(c.bottom - c.top), std::uint32_t(c.left),
              std::uint32_t(c.top));
}

void CColonsay::SetWindow(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y)
{
    // At resolution 0 the sensor itself crops, so the grabber keeps fixed offsets of 2 and 24. The
    // row start normally counts down from 4088, so y = 100 gives 3988. Width and height get 16
    // extra, for example 3072 becomes 3088, sent as 0x10 and 0x0C.
    if (currentResolution() == 0) {
        // Sensor revisions up to ISP level 49 count a full-height window from the top.
        const std::uint32_t v = height == 2048 && m_ispLevel <= 49 ? y + 8 : 4088 - y;
        const std::uint32_t w = width + 16, h = height + 16;
        const std::uint16_t sensor[] = {0x31A5, 0x01, 0x31A4, 0x01,
                                        0x319C, std::uint16_t(x & 0xFF), 0x319D, std::uint16_t(x >> 8 & 0xFF),
                                        0x31A0, std::uint16_t(v & 0xFF), 0x31A1, std::uint16_t(v >> 8 & 0xFF),
                                        0x319E, std::uint16_t(w & 0xFF), 0x319F, std::uint16_t(w >> 8 & 0xFF),
                                        0x31A2, std::uint16_t(h & 0xFF), 0x31A3, std::uint16_t(h >> 8 & 0xFF)};
        writeEach(regTable(sensor), true);
        const std::uint16_t grabber[] = {0xA200, std::uint16_t(width / 8), 0xA400, std::uint16_t(height),
                                         0xA600, 2, 0xA800, 24};
        writeEach(regTable(grabber), false);
        m_full = {width, height};
    } else {
        // In the binned mode the grabber does the cropping and no sensor register is touched.
        // Columns count in units of 8, so x = 64 gives (64 + 8) / 8 = 9; an x or width off that
        // grid would lose its remainder.
        const std::uint16_t grabber[] = {0xA200, std::uint16_t(width / 8), 0xA400, std::uint16_t(height),
                                         0xA600, std::uint16_t((x + 8) / 8), 0xA800, std::uint16_t(y + 20)};
        writeEach(regTable(grabber), false);
        m_binned = {width, height};
    }
    // Must come after the size is stored, since the exposure base is taken from m_full.height.
    respeed();
}

// Puts the window back to offset 0, 0, so a region has to be written again through WriteRoi
// afterwards. Register 0x2000 gets the resolution before the sensor's mode table up to grabber
// version 0x500 and after the window from 0x501 on.
void CColonsay::SetReadoutMode()
{
    std::uint8_t r = 0;
    std::uint32_t w = 0, h = 0;
    if (!readoutResolution(r, w, h))
        return;
    if (m_fpgaVersion <= 0x500)
        WriteReg(0x2000, r);
    writeSensorTable(r ? regTable(colonsay::kMode1) : regTable(colonsay::kMode0));
    SetWindow(w, h, 0, 0);
    if (fpgaIn(0x501, 0xFFF))
        WriteReg(0x2000, r);
}

void CColonsay::ispColourFilterOf(std::uint8_t r)
{
    ispColourFilter(r ? 2 : 4, r ? 4 : 2);
    // The later call wins, so from version 0x200 on the filter is 4, 2 at both resolutions.
    if (fpgaIn(0x200, 0xFFF))
        ispColourFilter(4, 2);
}

HRESULT CColonsay::LoadSensorTable()
{
    return writeSensorTable(regTable(colonsay::kSensor));
}

HRESULT CColonsay::StartSensor()
{
    Win::Sleep(30);
    WriteReg26(0x3009, 0x01);
    Win::Sleep(20);
    HRESULT hr = LoadSensorTable();
    if (hr < 0)
        return hr;
    WriteReg(0x0200, fullDepth() ? 1 : 0);
    // kPost raises the hold in 0x3007 and kReadoutStart begins by releasing it, so the two belong
    // together in this order.
    if ((hr = writeSensorTable(regTable(colonsay::kPost))) < 0)
        return hr;
    if (fpgaIn(0x501, 0xFFF))
        WriteReg(0x2000, 2);
    if ((hr = writeSensorTable(regTable(colonsay::kReadoutStart))) < 0)
        return hr;
    SetReadoutMode();
    if ((hr = OpenGate(0)) < 0)
        return hr;
    ispEnable();
    ispColourFilterOf(currentResolution());
    if (fpgaIn(0x200, 0xFFF))
        WriteReg(0xEE00, 1);
    if (fpgaIn(0x600, 0xFFF))
        WriteReg(0xBE00, 14);
    return S_OK;
}

void CColonsay::StopCamera()
{
    CloseGate();
    CloseGate();
    WriteReg26(0x3009, 0x01);
    Win::Sleep(20);
}

// Reloads the whole sensor table in standby, which overwrites earlier settings; hence depth,
// window and gain are all sent again before the readout restarts. The resolution is set first
// because SetReadoutMode and SetExpoGain's neighbours work from the current one.
void CColonsay::SwitchStill(std::uint8_t r, bool)
{
    setCurrentResolution(r);
    ispColourFilterOf(r);
    WriteReg26(0x3009, 0x01);
    Win::Sleep(20);
    LoadSensorTable();
    WriteReg(0x0200, fullDepth() ? 1 : 0);
    writeSensorTable(regTable(colonsay::kPost));
    SetReadoutMode();
    resendGain();
    writeSensorTable(regTable(colonsay::kReadoutStart));
    OpenGate(0);
}

} // namespace orvikcam
