/*
 * Turns window, bandwidth, exposure and trigger settings into register writes for two models that
 * share one set of sequences and differ in register numbers and list form. A new resolution or
 * window stores its size first, then SetBandwidth derives the line length m_hmax and the minimum
 * frame length from it. SetExpoTime converts microseconds to lines with those two values, so the
 * exposure has to be set again after either changes. StartSensor holds the sensor in standby while
 * the tables, resolution and window go in, and only then starts it; SwitchStill repeats the
 * shorter part of that path.
 */
#include "hematite.h"

#include "modelrecord.h"
#include "orvikcamlog.h"
#include "winclock.h"

#include <algorithm>
#include <cmath>

namespace orvikcam {

namespace {

// The closing 40438048, 1 and 3 appear again, in another order, in the PlUsb constructor calls at
// the end, so change both places together.
constexpr SonySensorTraits kHematiteTraits {0x541A, 0xFFFF, 0xFEFF, false, true, 4096, SonyBulkForm::Pairs,
                                            30, 15000000, 2000, 40438048, 1, 3};
constexpr SonySensorTraits kHematiteV4Traits {0x541A, 0xFF00, 0xFE00, false, false, 4096, SonyBulkForm::Triples,
                                              30, 15000000, 2000, 40438048, 1, 3};
// In clocks per microsecond: a line of 914 clocks lasts 914 / 74.25, about 12.3 microseconds.
constexpr double kPixelClock = 74.25;
constexpr std::uint64_t kLineRate = 742500000; // 0.1 frames per second x lines x clocks

// Built once, on the first call, and returned by reference, so the data pointer StartSensor passes
// on stays valid.
const std::vector<std::uint16_t> &setupTable()
{
    static const std::vector<std::uint16_t> t = [] {
        const std::uint16_t first[6] = {0x1002, 0x04A8, 0x1002, 0x0502, 0x1002, 0x3C01};
        const std::uint16_t last[6] = {0x101A, 0xB483, 0x101A, 0xB884, 0x101A, 0xBC85};
        const std::pair<std::uint8_t, std::uint32_t> counts[] = {{0x08, 49}, {0x17, 45}, {0x19, 46}};
        return SonySetupTable(first, last, 0x02, 0x1A, counts, 3, 317);
    }();
    return t;
}

// These lists alternate register and word. The word packs a sensor address in its high byte and
// data in its low byte, as WriteWindow shows when it builds 0x2200 | (y & 0xFF).
constexpr std::uint16_t kPreList[] = {
    0x1002, 0x14F0, 0x1002, 0x15D2, 0x1002, 0x1680, 0x1002, 0x1817, 0x1002, 0x1903, 0x1002, 0x1B2A,
    0x1004, 0x1C80, 0x1004, 0x1D05, 0x1004, 0x1E34, 0x1004, 0x1F01, 0x1004, 0x2080, 0x1004, 0x2105,
    0x1004, 0x2234, 0x1004, 0x2301, 0x1004, 0x2480, 0x1004, 0x2514, 0x1004, 0x26B0, 0x1004, 0x2790};
constexpr std::uint16_t kPostList[] = {
    0x1002, 0xDC00, 0x1004, 0x0015, 0x1004, 0x0402, 0x1004, 0x2B06, 0x1004, 0x3C19, 0x1004, 0x3D00,
    0x1006, 0x0000, 0x1006, 0x3001, 0x1006, 0x3CC0, 0x1006, 0x4401, 0x1007, 0x0208, 0x1007, 0xB410,
    0x1007, 0xB500, 0x1008, 0x0D04, 0x100B, 0x0400};
constexpr std::uint16_t kRes0[] = {
    0x1002, 0x3C01, 0x1002, 0xD0A0, 0x1002, 0xD115, 0x1002, 0xD2A0, 0x1002, 0xD311, 0x1002, 0xE202,
    0x1002, 0xE306, 0x1002, 0xE502, 0x1002, 0xE608, 0x1004, 0x3E33, 0x1007, 0x2191, 0x1007, 0x22B1,
    0x1007, 0x4664};
// Covers the same sensor addresses as kRes0, so changing between them leaves no stale value. The
// extra last pair, 0x1008 with 0x0D04, repeats what kPostList already set, which is why kRes0 need
// not undo it.
constexpr std::uint16_t kResBinned[] = {
    0x1002, 0x3C09, 0x1002, 0xD0D0, 0x1002, 0xD108, 0x1002, 0xD2D0, 0x1002, 0xD308, 0x1002, 0xE204,
    0x1002, 0xE30A, 0x1002, 0xE502, 0x1002, 0xE60E, 0x1004, 0x3E23, 0x1007, 0x21C9, 0x1007, 0x22B0,
    0x1007, 0x4632, 0x1008, 0x0D04};

// Takes the array by reference so that a bare pointer does not compile. An odd trailing word would
// be dropped by the division.
template <std::size_t N>
constexpr std::uint32_t pairsOf(const std::uint16_t (&)[N])
{
    return std::uint32_t(N / 2);
}

} // namespace

// Rows run from the longest line down and the first threshold not above h wins, so new rows must
// keep that order. For h = 914 the 954 row fails and 818 matches, giving {24, 3}; below 522 the
// result is {0, 0}.
HematiteClocking HematiteClockingOf(std::uint32_t h)
{
    static constexpr struct {
        std::uint32_t from;
        HematiteClocking c;
    } kTable[] = {{2509, {255, 15}}, {2148, {124, 13}}, {1842, {24, 11}}, {1547, {202, 8}}, {1200, {20, 6}},
                  {954, {40, 4}},    {818, {24, 3}},    {689, {22, 2}},   {576, {52, 1}},   {570, {41, 1}},
                  {522, {203, 0}}};
    for (const auto &e : kTable)
        if (h >= e.from)
            return e.c;
    return {0, 0};
}

CHematiteCore::CHematiteCore(bool v4, const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonySensor(v4 ? kHematiteV4Traits : kHematiteTraits, record, store, devicePath)
    , m_v4(v4)
    , m_shutterFloor(v4 ? 10 : 12)
{
    // The values below describe the full window, 4616 being 4496 + 120 lines, so that rate and
    // exposure arithmetic has non-zero divisors before the first WriteWindow.
    m_pauseStream = v4;
    m_hmax = 914;
    m_windowWidth = m_windowHeight = 4496;
    m_minFrameLength = 4616;
    m_baseLine = 914;
    m_nominalFrameLength = 4616;
}

// The index order is width, height, horizontal start, vertical start. i must be 0 to 3, as nothing
// checks it.
std::uint16_t CHematiteCore::windowReg(int i) const
{
    static constexpr std::uint16_t kOld[4] = {0xA200, 0xA400, 0xA600, 0xA800};
    static constexpr std::uint16_t kNew[4] = {0x0800, 0x0900, 0x0A00, 0x0B00};
    return m_v4 ? kNew[i] : kOld[i];
}

// Keeps the offset below t, so the exposure left after subtracting it is at least 1 microsecond;
// only t = 0 leaves nothing. Untriggered, t = 3 gives 2 and t = 10000 gives 3. Triggered, two line
// times (four when binned) plus 2.46 are used: about 27 for m_hmax = 914, cut to 19 when t is 20.
std::uint32_t CHematiteCore::startOffset(std::uint32_t t) const
{
    std::uint32_t s;
    if (m_triggerMode) {
        s = SonyCount(m_hmax * (resolutionIndex() ? 4.0 : 2.0) / kPixelClock + 2.46);
        if (s >= t)
            s = t ? t - 1 : 0;
    } else {
        s = t <= 3 ? (t ? t - 1 : 0) : 3;
    }
    return s;
}

HRESULT CHematiteCore::SetExpoTime(std::uint32_t t, std::uint32_t)
{
    const double c = ioClock();
    const std::uint32_t s = startOffset(t);
    const std::uint32_t r = preciseRate();
    std::uint32_t q;
    if (m_triggerMode) {
        q = SonyCount(10000000.0 / (double(m_hmax) * m_nominalFrameLength / kPixelClock + 1));
    } else {
        const std::uint64_t d = std::uint64_t(m_hmax) * m_minFrameLength;
        q = d ? std::uint32_t(kLineRate / d) : 0;
    }
    // A requested rate at or above the limit falls back to the limit, while zero passes through as
    // no rate. Rates are in tenths of a frame per second, so 175 means a period of 10000000 / 175
    // = 57142 microseconds.
    const std::uint32_t p = r >= q && r ? GetPreciseMax() : r;
    const std::uint32_t e = SonyCount((double(t) - s) * c);
    // A stopped camera has no precise rate: no loop period, the minimum frame length.
    const std::uint32_t u = p ? SonyCount(double(10000000u / p) * c) : 0;
    const std::uint32_t l = m_hmax ? SonyCount((double(t) - s) * kPixelClock / m_hmax + 0.5) : 0;
    // A slower rate is reached by lengthening the frame: rate 100 with m_hmax = 914 gives
    // 742500000 / 91400 = 8123 lines. The minimum frame length still applies when this comes out
    // smaller.
    const std::uint64_t vp = p && m_hmax ? kLineRate / (std::uint64_t(p) * m_hmax) : 0;
    std::uint32_t v = std::uint32_t(std::max<std::uint64_t>(std::min<std::uint64_t>(vp, 0xFFFFFFFFu), m_minFrameLength));
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: vmax = %u, precise = %u, initlength = %u, loopperiod = %u",
                    "SetExpoTimeInternal", v, r, m_hmax, u);
    const bool binned = resolutionIndex() == 1 || resolutionIndex() == 2;
    m_nominalFrameLength = binned ? 2350 : m_windowWidth + 120;
    const std::uint32_t f = binned ? 14 : m_shutterFloor;
    const std::uint32_t l1 = l ? l : 1;
    std::uint32_t sh;
    // The shutter value counts the lines before exposure starts, so a longer exposure means a
    // smaller value: 812 lines in a 4616-line frame give 3804.
    if (l1 + f < v) {
        sh = v - l1;
    } else {
        // An exposure too long for the frame stretches it instead, lowering the frame rate: 5000
        // lines with a floor of 12 give a frame of 5012 and a shutter of 12. The frame length
        // stops at 24 bits, and the comparison is arranged so that the sum cannot wrap.
        v = l1 >= 0xFFFFFF - f ? 0xFFFFFF : l1 + f;
        sh = f;
    }
    RegList list;
    list.hold().shutter(sh).frameLength(v).release();
    list.split(0xEC05, 0xEC06, e).add(0xEC26, std::uint16_t(SonyCount(s * c)));
    list.split(0xEC24, 0xEC25, SonyCount(m_hmax * c * m_nominalFrameLength / kPixelClock)).split(0xEC35, 0xEC36, u);
    if (m_v4) {
        m_frameLength = v;
        m_shutter = sh;
        // Time from frame start to exposure start in microseconds, with four lines added.
        const std::uint32_t tt = SonyCount((sh + 4.0) * m_hmax / kPixelClock);
        std::uint32_t d, x;
        if (m_triggerMode) {
            d = SonyCount(m_delay1 * c);
            x = SonyCount(m_delay2 * c);
        } else {
            // Untriggered, the first delay is counted back from the exposure start and becomes 1
            // tick once it reaches that point; the second is held to just under one frame.
            d = m_delay1 < tt ? SonyCount((double(tt) - m_delay1) * c) : 1;
            const double frame = std::trunc(double(v) * m_hmax / kPixelClock) - 1;
            x = SonyCount(std::min(double(m_delay2), frame) * c);
        }
        list.split(0xEC30, 0xEC31, sh).split(0xEC1C, 0xEC1D, d).split(0xEC20, 0xEC21, x);
    }
    return sendBulk(list);
}

// Splits a row into full blocks (b) and a remainder (a), then writes the block count for the whole
// window, a partial block counting as one. A wide block holds 512 pixels, otherwise 1024. For w =
// 4496, not wide, b = 4 and a = 25, so 4496 rows need 4496 * 5 = 22480 blocks.
HRESULT CHematiteCore::writeTransferWords(std::uint32_t w, std::uint32_t h)
{
    std::uint32_t a, b;
    if (wide()) {
        a = (w >> 3) & 0x3F;
        b = (w >> 9) & 0x7F;
    } else {
        a = (w >> 4) & 0x3F;
        b = (w >> 10) & 0x3F;
    }
    const HRESULT hr = WriteReg(0x5A00, std::uint16_t(a << 8 | b));
    if (hr < 0)
        return hr;
    return WriteReg(0x5C00, std::uint16_t(h * ((a != 0 ? 1 : 0) + b)));
}

// Reads the stored window size, so WriteWindow must save w and h before calling. Both the line
// length and the minimum frame length may change here, which makes earlier shutter values stale
// until the exposure is applied again.
HRESULT CHematiteCore::SetBandwidth(std::uint32_t percent, bool reapply)
{
    const std::uint8_t r = resolutionIndex();
    m_minFrameLength = r ? 2340 : m_windowHeight + 120;
    HRESULT hr = writePacing(m_windowWidth, m_windowHeight, true);
    if (hr < 0 || (hr = writeTransferWords(m_windowWidth, m_windowHeight)) < 0)
        return hr;
    // The shortest line the link can carry depends on USB speed, resolution and depth; percent
    // then scales from this base.
    if (usb3())
        m_baseLine = r == 0 ? (wide() ? 1828 : 914) : (wide() ? 894 : 492);
    else
        m_baseLine = (r == 0 ? 10124 : 4982) * (wide() ? 2 : 1);
    m_hmax = SonyLineLengthOfBandwidth(m_baseLine, percent & 0xFF);
    const HematiteClocking k = HematiteClockingOf(m_hmax);
    RegList l;
    l.hold().lineLength(m_hmax).release();
    // The same clocking pair goes to three register groups. With m_hmax = 914 the first group gets
    // 0x4C73, 0x4E18 and 0x4F03.
    for (std::uint16_t base : {0x4C00, 0x7400, 0x9C00})
        l.add(0x1008, std::uint16_t(base | 0x73)).add(0x1008, std::uint16_t((base + 0x200) | k.m))
            .add(0x1008, std::uint16_t((base + 0x300) | k.o));
    if ((hr = sendBulk(l)) < 0)
        return hr;
    // WriteWindow passes reapply as false, so there the precise rate is left for the caller to
    // restore.
    if (reapply && m_pipeline)
        m_pipeline->SetPrecise(m_pipeline->precise);
    return S_OK;
}

// Must agree with the limit q in SetExpoTime, which calls this when the requested rate is too
// high. Untriggered, 914 clocks by 4616 lines give 175, or 17.5 frames per second.
std::uint32_t CHematiteCore::GetPreciseMax()
{
    if (m_triggerMode)
        return SonyCount(10000000.0 / (double(m_nominalFrameLength) * m_hmax / kPixelClock + 1));
    const std::uint64_t d = std::uint64_t(m_minFrameLength) * m_hmax;
    return d ? std::uint32_t(kLineRate / d) : 0;
}

// The untriggered limit uses the base line and nearly the whole 24-bit frame length. Adding 1
// after the division rounds up and keeps the result above zero: with a base of 914 the quotient is
// 0 and the answer is 1.
std::uint32_t CHematiteCore::GetPreciseMin()
{
    if (m_triggerMode)
        return SonyCount(10000000.0 / (double(m_hmax) * 65535.0 / kPixelClock + 15000000.0));
    const std::uint64_t d = std::uint64_t(m_baseLine) * 16777214u;
    return d ? std::uint32_t(kLineRate / d + 1) : 1;
}

HRESULT CHematiteCore::WriteWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t r = resolutionIndex();
    m_windowWidth = w;
    m_windowHeight = h;
    HRESULT hr;
    if (r != 0) {
        if ((hr = WriteReg(0x1003, 0x0400)) < 0 || (hr = WriteReg(0x1003, 0x0500)) < 0)
            return hr;
        RegList l;
        // Resolution 2 counts rows double and columns in pairs, where resolution 1 counts rows
        // singly and columns in fours. For w = 2048, x = 16, y = 8 the words are 1024, 2h, 10, 62
        // against 512, h, 6, 54.
        if (r == 2)
            l.add(windowReg(0), std::uint16_t(w >> 1)).add(windowReg(1), std::uint16_t(2 * h))
                .add(windowReg(2), std::uint16_t(x / 2 + 2)).add(windowReg(3), std::uint16_t(2 * y + 46));
        else
            l.add(windowReg(0), std::uint16_t(w >> 2)).add(windowReg(1), std::uint16_t(h))
                .add(windowReg(2), std::uint16_t(x / 4 + 2)).add(windowReg(3), std::uint16_t(y + 46));
        hr = m_v4 ? sendBulk(l) : sendPairs(l);
    } else {
        // At full resolution the sensor itself crops the rows, so the last window register stays
        // at 75 whatever y is. Start and height are split into a low byte and five high bits: h =
        // 4496 plus 80 is 0x11E0, sent as 0x26E0 and 0x2711.
        RegList l;
        l.add(0x1003, 0x0403).add(0x1003, 0x2000).add(0x1003, 0x2100).add(0x1003, std::uint16_t(0x2200 | (y & 0xFF)))
            .add(0x1003, std::uint16_t(0x2300 | (y >> 8 & 0x1F))).add(0x1003, 0x24A0).add(0x1003, 0x2511)
            .add(0x1003, std::uint16_t(0x2600 | ((h + 80) & 0xFF))).add(0x1003, std::uint16_t(0x2700 | ((h + 80) >> 8 & 0x1F)))
            .add(windowReg(0), std::uint16_t(w >> 2)).add(windowReg(1), std::uint16_t(h))
            .add(windowReg(2), std::uint16_t(x / 4 + 2)).add(windowReg(3), 75);
        hr = sendBulk(l);
    }
    if (hr < 0 || (hr = writePacing(w, h, true)) < 0 || (hr = writeTransferWords(w, h)) < 0)
        return hr;
    if ((hr = SetBandwidth(m_pipeline ? m_pipeline->bandwidth : 100, false)) < 0)
        return hr;
    return DdrFlush();
}

