/*
 * Drives the two Feldspar models from one core class: windows, region lists, exposure, speed,
 * triggering, cooling and start-up become register lists, sent in bulk or as pairs. Speed levels
 * or bandwidth set the line length m_hmax, and exposures are then counted in such lines, so a
 * change of window, sample size or clock has to pass through SetFrameRate or SetBandwidth before
 * exposure values hold. Those methods also refresh pacing and transfer size from the stored
 * window. StartSensor ends with Feldspar already running when no trigger mode is set, whereas
 * FeldsparV2 is released later by FirstPush. m_v2 and the FPGA version choose the path throughout.
 */
#include "feldspar.h"

#include "modelrecord.h"
#include "winclock.h"

#include <algorithm>
#include <cmath>

namespace orvikcam {

namespace {

constexpr SonySensorTraits kFeldsparTraits {0x990A, 0xFFFF, 0xFEFF, true, false, 4104, SonyBulkForm::Pairs,
                                            50, 60000000, 10000, 2625024, 4, 2};
constexpr SonySensorTraits kFeldsparV2Traits {0x990A, 0xFFFF, 0xFEFF, true, false, 4104, SonyBulkForm::Pairs,
                                              15, 60000000, 10000, 2625024, 4, 2};
constexpr std::uint32_t kSensorType = 990;
constexpr std::uint16_t kTypeFpga = 772; // FPGA from which the sensor type is checked

// [level][usb3 old, usb3 old wide, usb3 new, usb3 new wide, usb2 old r0, usb2 old r1, usb2 new r0, usb2 new r1]
constexpr std::uint32_t kSpeed[3][8] = {
    {938, 1552, 2064, 3880, 3880, 2230, 11144, 2800},
    {505, 932, 1032, 1940, 2586, 1486, 5572, 1400},
    {350, 656, 516, 970, 1940, 1026, 2786, 700},
};

const std::vector<std::uint16_t> &setupTable()
{
    // Built once on first use; its size is in 16-bit entries, so callers halve it to get pairs.
    static const std::vector<std::uint16_t> t = [] {
        const std::uint16_t first[6] = {0x1002, 0x0680, 0x1002, 0x0701, 0x1002, 0x4002};
        const std::uint16_t last[6] = {0x1019, 0x980A, 0x1019, 0xB845, 0x1019, 0xC246};
        const std::pair<std::uint8_t, std::uint32_t> counts[] = {{0x18, 57}, {0x19, 42}};
        return SonySetupTable(first, last, 0x02, 0x19, counts, 2, 282);
    }();
    return t;
}

RegList depthPairs(bool wide)
{
    RegList l;
    // Each word carries a sub-register in its upper byte and the value in its lower one, so the
    // two writes to 0x1012 set different registers, 0x6A and 0x6C.
    l.add(0x1004, wide ? 0x0025 : 0x0045)
        .add(0x1006, wide ? 0x3001 : 0x3002)
        .add(0x1012, wide ? 0x6A40 : 0x6A70)
        .add(0x1012, wide ? 0x6C82 : 0x6CBA)
        .add(0x1019, wide ? 0x7826 : 0x783E);
    return l;
}

} // namespace

// At t = 1000, line length 516 and height 1024 on the newer FPGA, 992 x 74.25 / 516 is 143 lines;
// they fit the 1070-line frame and the shutter is 1070 - 143 = 927. At t = 10000 the 1438 lines do
// not fit, so the shutter stays at 15 and the frame grows to 1453.
FeldsparLines FeldsparExposureLines(std::uint32_t t, std::uint32_t hmax, std::uint32_t height, bool newFpga)
{
    const double raw = newFpga ? (double(t) - 8.0) * 74.25 / double(hmax) : double(t) * 50.0 / double(hmax + 4);
    // A zero line length would divide by zero, so raw is ignored and the count is 0.
    const std::uint32_t l = hmax ? SonyCount(raw + 0.5) : 0;
    const std::uint32_t v = height + 46;
    if (l == 0 || l < v - 15)
        return {l == 0 ? 15u : v - l, v, false};
    // Saturates so that l + 15 cannot wrap. At l = v - 15 the frame is still exactly v, so the two
    // cases join without a jump.
    return {15, l >= 0xFFFFFFF0u ? 0xFFFFFFFFu : l + 15, true};
}

std::uint32_t FeldsparSpeedLineLength(std::uint32_t level, bool usb3, bool newFpga, bool wide, std::uint8_t r)
{
    // Levels above 2 are read as 2, which keeps the index inside the table.
    const std::uint32_t *row = kSpeed[std::min<std::uint32_t>(level, 2)];
    if (usb3)
        return row[(newFpga ? 2 : 0) + (wide ? 1 : 0)];
    const std::uint32_t h = row[4 + (newFpga ? 2 : 0) + (r ? 1 : 0)];
    return wide ? 2 * h : h;
}

CFeldsparCore::CFeldsparCore(bool v2, const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonySensor(v2 ? kFeldsparV2Traits : kFeldsparTraits, record, store, devicePath)
    , m_v2(v2)
{
    m_hmax = 656;
    m_windowWidth = 1280;
    m_windowHeight = 1024;
    m_minFrameLength = 1024;
    m_baseLine = 516;
    m_nominalFrameLength = 1070;
}

// Without an attached pipeline the normal clock applies.
bool CFeldsparCore::overclocked() const { return m_v2 && m_pipeline && m_pipeline->overclock; }

// Clock ticks per microsecond; the overclocked rate is 1.55 times the normal one. The integer
// forms used for the precise rate are these numbers times ten million, giving tenths of a frame
// per second.
double CFeldsparCore::frameClock() const { return overclocked() ? 115.0875 : 74.25; }

HRESULT CFeldsparCore::SetExpoTime(std::uint32_t t, std::uint32_t)
{
    if (m_v2)
        return exposureV2(t);
    const bool fresh = newFpga();
    const FeldsparLines e = FeldsparExposureLines(t, m_hmax, m_windowHeight, fresh);
    const bool gate = !e.lengthened && m_antiShutter != 0;
    RegList l;
    // Shutter and frame length go out between hold and release, so the sensor does not combine a
    // new value of one with an old value of the other.
    l.hold().shutter(e.shutter);
    if (fresh) {
        // The period base is the nominal length, fixed before the exposure
        // lengthens the frame.
        const std::uint32_t p = resolutionIndex() ? 1070 : m_windowHeight + 46;
        l.frameLength(e.frameLength).release().add(0x7E00, gate ? 1 : 0);
        // The newer FPGA receives the exposure as well, counted in 50 ticks per microsecond and
        // without the 8 us offset; the 400 below is that offset in the same ticks.
        l.split(0xEC05, 0xEC06, SonyCount((double(t) - 8.0) * 50.0));
        l.add(0xEC26, 400);
        // The frame period in the same 50 MHz ticks: line length 516 and 1070 lines come to about
        // 7436 us, or some 371800 ticks.
        l.split(0xEC24, 0xEC25, SonyCount(double(m_hmax) * 50.0 * p / 74.25));
    } else {
        // With the older FPGA the frame length goes to camera registers, upper half first, and not
        // into the sensor's list.
        l.add(0xAE00, std::uint16_t(e.frameLength >> 16)).add(0xAC00, std::uint16_t(e.frameLength)).release();
        l.add(0x7E00, e.lengthened ? 0 : 1);
    }
    return sendBulk(l);
}

std::uint32_t CFeldsparCore::minimumFrameLengthOfPrecise(std::uint32_t hmax) const
{
    const std::uint64_t k = overclocked() ? 1150875000ull : 742500000ull;
    const std::uint64_t r = preciseRate();
    // A stopped camera has no precise rate: the minimum frame length.
    const std::uint64_t v = r && hmax ? k / (std::uint64_t(hmax) * r) : 0;
    // Frame length needed for the precise rate, not below the minimum: at line length 516 and rate
    // 300, 742500000 / 154800 is 4796 lines. The 32-bit cap comes before the narrowing cast.
    return std::uint32_t(std::max<std::uint64_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu), m_minFrameLength));
}

