/*
 * Turns exposure, gain, speed and window settings into byte-wide sensor registers, with the window
 * also sent to the 2630 bridge. setWindow stores the window size, SetFrameRate derives the line
 * length from its width, and SetExpoTime derives lines and frame length from that line length and
 * the window height. That chain sets the order: after a window change the line length comes first,
 * then the exposure.
 */
#include "eiggv4.h"

#include "implcfg.h"
#include "modelrecord.h"

#include <cmath>

namespace orvikcam {

namespace {

// Keeps bits 8 to 15 only, so a value above 65535 would lose its top. EiggV4ExposureLines and
// EiggV4LineLength keep their results below that.
constexpr std::uint16_t hi(std::uint32_t v) { return std::uint16_t(v >> 8 & 0xFF); }
constexpr std::uint16_t lo(std::uint32_t v) { return std::uint16_t(v & 0xFF); }

} // namespace

// Converts time to lines at 420 clocks a microsecond on USB3, 168 otherwise, with at least 8
// lines, also for a zero line length. Before any shift the frame is at least 22 lines longer than
// the exposure, unless it saturates.
EiggV4Exposure EiggV4ExposureLines(std::uint32_t us, bool superSpeed, std::uint32_t lineLength,
                                   std::uint32_t windowHeight)
{
    const double factor = superSpeed ? 420.0 : 168.0;
    const double d = lineLength ? double(us) * factor / double(lineLength) : 0.0;
    std::uint32_t lines = d >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(d);
    if (lines < 8)
        lines = 8;
    // 32 bits throughout: a 2 s exposure on a short line is well above 65535 lines.
    std::uint32_t frameLength = lines < windowHeight + 38 ? windowHeight + 60 : lines + 22;
    if (frameLength < lines) // lines + 22 wrapped
        frameLength = 0xFFFFFFFFu;
    std::uint32_t shift = 0;
    // Both counts are halved together and the number of halvings is returned for the sensor. 2 s
    // on USB3 with a line of 4600 gives 182608 lines and a frame of 182630, which ends as 45652,
    // 45657 and shift 2.
    while (frameLength > 65000) {
        frameLength >>= 1;
        lines >>= 1;
        ++shift;
    }
    return {lines, frameLength, shift};
}

std::uint16_t EiggV4GainCode(std::uint16_t percent)
{
    // Also keeps a zero percent out of the division below. Above 100 the code nears 1024 without
    // reaching it: 200 % gives 512, 400 % gives 768, and the largest argument 1022, so ten bits
    // are enough.
    if (percent <= 100)
        return 0;
    return std::uint16_t(std::trunc((1.0 - 100.0 / percent) * 1024.0));
}

// Levels above 1 share the last formula set, and resolutions other than 1 and 2 count as 0. At
// level 2 on USB3, a full-resolution width of 400 gives 4 * 400 + 2640 = 4240, which is raised to
// the floor of 4600.
std::uint16_t EiggV4LineLength(std::uint32_t level, std::uint8_t resolution, bool usb3, std::uint16_t width)
{
    const std::uint32_t w = width;
    const int index = resolution == 1 || resolution == 2 ? resolution : 0;
    std::uint32_t l = 0;
    if (level == 0)
        l = index == 0 ? 9 * (w + 160) : usb3 ? 6 * w + 680 : index == 1 ? 2 * w + 2280 : 10 * w + 680;
    else if (level == 1)
        l = index == 0 ? (usb3 ? 6 * w + 960 : 6 * w + 3600)
                       : usb3 ? 4 * w + 520 : index == 1 ? 2 * w + 2280 : 6 * w + 680;
    else
        l = index == 0 ? (usb3 ? 4 * w + 2640 : 4 * w + 3600)
                       : usb3 ? 2 * w + 2280 : index == 1 ? 4 * w + 2500 : 2 * w + 2500;
    l &= 0xFFFF; // the register's width
    const std::uint32_t floor = index == 0 ? 4600 : 3000;
    return std::uint16_t(l < floor ? floor : l);
}

CEiggV4::CEiggV4(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : C2630Model(kEiggV4Values, record, store, devicePath)
    , PlUsb<CEiggV4>(record, store, kEiggV4Values.bayer, kEiggV4Values.readoutEntries, kEiggV4Values.eSize)
{
    AttachModel();
    m_pipeline = this;
}

HRESULT CEiggV4::SetExpoTime(std::uint32_t us, std::uint32_t)
{
    // Uses the stored line length and window height, so a change to either makes the registers
    // written here stale until the exposure is set again.
    const EiggV4Exposure e = EiggV4ExposureLines(us, isSuperSpeed(), m_lineLength, m_windowHeight);
    // 0x0104 brackets the writes so that lines, frame length and shift take effect together; a new
    // shift with old counts would give a wrong exposure. The shift goes to two registers, which
    // must agree.
    const std::uint16_t t[] = {0x0104, 1,
                               0x0202, hi(e.lines), 0x0203, lo(e.lines),
                               0x0340, hi(e.frameLength), 0x0341, lo(e.frameLength),
                               0x3100, std::uint16_t(e.shift), 0x3210, std::uint16_t(e.shift),
                               0x0104, 0};
    return CmosWriteRegTable(t, TableEntries(t));
}

HRESULT CEiggV4::SetExpoGain(std::uint16_t percent)
{
    const std::uint16_t code = EiggV4GainCode(percent);
    const std::uint16_t t[] = {0x0104, 1, 0x0204, std::uint16_t(code >> 8 & 3), 0x0205, lo(code), 0x0104, 0};
    return CmosWriteRegTable(t, TableEntries(t));
}

HRESULT CEiggV4::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    // Stored as well as written, because SetExpoTime divides by it. The line count already in the
    // sensor lasts a different time once the line length changes.
    m_lineLength = EiggV4LineLength(level, currentResolution(), isSuperSpeed(), m_windowWidth);
    const std::uint16_t t[] = {0x0104, 1, 0x0342, hi(m_lineLength), 0x0343, lo(m_lineLength), 0x0104, 0};
    return CmosWriteRegTable(t, TableEntries(t));
}

BridgeSetup CEiggV4::bridgeSetup() const { return {0xA3, 0x00, std::uint16_t(isSuperSpeed() ? 0x03 : 0x09)}; }

bool CEiggV4::identityMatches()
{
    std::uint16_t a = 0, b = 0;
    // The byte read sits in the high half of the value, so only that half is compared. A failed
    // read counts as no match.
    return ReadSensorReg(0x0016, &a) >= 0 && ReadSensorReg(0x0017, &b) >= 0 && (a >> 8) == 0x05 && (b >> 8) == 0x77;
}

bool CEiggV4::identityOnePass() const { return m_settings && m_settings->god(); }

HRESULT CEiggV4::setUpSensor()
{
    // The first three tables must go out in this order and stop at the first failure; the result
    // of the readout table is not looked at.
    HRESULT hr = CmosWriteRegTable(EiggV4Tables::clock, TableEntries(EiggV4Tables::clock));
    if (hr < 0)
        return hr;
    if ((hr = CmosWriteRegTable(EiggV4Tables::sensor.data(), std::uint32_t(EiggV4Tables::sensor.size()))) < 0)
        return hr;
    if ((hr = CmosWriteRegTable(EiggV4Tables::postSetup, TableEntries(EiggV4Tables::postSetup))) < 0)
        return hr;
    const std::uint8_t r = currentResolution();
    CmosWriteRegTable(EiggV4Tables::readout[r < 3 ? r : 0], 2 * 10);
    return S_OK;
}

void CEiggV4::setWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    // Stored before respeed at the end, since the line length and frame length are computed from
    // these two.
    m_windowWidth = w;
    m_windowHeight = h;
    const std::uint8_t r = currentResolution();
    // Offsets and sizes arrive in output pixels and are scaled to sensor pixels by k, with 8 extra
    // pixels each way. At resolution 1, an 800 x 600 window at 100, 50 spans columns 392 to 2007
    // and rows 244 to 1459, with an output of 808 x 608.
    const std::uint32_t k = r == 1 ? 2 : r == 2 ? 4 : 1;
    const std::uint32_t xs = k * x + 192, ys = k * y + 144;
    const std::uint32_t xe = xs + k * (w + 8u) - 1, ye = ys + k * (h + 8u) - 1;
    const std::uint32_t ow = w + 8u, oh = h + 8u;
    const std::uint16_t sensor[] = {0x0344, hi(xs), 0x0345, lo(xs), 0x0346, hi(ys), 0x0347, lo(ys),
                                    0x0348, hi(xe), 0x0349, lo(xe), 0x034A, hi(ye), 0x034B, lo(ye),
                                    0x034C, hi(ow), 0x034D, lo(ow), 0x034E, hi(oh), 0x034F, lo(oh),
                                    0x0401, 0,      0x0404, 0,      0x0405, 0x10,   0x0408, 0,
                                    0x0409, 0,      0x040A, 0,      0x040B, 0,
                                    0x040C, hi(ow), 0x040D, lo(ow), 0x040E, hi(oh), 0x040F, lo(oh)};
    CmosWriteRegTable(sensor, TableEntries(sensor));
    std::uint16_t bridge[2 * (2 + kBridgeWindowRows)] = {0x27E5, 0xE9, 0x27E6, 0x0B};
    // Fills the rows after the two fixed pairs, hence the offset of 4. The bridge gets the plain
    // width and height, without the sensor's 8 extra.
    BridgeWindowTable(w, h, 4, bridge + 4);
    bWrite2630(bridge, TableEntries(bridge));
    respeed();
}

void CEiggV4::regionOffsets(const RoiRect &roi, std::int32_t, std::uint16_t *x, std::uint16_t *y) const
{
    *x = std::uint16_t(roi.left);
    *y = std::uint16_t(roi.top);
}

HRESULT CEiggV4::streamOn() { return CmosWriteReg(0x0100, 1); }

} // namespace orvikcam