// Ends by opening the full window at the current resolution index, so an earlier region of
// interest is lost and must be written again.
HRESULT CHematiteCore::WriteResolution()
{
    const std::uint8_t r = resolutionIndex();
    const std::uint16_t mode[3] = {std::uint16_t(m_v4 ? 0x0400 : 0x2000), std::uint16_t(m_v4 ? 0x0D00 : 0x4200),
                                   std::uint16_t(m_v4 ? 0x0E00 : 0x4300)};
    RegList l;
    if (r == 0)
        l.append(kRes0, pairsOf(kRes0)).add(mode[0], 0).add(mode[1], 0).add(mode[2], 0);
    else
        l.append(kResBinned, pairsOf(kResBinned)).add(mode[0], r == 2 ? 3 : 1).add(mode[1], r == 2 ? 1 : 0)
            .add(mode[2], r == 2 ? 1 : 0);
    HRESULT hr = sendBulk(l);
    if (hr < 0)
        return hr;
    std::int32_t fw, fh;
    fullWindow(fw, fh);
    return WriteWindow(std::uint32_t(fw), std::uint32_t(fh), 0, 0);
}

RoiRect CHematiteCore::AlignRoi(const RoiRect &in)
{
    std::int32_t fw, fh;
    fullWindow(fw, fh);
    return SonyAlignRoi(in, fw, fh, 16, 8, 256, 32, true, true);
}