HRESULT CFeldsparCore::exposureV2(std::uint32_t t)
{
    const double c = ioClock();
    const double k = overclocked() ? 115.0875 : 74.25;
    const std::uint32_t r = preciseRate();
    // Three values follow: e is the exposure and g the frame period in I/O clock ticks, l the
    // exposure in sensor lines. The period is 10000000 / r microseconds because r is in tenths of
    // a frame per second; a rate of 0 sends 0.
    const std::uint32_t e = SonyCount((double(t) - 8.0) * c);
    const std::uint32_t g = r ? SonyCount(double(10000000u / r) * c) : 0;
    const std::uint32_t l = m_hmax ? SonyCount((double(t) - 8.0) * k / m_hmax + 0.5) : 0;
    const std::uint32_t vmin = minimumFrameLengthOfPrecise(m_hmax);
    // Kept in a member because GetPreciseMax needs it in trigger mode. 558 is 512 + 46, the same
    // margin as for the other windows.
    m_nominalFrameLength = resolutionIndex() ? 558 : m_windowHeight + 46;
    std::uint32_t s, v;
    bool lengthened = false;
    if (l == 0) {
        s = 15;
        v = vmin;
    } else if (l + 15 < vmin) {
        // The exposure fits the frame that the precise rate demands, so the frame length, and with
        // it the rate, stays as it is.
        s = vmin - l;
        v = vmin;
    } else {
        // Here the exposure decides the frame length and the rate drops. The cap is the 24-bit
        // limit, reached exactly at 0xFFFFF0 + 15.
        v = l >= 0xFFFFF0 ? 0xFFFFFF : l + 15;
        s = 15;
        lengthened = true;
    }
    const bool gate = !lengthened && m_antiShutter != 0;
    RegList list;
    list.hold().shutter(s).frameLength(v).release().add(0x7E00, gate ? 1 : 0);
    list.split(0xEC05, 0xEC06, e).add(0xEC26, std::uint16_t(SonyCount(c * 8)));
    // Uses the nominal length instead of v, so a long exposure does not stretch the period
    // reported here.
    list.split(0xEC24, 0xEC25, SonyCount(c * m_hmax * m_nominalFrameLength / k)).split(0xEC35, 0xEC36, g);
    return sendBulk(list);
}