void CHematiteCore::WriteRoi(const RoiRect &roi) { writeRoiWindow(roi, true); }

// The argument is ignored; wide() supplies the depth, so it has to be current before the call.
// Bandwidth is recomputed because a wide pixel doubles the base line length or nearly so. Results
// are not checked, so 0xB200 returns to 0 even after a failed step.
void CHematiteCore::SetBitDepth(bool)
{
    WriteReg(0xB200, 1);
    Win::Sleep(1);
    ResetFrameMemory();
    Win::Sleep(1);
    WriteReg(0x0200, wide() ? 1 : 0);
    SetBandwidth(m_pipeline ? m_pipeline->bandwidth : 100, true);
    WriteReg(0xB200, 0);
}

// The sensor mode changes only in standby: 0x0001 enters it, 0x0000 leaves it, and 0x1000 restarts
// after a pause.
HRESULT CHematiteCore::triggerSensorMode(std::uint8_t m)
{
    RegList l;
    l.add(0x1002, 0x0001).add(0x1002, 0x1001).add(0x1006, m ? 10 : 0).add(0x1002, 0x0000).pause(5)
        .add(0x1002, 0x1000).add(0xEC00, m);
    return m_v4 ? sendBulk(l) : sendPairs(l);
}

void CHematiteCore::ApplyTriggerMode() { applyTriggerModeIo(false); }

HRESULT CHematiteCore::Trigger(std::uint16_t n) { return triggerIo(n, false, m_v4); }

// The output is written only after a successful read and is cut toward zero: a reading of 84 gives
// 32.216 * 160 / 21 = 245.45, stored as 245.
HRESULT CHematiteCore::GetTemperature(std::int16_t *out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = WriteReg(0x1007, 0x9601);
    if (hr < 0 || (hr = WriteReg(0x1007, 0x9600)) < 0)
        return hr;
    std::uint16_t v = 0;
    if ((hr = ReadReg(m_v4 ? 0x1294 : 0x3E94, &v)) < 0)
        return hr;
    *out = std::int16_t(std::int32_t((double(v) - 51.784) * (160.0 / 21.0)));
    return S_OK;
}

// Switching off puts the normal exposure back, but the result returned is that of the switch write
// alone.
HRESULT CHematiteCore::SetSequencerOnOff(bool on)
{
    const HRESULT hr = WriteReg(0xEC50, on ? 1 : 0);
    if (hr >= 0 && !on)
        reapplyExposure();
    return hr;
}

// The start offset is taken from the trigger mode and line length at the time of the call, as for
// a normal exposure.
HRESULT CHematiteCore::SetSequencerExpoTime(std::uint32_t entry, std::uint32_t us)
{
    return sequencerExpoTime(entry, us, startOffset(us), m_v4 ? 0xEC44 : 0xEC41, m_v4 ? 0xEC46 : 0xEC42, nullptr);
}