// Announces the size of a transfer, 64 bytes more than the pixels, as groups of 8 bytes, then
// blocks of 512 bytes, then the upper bits of the block count. 1280 x 1024 at 8 bits gives
// 1310784: remainder 8, blocks 2560, upper word 0.
HRESULT CFeldsparCore::writeTransferWords(std::uint32_t w, std::uint32_t h)
{
    const std::uint64_t n = std::uint64_t(w) * h;
    HRESULT hr;
    if (wide()) {
        // 32 samples of two bytes are the same 64 bytes, and the shifts are one smaller for the
        // same reason.
        const std::uint64_t x = n + 32;
        if ((hr = WriteReg(0x5A00, std::uint16_t(x >> 2 & 0x3F))) < 0 || (hr = WriteReg(0x5C00, std::uint16_t(x >> 8))) < 0)
            return hr;
        return WriteReg(0x5E00, std::uint16_t(x >> 24));
    }
    const std::uint64_t x = n + 64;
    if ((hr = WriteReg(0x5A00, std::uint16_t(x >> 3 & 0x3F))) < 0 || (hr = WriteReg(0x5C00, std::uint16_t(x >> 9))) < 0)
        return hr;
    return WriteReg(0x5E00, std::uint16_t(x >> 25));
}

HRESULT CFeldsparCore::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    HRESULT hr = writePacing(m_windowWidth, m_windowHeight, m_v2);
    if (hr < 0 || (hr = writeTransferWords(m_windowWidth, m_windowHeight)) < 0)
        return hr;
    // Needed by SetExpoTime; an exposure set earlier was counted in the old line length.
    m_hmax = FeldsparSpeedLineLength(level, usb3(), newFpga(), wide(), resolutionIndex());
    if ((hr = WriteReg(0xAA00, std::uint16_t(m_hmax))) < 0)
        return hr;
    // The older FPGA takes the line length from 0xAA00 alone; the newer one also needs it in the
    // sensor.
    if (!newFpga())
        return S_OK;
    RegList l;
    l.hold().lineLength(m_hmax).release();
    hr = sendBulk(l);
    return hr < 0 ? hr : S_OK;
}

HRESULT CFeldsparCore::SetBandwidth(std::uint32_t percent, bool reapply)
{
    if (!m_v2)
        return E_NOTIMPL;
    // Window height plus 46 lines, set before SetPrecise runs below because the limits are
    // computed from it.
    m_minFrameLength = resolutionIndex() ? 558 : m_windowHeight + 46;
    HRESULT hr = writePacing(m_windowWidth, m_windowHeight, true);
    if (hr < 0 || (hr = writeTransferWords(m_windowWidth, m_windowHeight)) < 0)
        return hr;
    // The bases equal the fastest level of the newer FPGA in kSpeed, 516 or 970 for USB 3 and 2786
    // for USB 2, so 100 % matches level 2.
    m_baseLine = usb3() ? (wide() ? 970 : 516) : 2786 * (wide() ? 2 : 1);
    m_hmax = SonyLineLengthOfBandwidth(m_baseLine, percent & 0xFF);
    RegList l;
    l.hold().lineLength(m_hmax).release();
    if ((hr = sendBulk(l)) < 0)
        return hr;
    // The new line length moves the highest rate, so the current one is applied again through the
    // pipeline.
    if (reapply && m_pipeline)
        m_pipeline->SetPrecise(m_pipeline->precise);
    return S_OK;
}

std::uint32_t CFeldsparCore::GetPreciseMax()
{
    if (!m_v2 || !m_hmax)
        return 0;
    const double k = overclocked() ? 115.0875 : 74.25;
    // Triggered frames get one extra microsecond on top of the nominal frame time, which lowers
    // the limit slightly.
    if (m_triggerMode)
        return SonyCount(10000000.0 / (double(m_nominalFrameLength) * m_hmax / k + 1));
    const std::uint64_t kk = overclocked() ? 1150875000ull : 742500000ull;
    const std::uint64_t d = std::uint64_t(m_minFrameLength) * m_hmax;
    // With 1070 lines of 516 clocks this is 742500000 / 552120 = 1344, or 134.4 frames per second.
    return d ? std::uint32_t(kk / d) : 0;
}

std::uint32_t CFeldsparCore::GetPreciseMin()
{
    if (!m_v2)
        return 1;
    const double k = overclocked() ? 115.0875 : 74.25;
    if (m_triggerMode)
        return SonyCount(10000000.0 / (double(m_hmax) * std::floor(65535.0 / k) + 60000000.0));
    const std::uint64_t kk = overclocked() ? 1150875000ull : 742500000ull;
    // 16777214 is just under the 24-bit limit of the frame length. From base 516 upwards the
    // quotient is 0, so the answer is 1, a tenth of a frame per second.
    const std::uint64_t d = std::uint64_t(m_baseLine) * 16777214u;
    return d ? std::uint32_t(kk / d + 1) : 1;
}

HRESULT CFeldsparCore::SetOverclock(std::uint32_t on)
{
    if (!m_v2)
        return E_NOTIMPL;
    const HRESULT hr = WriteReg(0x7C00, on ? 1 : 0);
    if (hr < 0)
        return hr;
    // The clock change alters frame lengths and limits, so speed and precise rate are set again.
    // overclocked() reads the pipeline's flag and not the argument, so that flag must be stored
    // before this call.
    return SetBandwidth(m_pipeline ? m_pipeline->bandwidth : 100, true);
}

std::uint32_t CFeldsparCore::GetOverclockMax()
{
    if (!m_v2)
        return 0;
    return 0x300u | (m_fpgaVersion > kTypeFpga ? 1u : 0u);
}

HRESULT CFeldsparCore::WriteWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    RegList l;
    HRESULT hr;
    if (resolutionIndex() == 1) {
        // Resolution 1 crops in the camera alone: the offsets count columns in fours and rows
        // singly, on top of fixed margins.
        l.add(0xA200, std::uint16_t(w >> 2)).add(0xA400, std::uint16_t(h)).add(0xA600, std::uint16_t((x >> 2) + 14))
            .add(0xA800, std::uint16_t(y + 18));
        hr = m_v2 ? sendBulk(l) : sendPairs(l);
    } else {
        RegList sensor;
        // Otherwise the sensor crops the rows and the camera the columns. Position and height go
        // out a byte at a time, with 8 rows to spare; y = 300 is 0x12C and becomes 0x222C and
        // 0x2301. 0xA800 can therefore stay at 22.
        sensor.add(0x1003, 0x2000).add(0x1003, 0x2100).add(0x1003, std::uint16_t(0x2200 | (y & 0xFF)))
            .add(0x1003, std::uint16_t(0x2300 | (y >> 8 & 0xF))).add(0x1003, 0x2466).add(0x1003, 0x2505)
            .add(0x1003, std::uint16_t(0x2600 | ((h + 8) & 0xFF))).add(0x1003, std::uint16_t(0x2700 | ((h + 8) >> 8 & 0xF)));
        RegList fpga;
        fpga.add(0xA200, std::uint16_t(w >> 2)).add(0xA400, std::uint16_t(h)).add(0xA600, std::uint16_t((x >> 2) + 24))
            .add(0xA800, 22);
        if (m_v2) {
            // FeldsparV2 wraps the sensor part in hold and release and sends one bulk list;
            // Feldspar sends plain pairs.
            l.hold().append(sensor).release().append(fpga);
            hr = sendBulk(l);
        } else {
            l.append(sensor).append(fpga);
            hr = sendPairs(l);
        }
    }
    if (hr < 0)
        return hr;
    // Recorded once the window writes have succeeded, and before the speed set-up that reads them.
    m_windowWidth = w;
    m_windowHeight = h;
    if (m_v2) {
        if ((hr = writePacing(w, h, true)) < 0 || (hr = writeTransferWords(w, h)) < 0)
            return hr;
    } else if ((hr = SetFrameRate(m_pipeline ? m_pipeline->frameRateLevel : 2, 0)) < 0) {
        return hr;
    }
    return DdrFlush();
}

RoiRect CFeldsparCore::AlignRoi(const RoiRect &in)
{
    std::int32_t fw, fh;
    fullWindow(fw, fh);
    return SonyAlignRoi(in, fw, fh, 8, 1, 128, 32, false, false);
}

void CFeldsparCore::WriteRoi(const RoiRect &roi) { writeRoiWindow(roi, m_v2); }

HRESULT CFeldsparCore::AlignRoiN(RoiRect *list, int count)
{
    if (!m_v2)
        return E_NOTIMPL;
    if (count < 0 || (count && !list))
        return E_INVALIDARG;
    return CheckRoiList(list, count, nullptr, nullptr);
}