HRESULT CHematiteCore::SetSequencerExpoGain(std::uint32_t entry, std::uint16_t percent)
{
    return sequencerGain(entry, percent, m_v4 ? 0xEC43 : 0xEC40);
}

IspOffsetRecord CHematiteCore::GetIspOffset()
{
    // The older model returns this record as it is, all zeros.
    IspOffsetRecord r {};
    if (m_v4) {
        // The raw frames' defect lists sit one pixel left and one up.
        r.entries[0] = 0xFFFF;
        r.entries[1] = 0xFFFF;
        r.entries[32] = 2;
    }
    return r;
}

// The order matters: WriteResolution overrides parts of the setup lists, so it must follow them.
// The first failed checked write ends the sequence and returns its code.
HRESULT CHematiteCore::StartSensor()
{
    Win::Sleep(10);
    HRESULT hr;
    if ((hr = WriteReg(0x1002, 0x0001)) < 0 || (hr = WriteReg(0x0200, wide() ? 1 : 0)) < 0)
        return hr;
    RegList pre;
    pre.append(kPreList, pairsOf(kPreList));
    if (m_v4)
        pre.pause(10);
    if ((hr = sendBulk(pre)) < 0)
        return hr;
    // V4 carries this wait inside the list; the older model waits on the host before the long
    // table.
    if (!m_v4)
        Win::Sleep(10);
    RegList table;
    table.append(setupTable().data(), std::uint32_t(setupTable().size() / 2));
    if ((hr = sendBulk(table)) < 0)
        return hr;
    RegList post;
    post.append(kPostList, pairsOf(kPostList));
    if ((hr = sendBulk(post)) < 0 || (hr = WriteResolution()) < 0)
        return hr;
    RegList tail;
    tail.add(0x1002, 0x0000).pause(10).add(0x1002, 0x1000);
    if (m_v4)
        tail.add(0xEC32, 1);
    tail.add(0xEE00, 1);
    if ((hr = m_v4 ? sendBulk(tail) : sendPairs(tail)) < 0)
        return hr;
    if ((hr = IspInit(4, 1)) < 0)
        return hr;
    // Any non-zero trigger mode puts the sensor in the same state, 1. This runs after the sensor
    // has started, since triggerSensorMode does its own stop and restart.
    if (m_triggerMode != 0) {
        Win::Sleep(20);
        triggerSensorMode(1);
        if ((hr = WriteReg(0xEC29, m_sequencerTrigger)) < 0)
            return hr;
        if (m_io && (hr = m_io->WriteSource()) < 0)
            return hr;
    }
    if ((hr = DdrFlush()) < 0)
        return hr;
    return S_OK;
}