void CFeldsparCore::WriteRoiList(const RoiRect *list, int count, const RoiRect &bounds)
{
    if (!m_v2)
        return;
    std::uint32_t bw, bh;
    // An empty or null list returns to the full window.
    if (count <= 0 || !list) {
        std::int32_t fw, fh;
        fullWindow(fw, fh);
        WriteWindow(std::uint32_t(fw), std::uint32_t(fh), 0, 0);
        bw = std::uint32_t(fw);
        bh = std::uint32_t(fh);
    } else {
        count = std::min(count, 8);
        // Two enable bits for each region: three regions give 0x3F. Eight give 0xFFFF, the most
        // that fits the two byte-wide sub-registers.
        const std::uint32_t m = (1u << (2 * count)) - 1;
        RegList l;
        l.add(0x1002, 0x0C01).add(0x1002, 0x0001).hold().add(0x1003, std::uint16_t(0x0400 | (m & 0xFF)))
            .add(0x1003, std::uint16_t(0x0500 | m >> 8));
        for (int i = 0; i < count; ++i) {
            const RoiRect &r = list[i];
            const bool last = i == count - 1;
            // Eight sub-registers a region, from 0x20 for the first to 0x58 for the eighth.
            const std::uint16_t a = std::uint16_t(0x20 + 8 * i);
            // Rows are counted from the bottom of the 1024-row frame, so a region ending at row
            // 700 starts at 324.
            const std::uint32_t left = std::uint32_t(r.left), inv = std::uint32_t(1024 - r.bottom);
            // The last region carries the margin for the whole list, 100 columns and 8 rows; the
            // others are sent at their own size.
            const std::uint32_t wdt = std::uint32_t(r.right - r.left) + (last ? 100 : 0);
            const std::uint32_t hgt = std::uint32_t(r.bottom - r.top) + (last ? 8 : 0);
            l.add(0x1003, std::uint16_t(a << 8 | (left & 0xFF))).add(0x1003, std::uint16_t((a + 1) << 8 | (left >> 8 & 0x1F)))
                .add(0x1003, std::uint16_t((a + 2) << 8 | (inv & 0xFF))).add(0x1003, std::uint16_t((a + 3) << 8 | (inv >> 8 & 0xF)))
                .add(0x1003, std::uint16_t((a + 4) << 8 | (wdt & 0xFF))).add(0x1003, std::uint16_t((a + 5) << 8 | (wdt >> 8 & 0x1F)))
                .add(0x1003, std::uint16_t((a + 6) << 8 | (hgt & 0xFF))).add(0x1003, std::uint16_t((a + 7) << 8 | (hgt >> 8 & 0xF)))
                .release().add(0x1002, 0x0000);
        }
        // The camera receives the bounding box of the regions as one image, so transfer size and
        // speed follow the bounds.
        bw = std::uint32_t(bounds.right - bounds.left);
        bh = std::uint32_t(bounds.bottom - bounds.top);
        l.add(0xA200, std::uint16_t(bw / 4)).add(0xA400, std::uint16_t(bh)).add(0xA600, 24).add(0xA800, 22)
            .add(0x1002, 0x0C00);
        // Leaves before the stored size changes, so the fields keep describing the previous
        // window.
        if (sendBulk(l) < 0)
            return;
    }
    m_windowWidth = bw;
    m_windowHeight = bh;
    writePacing(bw, bh, true);
    writeTransferWords(bw, bh);
    DdrFlush();
    // Last, because minimum frame length and line length depend on the size stored above.
    SetBandwidth(m_pipeline ? m_pipeline->bandwidth : 100, true);
}

void CFeldsparCore::SetBitDepth(bool w)
{
    RegList l;
    // 0xB200 stays at 1 until the depth and the speed are both changed. The registers follow the
    // argument while the speed calculation asks wide(), so the pixel format must already agree
    // with it.
    l.add(0xB200, 1).add(0x1002, 0x0001).append(depthPairs(w)).add(0x0200, w ? 1 : 0).add(0x1002, 0x0000);
    if (m_v2) {
        sendBulk(l);
        SetBandwidth(m_pipeline ? m_pipeline->bandwidth : 100, true);
    } else {
        sendPairs(l);
        SetFrameRate(m_pipeline ? m_pipeline->frameRateLevel : 2, 0);
    }
    Win::Sleep(1);
    WriteReg(0xB200, 0);
}

// Takes 0 for free running or 1 for triggered, which selects 0x3011 or 0x3013 for 0x1004. The
// closing 0x0C00 is sent separately so that the 10 ms wait falls after the list.
HRESULT CFeldsparCore::triggerSensorMode(std::uint8_t m)
{
    RegList l;
    l.add(0x1002, 0x0C01).add(0x1002, 0x0001).add(0x1006, m).add(0x1004, std::uint16_t(0x3011 + 2 * m))
        .add(0x1002, 0x0000).add(0xEC00, m);
    const HRESULT hr = sendBulk(l);
    if (hr < 0)
        return hr;
    Win::Sleep(10);
    return WriteReg(0x1002, 0x0C00);
}