// The new index is stored first because the calls below take no resolution argument. Time and gain
// come after SetBandwidth, whose new line length changes how many lines an exposure needs.
void CHematiteCore::SwitchStill(std::uint8_t r, bool still, std::uint32_t third)
{
    if (m_pipeline)
        m_pipeline->resolution = r;
    WriteReg(0x1002, 0x0001);
    Win::Sleep(10);
    WriteResolution();
    SetBandwidth(m_pipeline ? m_pipeline->bandwidth : 100, false);
    reapplyTimeThenGain();
    WriteReg(0x1002, 0x0000);
    Win::Sleep(10);
    WriteReg(0x1002, 0x1000);
    if (m_v4) {
        // Off only for a still whose third has a low byte of 1; a still with third = 0, or live
        // video, leaves it on.
        const bool on = (std::uint8_t(still ? third ^ 1 : 1)) != 0;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %s", "IspEn", on ? "true" : "false");
        WriteReg(0xF200, on ? 1 : 0);
    }
    DdrFlush();
}

// Leaves the sensor in standby and allows it 10 ms to settle before returning.
void CHematiteCore::StopCamera()
{
    WriteReg(0x1002, 0x0001);
    Win::Sleep(10);
}

CHematite::CHematite(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CHematiteCore(false, record, store, devicePath)
    , CIoUsb(this)
    , PlUsb<CHematite>(record, store, 1, 3, 40438048)
{
    // Done in the body, when all the base classes passed through *this have been constructed.
    AttachSonyModel(*this, this);
}

CHematiteV4::CHematiteV4(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CHematiteCore(true, record, store, devicePath)
    , CIoUsb(this)
    , PlUsb<CHematiteV4>(record, store, 1, 3, 40438048)
{
    AttachSonyModel(*this, this);
}

} // namespace orvikcam