void CFeldsparCore::ApplyTriggerMode()
{
    if (m_v2) {
        applyTriggerModeIo(true);
        return;
    }
    bLegacyInit(0);
    Win::Sleep(10);
    if (!newFpga()) {
        // The older FPGA has no trigger mode of its own here; free running or stopped is expressed
        // through the Trigger values 0xFFFF and 0.
        Trigger(m_triggerMode == 0 ? 0xFFFF : 0);
    } else {
        triggerSensorMode(m_triggerMode != 0 ? 1 : 0);
        WriteReg(0xEC01, 5);
        rearm(1, false);
    }
    DdrFlush();
    Win::Sleep(10);
    bLegacyInit(3);
}

// 0xFFFF runs freely, 0 stops and flushes, and other values request that count. Older FPGAs take
// all three through 0x0A00; newer ones use the 0xEC registers and a pulse.
HRESULT CFeldsparCore::Trigger(std::uint16_t n)
{
    if (m_v2)
        return triggerIo(n, true, true);
    HRESULT hr;
    if (n == 0xFFFF) {
        if (!newFpga())
            return WriteReg(0x0A00, 0xFFFF);
        RegList l;
        l.add(0x1002, 0x0C01).add(0x1002, 0x0001).add(0x1006, 0x0000).add(0x1004, 0x3011).add(0x1002, 0x0000)
            .pause(5).add(0x1002, 0x0C00).add(0xEC00, 0);
        hr = sendPairs(l);
        return hr < 0 ? hr : S_OK;
    }
    if (n == 0) {
        if ((hr = bLegacyInit(0)) < 0)
            return hr;
        Win::Sleep(10);
        if (!newFpga()) {
            hr = WriteReg(0x0A00, 0);
        } else {
            // Dropping 0xEC00 to 0 and raising it again after a pause leaves the camera in trigger
            // mode, waiting for the next pulse.
            RegList l;
            l.add(0xEC00, 0).pause(10).add(0xEC00, 1);
            hr = sendPairs(l);
        }
        if (hr < 0 || (hr = DdrFlush()) < 0 || (hr = bLegacyInit(3)) < 0)
            return hr;
        Win::Sleep(10);
        return S_OK;
    }
    if (!newFpga()) {
        if ((hr = WriteReg(0x0A00, 0)) < 0)
            return hr;
        hr = WriteReg(0x0A00, n);
        return hr < 0 ? hr : S_OK;
    }
    // The count has to be in place before the pulse that starts it.
    if ((hr = WriteReg(0xEC03, n)) < 0)
        return hr;
    RegList l;
    l.pulse();
    hr = sendBulk(l);
    return hr < 0 ? hr : S_OK;
}

HRESULT CFeldsparCore::FirstPush()
{
    // Feldspar was already started at the end of StartSensor, so nothing is left to do.
    if (!m_v2)
        return S_FALSE;
    HRESULT hr;
    if (m_triggerMode != 0) {
        if ((hr = triggerSensorMode(1)) < 0)
            return hr;
        WriteReg(0xEC01, 5);
        rearm(triggerCount(), true);
        if (m_io && (hr = m_io->WriteSource()) < 0)
            return hr;
        Win::Sleep(10);
    }
    return DdrFlush();
}

HRESULT CFeldsparCore::SetTec(bool on)
{
    // The stored cooler state is cleared before either switch, and an error here ends the call
    // before any cooler register changes.
    HRESULT hr = WriteStateReg(0, 0x4000);
    if (hr < 0)
        return hr;
    if (!on) {
        Win::Sleep(20);
        hr = WriteReg(0xF000, 0);
        return hr < 0 ? hr : S_OK;
    }
    RegList l;
    l.pause(20).add(0xD200, 0).pause(20).add(0xD000, 0).pause(20).add(0xA000, 50).pause(20);
    const HRESULT list = sendPairs(l);
    // The cooler state stays stored for the next set-up; a failed write is
    // still reported.
    hr = WriteStateReg(1, 0x4000);
    if (list < 0)
        return list;
    return hr < 0 ? hr : S_OK;
}

HRESULT CFeldsparCore::SetTecTarget(std::int32_t t)
{
    Win::Sleep(20);
    // Negative targets go out in two's complement: -100 becomes 0xFF9C.
    return WriteReg(0x4600, std::uint16_t(std::int16_t(t)));
}

HRESULT CFeldsparCore::SetFan(std::uint32_t level)
{
    Win::Sleep(20);
    if (level & 0xFFFF)
        return WriteReg(0xD200, 0);
    // Switching the fan off also clears the cooler state and 0xF000, as SetTec(false) does, so the
    // cooler does not run without its fan.
    HRESULT hr = WriteStateReg(0, 0x4000);
    if (hr < 0)
        return hr;
    RegList l;
    l.pause(20).add(0xE000, 0).pause(20).add(0xF000, 0);
    hr = sendPairs(l);
    return hr < 0 ? hr : S_OK;
}

HRESULT CFeldsparCore::GetTemperature(std::int16_t *out)
{
    if (!out)
        return E_POINTER;
    std::uint16_t lo = 0, hi = 0;
    HRESULT hr = ReadReg(0x1A90, &lo);
    if (hr < 0 || (hr = ReadReg(0x1A91, &hi)) < 0)
        return hr;
    // A 12-bit two's complement number in eighths of a degree: 200 gives 250, or 25.0 degrees, and
    // 0xFB0 is -80 and gives -100.
    int raw = (hi & 0xF) << 8 | (lo & 0xFF);
    if (raw & 0x800)
        raw -= 0x1000;
    const std::int16_t tenths = std::int16_t(std::trunc(raw / 8.0 * 10.0));
    if ((hr = WriteReg(0x8800, std::uint16_t(tenths))) < 0 || (hr = WriteReg(0x8800, std::uint16_t(tenths))) < 0)
        return hr;
    *out = tenths;
    return S_OK;
}

HRESULT CFeldsparCore::SetSharpening(std::int32_t s, std::int32_t, std::int32_t)
{
    const std::uint8_t v = std::uint8_t((std::uint32_t(s) & 0xFFFF) / 3);
    WriteReg(0x7800, v);
    return WriteReg(0x4200, v);
}

HRESULT CFeldsparCore::SetDenoise(std::int32_t level)
{
    std::uint16_t range[64] = {}, spatial[25] = {};
    const std::uint16_t mode = BuildDenoiseTables(std::uint8_t(std::clamp(level, 0, 255)), range, spatial);
    // Samples the 64 range weights more coarsely further out: each index up to 10, then steps of 3
    // up to 31, then steps of 5 up to 51.
    static constexpr std::uint16_t kRange[22][2] = {
        {0x6000, 0}, {0x6200, 1}, {0x6400, 2}, {0x6600, 3}, {0x6800, 4}, {0x6A00, 5}, {0x6C00, 6}, {0x6E00, 7},
        {0x7000, 8}, {0xC200, 9}, {0xC400, 10}, {0xC600, 13}, {0xC800, 16}, {0xCA00, 19}, {0xCC00, 22},
        {0xCE00, 25}, {0x7200, 28}, {0x7400, 31}, {0xD400, 36}, {0xD600, 41}, {0xD800, 46}, {0xDA00, 51}};
    // Six weights stand for the 5 x 5 kernel; 10 and 11 are the mirror positions of 2 and 7.
    static constexpr std::uint16_t kSpatial[6][2] = {{0xDC00, 0}, {0xDE00, 1}, {0x7600, 6},
                                                     {0xF200, 10}, {0xF400, 11}, {0xF600, 12}};
    RegList l;
    for (const auto &e : kRange)
        l.add(e[0], range[e[1]]);
    for (const auto &e : kSpatial)
        l.add(e[0], spatial[e[1]]);
    l.add(0xF800, mode);
    return sendBulk(l);
}

HRESULT CFeldsparCore::SetAntiShutter(std::uint32_t value)
{
    m_antiShutter = value;
    // The gate bit in 0x7E00 is written along with the exposure, so storing the value alone would
    // change nothing.
    return reapplyExposure();
}

std::int32_t CFeldsparCore::GetTecVoltage() { return std::int32_t(ReadStateReg(0x8200)); }

HRESULT CFeldsparCore::SetSequencerOnOff(bool on)
{
    if (!m_v2)
        return E_NOTIMPL;
    const HRESULT hr = WriteReg(0xEC50, on ? 1 : 0);
    // Leaving the sequencer puts the normal exposure back; the returned result is still that of
    // the switch.
    if (hr >= 0 && !on)
        reapplyExposure();
    return hr;
}

HRESULT CFeldsparCore::SetSequencerExpoTime(std::uint32_t entry, std::uint32_t us)
{
    if (!m_v2)
        return E_NOTIMPL;
    const double k = overclocked() ? 115.0875 : 74.25;
    const std::uint32_t lines = m_hmax ? SonyCount((double(us) - 8.0) * k / m_hmax + 0.5) : 0;
    // Marks whether the exposure fits within the frame, the same test exposureV2 uses before it
    // lengthens one.
    const std::uint16_t extra[2] = {0xEC43, std::uint16_t(lines + 15 < minimumFrameLengthOfPrecise(m_hmax) ? 1 : 0)};
    return sequencerExpoTime(entry, us, 8, 0xEC41, 0xEC42, extra);
}

HRESULT CFeldsparCore::SetSequencerExpoGain(std::uint32_t entry, std::uint16_t percent)
{
    if (!m_v2)
        return E_NOTIMPL;
    return sequencerGain(entry, percent, 0xEC40);
}

HRESULT CFeldsparCore::ReadSensorType(std::uint32_t *type)
{
    std::uint16_t first = 0, second = 0;
    HRESULT hr = ReadReg(0x1816, &first);
    if (hr < 0 || (hr = ReadReg(0x1817, &second)) < 0)
        return hr;
    *type = ((std::uint32_t(second) << 3) & 0x3FF) | ((first >> 5) & 7);
    return S_OK;
}

HRESULT CFeldsparCore::StartSensor()
{
    const bool w = wide();
    HRESULT hr;
    if ((hr = WriteReg(0x0200, w ? 1 : 0)) < 0 || (hr = WriteReg(0x1002, 0x0001)) < 0)
        return hr;
    if (m_v2 && (hr = WriteReg(0x7C00, m_pipeline ? m_pipeline->overclock : 0)) < 0)
        return hr;
    RegList pre;
    pre.add(0x1004, 0x2050).add(0x1004, 0x2116).add(0x1004, 0x2450).add(0x1004, 0x2516);
    if (m_v2) {
        if ((hr = sendBulk(pre)) < 0)
            return hr;
        Win::Sleep(10);
    } else if ((hr = sendPairs(pre.pause(10))) < 0) {
        return hr;
    }
    RegList table;
    table.append(setupTable().data(), std::uint32_t(setupTable().size() / 2));
    if ((hr = m_v2 ? sendBulk(table) : sendPairs(table)) < 0)
        return hr;
    // Readout mode comes before WriteWindow, whose offsets and margins are meant for the mode
    // selected here.
    const bool b = resolutionIndex() == 1;
    if ((hr = WriteReg(0x1003, b ? 0x0400 : 0x0403)) < 0 || (hr = WriteReg(0x1002, b ? 0x3C11 : 0x3C00)) < 0 ||
        (hr = WriteReg(0x8000, b ? 1 : 0)) < 0)
        return hr;
    std::int32_t fw, fh;
    fullWindow(fw, fh);
    if ((hr = WriteWindow(std::uint32_t(fw), std::uint32_t(fh), 0, 0)) < 0)
        return hr;
    RegList depth = depthPairs(w);
    if (!m_v2)
        depth.add(0x1019, newFpga() ? 0x3CC0 : 0x3CF0);
    if ((hr = sendPairs(depth)) < 0)
        return hr;
    RegList post;
    post.add(0x1002, 0xDC00).add(0x1002, 0xE206).add(0x1002, 0xE304).add(0x1004, 0x0402).add(0x1004, 0x2693)
        .add(0x1004, 0x3011).add(0x1004, 0x3100).add(0x1006, 0x0000);
    if (m_v2)
        post.add(0x1006, 0x3CC0);
    post.add(0x1006, 0x4402).add(0x1006, 0x4503).add(0x1007, 0xC000).add(0x1007, 0xC100).add(0x1002, 0x0C00);
    if (m_v2)
        post.add(0x1007, 0x8831).add(0x1002, 0x0000).add(0x1002, 0x0C00).pause(80);
    else
        post.add(0x1002, 0x0000).add(0x1007, 0x8831).pause(30);
    post.add(0xEE00, 1);
    if ((hr = sendPairs(post)) < 0)
        return hr;
    if (!m_v2) {
        if ((hr = DdrFlush()) < 0)
            return hr;
        // In trigger mode the sensor is left waiting; otherwise frames begin now.
        if (m_triggerMode == 0 && (hr = Trigger(0xFFFF)) < 0)
            return hr;
        return S_OK;
    }
    // Older FPGAs skip the check. From 772 on, a sensor of another type fails the start.
    if (m_fpgaVersion >= kTypeFpga) {
        std::uint32_t type = 0;
        if ((hr = ReadSensorType(&type)) < 0)
            return hr;
        if (type != kSensorType)
            return E_GEN_FAILURE;
    }
    return S_OK;
}

void CFeldsparCore::StopCamera()
{
    // Each model is halted by its own register, then both shut cooler and fan down with the same
    // writes as SetFan(0).
    WriteReg(m_v2 ? 0x1002 : 0x0A00, m_v2 ? 0x0001 : 0);
    Win::Sleep(20);
    WriteStateReg(0, 0x4000);
    RegList l;
    l.pause(20).add(0xE000, 0).pause(20).add(0xF000, 0);
    sendPairs(l);
}

CFeldspar::CFeldspar(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CFeldsparCore(false, record, store, devicePath)
    , PlUsb<CFeldspar>(record, store, 4, 2, 2625024)
{
    tecVoltageMax = kFeldsparTecVoltageMax;
    AttachSonyModel(*this, nullptr);
}

CFeldsparV2::CFeldsparV2(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CFeldsparCore(true, record, store, devicePath)
    , CIoUsb(this)
    , PlUsb<CFeldsparV2>(record, store, 4, 2, 2625024)
{
    tecVoltageMax = kFeldsparTecVoltageMax;
    // The second argument hands over the model's own I/O part; CFeldspar has none and passes null.
    AttachSonyModel(*this, this);
}

} // namespace orvikcam
