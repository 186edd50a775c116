/*
 * Turns window, speed, exposure and image settings into register writes for the two Epidote
 * models, with m_v2 choosing between speed levels and bandwidth plus precise rate. The free
 * functions at the top do the arithmetic and the methods send the results. WriteWindow is the hub:
 * it stores the window size, from which line packing, frame length and rate limits follow through
 * ApplySpeed. The line length has to be current before an exposure is set, because SetExpoTime
 * counts in lines. StartCamera and SwitchStill reach the window through ResolutionSetup, and
 * ReadModelFrame collects a frame and takes its sequence and time from the trailer.
 */
#include "epidote.h"

#include "littleendian.h"
#include "orvikcamlog.h"
#include "roirules.h"
#include "sonycmos.h"
#include "winapi.h"
#include "winclock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvikcam {

namespace {

constexpr double kSensorMHz = 43.2;
// The 43.2 MHz clock times ten: divided by line length x frame length it gives tenths of a frame
// per second, so a precise rate of 300 means 30.0.
constexpr std::uint32_t kPreciseClock = 432000000;
constexpr std::uint16_t kReadyStatus = 0x230B;
constexpr std::uint16_t kNewPackingFpga = 1280;

// The 88-pair sensor table and the 12-pair table: their first rows are the
// camera's; the rest are placeholder registers (value 0) at their count, so a
// real camera will not run on them.
std::vector<std::uint16_t> table(std::initializer_list<std::uint16_t> head, std::size_t pairs, std::uint16_t first)
{
    std::vector<std::uint16_t> t(head);
    for (std::uint16_t reg = first; t.size() < 2 * pairs; ++reg)
        t.insert(t.end(), {reg, 0});
    return t;
}
const std::vector<std::uint16_t> &sensorTable()
{
    static const std::vector<std::uint16_t> t = table({0x3011, 0, 0x301B, 0, 0x3037, 8}, 88, 0x3200);
    return t;
}
const std::vector<std::uint16_t> &secondTable()
{
    static const std::vector<std::uint16_t> t = table({0x3004, 0, 0x3059, 0, 0x3066, 6, 0x301B, 30}, 12, 0x3300);
    return t;
}

// Converting a double outside the 32-bit range is undefined in C++, so negative, oversized and NaN
// values become 0, which EpidoteLines lifts to 1.
std::uint32_t u32(double v) { return v >= 0 && v < 4294967296.0 ? std::uint32_t(v) : 0; }

} // namespace

// The descriptor holds whole packets in its low bits and the remainder of the line from bit 8 up;
// e counts a started packet as a full one. With the older FPGA at 8 bits, 1000 pixels are one
// packet of 512 and 488 left over, 61 groups of eight: descriptor 0x3D01, e = 2.
EpidotePacking EpidoteLinePacking(std::uint32_t w, std::uint32_t h, std::uint16_t fpga, bool wide)
{
    const std::uint32_t c = (w >> 3) & 0x3F;
    std::uint32_t e, d;
    if (fpga < kNewPackingFpga) {
        if (!wide) {
            e = w / 512 + ((w & 0x1F8) ? 1 : 0);
            d = c << 8 | ((w >> 9) & 0x7F);
        } else {
            // Two bytes a sample halve the packet to 256 pixels, and the remainder is counted in
            // fours to stay within six bits.
            const std::uint32_t f = (w >> 2) & 0x3F;
            e = (w >> 8) + (f ? 1 : 0);
            d = f << 8 | (w >> 8);
        }
    } else if (!wide) {
        // The newer FPGA doubles the packet to 1024 pixels, so the 8-bit remainder is counted in
        // groups of 16, again six bits wide.
        e = w / 1024 + ((w & 0x3F0) ? 1 : 0);
        d = (((w >> 4) << 8) & 0x3FFF) | ((w >> 10) & 0x3F);
    } else {
        const std::uint32_t f = (w >> 9) & 0x7F;
        e = f + (c ? 1 : 0);
        d = c << 8 | f;
    }
    return {std::uint16_t(d), h * e};
}

// Rounds to the nearest line: 10000 us at line length 1020 is 432000 / 1020 = 423.5, so 424. A
// line length of 0 is taken as 1 to avoid the division by zero.
std::uint32_t EpidoteLines(std::uint32_t t, std::uint32_t h)
{
    return std::max(1u, u32(std::floor(t * kSensorMHz / (h ? h : 1) + 0.5)));
}

// The shutter value is the line at which exposure begins, so a smaller one exposes longer, down to
// 8. With v = 2128, 424 lines give shutter 1704 in an unchanged frame; 3000 lines do not fit and
// stretch the frame to 3008 with shutter 8.
EpidoteTiming EpidoteExposure(std::uint32_t n, std::uint32_t v)
{
    // The test on v keeps v - 7 from wrapping round for tiny frames.
    if (v > 7 && n < v - 7)
        return {v, v - n};
    // Saturates instead of wrapping when n + 8 would pass 32 bits.
    return {n >= 0xFFFFFFF7u ? 0xFFFFFFFFu : n + 8, 8};
}

std::uint32_t EpidoteV2LineLength(std::uint32_t ceiling, std::uint32_t percent)
{
    const std::uint32_t b = percent ? percent : 100;
    std::uint32_t h = std::min<std::uint32_t>(std::uint64_t(ceiling) * 100 / b, 65534);
    // Rounds up to even: 340 at 30 % is 1133 and becomes 1134. The cap of 65534 is even already,
    // so the result still fits the 16-bit register.
    return (h + 1) & ~1u;
}

std::uint32_t EpidoteLineLength(std::uint32_t level, bool usb3, std::uint8_t r, bool wide)
{
    static const std::uint32_t kUsb3[3] = {1020, 516, 344}, kUsb2R0[3] = {10000, 5000, 3000},
                               kUsb2R1[3] = {2560, 1248, 748};
    std::uint32_t h = 1020;
    // A level above 2 keeps 1020, the slowest USB 3 value, whatever the connection; wide samples
    // double the result in either case.
    if (level < 3)
        h = usb3 ? kUsb3[level] : r == 1 ? kUsb2R1[level] : kUsb2R0[level];
    return wide ? 2 * h : h;
}

bool EpidoteTrailerStamp(const std::uint8_t *frame, std::uint32_t length, std::uint32_t *sequence,
                         std::uint64_t *timestamp)
{
    // On failure the outputs stay untouched, so callers set them beforehand.
    if (!frame || length < kEpidoteTrailer)
        return false;
    *sequence = le32(frame + length - 20);
    *timestamp = (std::uint64_t(le32(frame + length - 8)) << 32 | le32(frame + length - 12)) / 100;
    return true;
}

CEpidoteModel::CEpidoteModel(bool v2, const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonyCmos(nullptr, kBlockSize, 1, record, store, devicePath, 4, 0)
    , PlUsb<CEpidoteModel>(record, store, 1, 2, kFrameBufferBytes)
    , m_v2(v2)
{
    AttachModel();
}

// Depends on the pixel format of the moment, so packing, line length and frame size have to be
// computed again after a format change.
bool CEpidoteModel::wide() const { return model && model->bitDepth >= 9 && isWideFormat(pixelFormat); }

bool CEpidoteModel::usb3() const { return model && (model->flags & 0x40); }

HRESULT CEpidoteModel::OpenDevice(bool firmwareUpdate)
{
    // E_UNEXPECTED stands for not tried yet. Any other value is the stored outcome of the first
    // attempt, so a failed open is returned again without touching the device.
    if (m_hrOpen != E_UNEXPECTED)
        return m_hrOpen;
    HRESULT hr = bOpenUSB(true, false);
    if (hr >= 0) {
        const std::uint32_t start = Win::GetTickCount();
        // Stays the result if the camera does not report ready within two seconds.
        hr = E_GEN_FAILURE;
        for (;;) {
            std::uint16_t status = 0;
            // A firmware update skips the wait and does not read the status at all, so it can open
            // a camera that would not report ready.
            if (firmwareUpdate || (ReadReg(0xFFFF, &status) >= 0 && status == kReadyStatus)) {
                std::uint8_t b = 0;
                if (simpleRequest(true, 0x10, 0, 0, &b, 1, nullptr) >= 0)
                    m_cameraByte = b;
                hr = bReadFPGA(&m_fpgaVersion);
                break;
            }
            // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
            if (Win::GetTickCount() - start >= 2000)
                break;
            Win::Sleep(100);
        }
    }
    m_hrOpen = hr;
    return hr;
}

HRESULT CEpidoteModel::GetFpgaVersion(std::uint16_t *version)
{
    if (!version)
        return E_POINTER;
    *version = m_fpgaVersion;
    return S_OK;
}

HRESULT CEpidoteModel::SetExpoTime(std::uint32_t t, std::uint32_t)
{
    const std::uint32_t h = m_windowHeight;
    std::uint32_t v;
    if (m_v2) {
        // Stopped (precise rate 0): the floor alone.
        const std::uint64_t d = std::uint64_t(m_lineLength) * precise;
        // The frame length that yields the precise rate, but not below the floor: 432000000 / (340
        // x 300) = 4235 lines for 30.0 frames per second.
        v = std::max<std::uint32_t>(m_frameFloor, d ? std::uint32_t(kPreciseClock / d) : 0);
    } else {
        // Binned rows span two sensor lines each, hence the doubled height.
        v = res() == 1 ? 2 * h + 80 : h + 80;
    }
    const EpidoteTiming e = EpidoteExposure(EpidoteLines(t, m_lineLength), v);
    // The shutter has 17 bits spread over three registers, written between 0x3007 = 1 and 0x3007 =
    // 0. WriteReg26Table takes its count in 16-bit entries, so five pairs are 10.
    const std::uint16_t s[] = {0x3007, 1, 0x3034, std::uint16_t(e.shutter & 0xFF), 0x3035,
                               std::uint16_t(e.shutter >> 8 & 0xFF), 0x3036, std::uint16_t(e.shutter >> 16 & 1), 0x3007, 0};
    HRESULT hr = WriteReg26Table(s, 10);
    if (hr < 0)
        return hr;
    WriteReg(0x4000, std::uint16_t(e.frameLength >> 16));
    return WriteReg(0x5000, std::uint16_t(e.frameLength));
}

HRESULT CEpidoteModel::SetExpoGain(std::uint16_t g)
{
    // The gain in decibels, less 3, in steps of 0.1 dB: 200 % is 9.07 dB and gives code 60. At 100
    // % the result is 0.46, which floors to 0, and lower gains are clamped there.
    const int v = int(std::floor((20 * std::log10(g * 0.0142) - 3) * 10));
    const std::uint16_t code = std::uint16_t(std::max(v, 0));
    const std::uint16_t s[] = {0x3007, 1, 0x301F, std::uint16_t(code & 0xFF), 0x3020, std::uint16_t(code >> 8 & 1), 0x3007, 0};
    return WriteReg26Table(s, 8);
}

HRESULT CEpidoteModel::SendPacking()
{
    // Reads the stored window, so m_windowWidth and m_windowHeight must be updated before the
    // call.
    const EpidotePacking p = EpidoteLinePacking(m_windowWidth, m_windowHeight, m_fpgaVersion, wide());
    const HRESULT hr = WriteReg(0x5C00, p.descriptor);
    return hr < 0 ? hr : WriteReg(0x5E00, std::uint16_t(p.lines));
}

HRESULT CEpidoteModel::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    // EpidoteV2 takes its line length from SetBandwidth, and a level must not overwrite it.
    if (m_v2)
        return S_OK;
    SendPacking();
    m_lineLength = EpidoteLineLength(level, usb3(), res(), wide());
    return WriteReg(0x8000, std::uint16_t(m_lineLength));
}

HRESULT CEpidoteModel::ApplySpeed()
{
    // A bandwidth of 0 means none chosen and runs at full speed.
    if (m_v2)
        return SetBandwidth(bandwidth ? bandwidth : 100, true);
    return SetFrameRate(frameRateLevel, 0);
}

HRESULT CEpidoteModel::SetBandwidth(std::uint32_t percent, bool reapply)
{
    if (!m_v2)
        return CSonyCmos::SetBandwidth(percent, reapply);
    const std::uint32_t h = m_windowHeight;
    // The shortest frame, 60 lines more than the window in sensor lines; GetPreciseMax and
    // SetExpoTime both build on it.
    m_frameFloor = res() == 1 ? 2 * h + 60 : h + 60;
    SendPacking();
    std::uint32_t c = usb3() ? 340 : res() == 1 ? 748 : 3000;
    if (wide())
        c *= 2;
    m_lineCeiling = c;
    m_lineLength = EpidoteV2LineLength(c, percent);
    const HRESULT hr = WriteReg(0x8000, std::uint16_t(m_lineLength));
    // Floor and line length have just moved the limits of the precise rate, so the current rate is
    // handed in again, after both fields are set.
    if (reapply)
        PlBase::SetPrecise(precise);
    return hr;
}

std::uint32_t CEpidoteModel::GetPreciseMax()
{
    // 2108 lines of 340 clocks give 602, or 60.2 frames per second. A zero product returns 0
    // instead of dividing.
    const std::uint64_t d = std::uint64_t(m_frameFloor) * m_lineLength;
    return d ? std::uint32_t(kPreciseClock / d) : 0;
}

std::uint32_t CEpidoteModel::GetPreciseMin()
{
    // 131070 lines is the longest frame allowed for, close to the top of the 17-bit shutter.
    // Adding 1 rounds up, so the frame stays below it: line length 340 gives 9.69 and so 10.
    return std::uint32_t(kPreciseClock / (std::uint64_t(m_lineCeiling ? m_lineCeiling : 1) * 131070)) + 1;
}

HRESULT CEpidoteModel::SetSharpening(std::int32_t strength, std::int32_t, std::int32_t)
{
    if (!m_v2)
        return E_NOTIMPL;
    const std::uint16_t v = std::uint8_t(std::uint16_t(strength) / 15);
    const HRESULT hr = WriteReg(0xBC00, v);
    return hr < 0 ? hr : WriteReg(0xBD00, v);
}

HRESULT CEpidoteModel::SetDenoise(std::int32_t level)
{
    if (!m_v2)
        return E_NOTIMPL;
    std::uint16_t range[64] = {}, spatial[25] = {};
    // Clamped before the narrowing to a byte, which would otherwise wrap.
    const std::uint8_t l = std::uint8_t(std::clamp(level, 0, 100));
    const std::uint16_t mode = BuildDenoiseTables(l, range, spatial);
    // Mode, the range weights 0..14 and 15..19, the spatial weights of the
    // kernel's corner, edge and centre, the level and the switch.
    std::vector<std::uint16_t> pairs {0x3000, mode};
    for (int i = 0; i < 15; ++i)
        pairs.insert(pairs.end(), {std::uint16_t(0x9100 + 0x100 * i), range[i]});
    // Entries 0, 1, 2, 6, 7 and 12 of the 5 x 5 kernel are enough because the others mirror them.
    pairs.insert(pairs.end(), {0xC300, l, 0xC100, spatial[0], 0xC200, spatial[1], 0xB300, spatial[2], 0xC400,
                               spatial[6], 0xB500, spatial[7], 0xC600, spatial[12]});
    for (int i = 0; i < 5; ++i)
        pairs.insert(pairs.end(), {std::uint16_t(0xB700 + 0x100 * i), range[15 + i]});
    pairs.insert(pairs.end(), {0xC500, std::uint16_t(l ? 1 : 0)});
    // bWriteRegBulk counts pairs, 29 here, unlike WriteReg26Table.
    return bWriteRegBulk(pairs.data(), std::uint32_t(pairs.size() / 2));
}

RoiRect CEpidoteModel::AlignRoi(const RoiRect &in)
{
    const RoiRect r = AlignRoiEdges(in, 16, 2, 16, 2);
    int w = 0, h = 0;
    if (!resolutionSize(res(), w, h))
        return r;
    // An all-zero region asks for the full frame, which must be settled before the minimum size is
    // enforced.
    if (RoiIsZero(r))
        return {0, 0, w, h};
    return res() == 1 ? GrowRoiToMinimum(r, w, h, 176, 160) : GrowRoiToMinimum(r, w, h, 368, 320);
}

HRESULT CEpidoteModel::WriteWindow(const RoiRect &r)
{
    // The sensor is addressed in unbinned pixels, so binned coordinates are doubled: a width of
    // 1536 goes out as 3072, bytes 0x00 and 0x0C. The camera registers below take the unscaled
    // size.
    const std::uint32_t k = res() == 1 ? 2 : 1;
    const std::uint32_t w = std::uint32_t(r.right - r.left), h = std::uint32_t(r.bottom - r.top);
    const std::uint32_t x = std::uint32_t(r.left) * k, y = std::uint32_t(r.top) * k;
    const auto u = [](std::uint32_t v) { return std::uint16_t(v); };
    // Left, top, width and height in sensor lines, low byte first; 0x31A4/5 the window's end row.
    const std::uint16_t s[] = {0x319C, u(x & 0xFF), 0x319D, u(x >> 8), 0x319E, u(y & 0xFF), 0x319F, u(y >> 8),
                               0x31A0, u(w * k & 0xFF), 0x31A1, u(w * k >> 8), 0x31A2, u(h * k & 0xFF),
                               0x31A3, u(h * k >> 8), 0x31A4, u((y + h * k) & 0xFF), 0x31A5, u((y + h * k) >> 8)};
    WriteReg26Table(s, 20);
    WriteReg(0xA200, u(w / 4));
    WriteReg(0xA400, u(h));
    WriteReg(0xA600, m_v2 ? 0 : res() == 1 ? 1 : 2);
    const HRESULT hr = WriteReg(0xA800, res() == 1 ? 10 : 20);
    // Stored before ApplySpeed, which computes packing and frame floor from these fields.
    m_windowWidth = w;
    m_windowHeight = h;
    if (!m_v2)
        return ApplySpeed();
    SendPacking();
    DdrFlush();
    ApplySpeed();
    return hr;
}

void CEpidoteModel::WriteRoi(const RoiRect &roi)
{
    int w = 0, h = 0;
    resolutionSize(res(), w, h);
    RoiRect r;
    if (WindowOfRoi(roi, w, h, &r))
        WriteWindow(r);
}

HRESULT CEpidoteModel::ResolutionSetup()
{
    HRESULT hr;
    if (res() == 1) {
        if ((hr = WriteReg(0xAA00, 1)) < 0 || (hr = WriteReg(0xAC00, 1)) < 0)
            return hr;
    } else if ((hr = WriteReg(0xAA00, 0)) < 0) {
        return hr;
    }
    int w = 0, h = 0;
    resolutionSize(res(), w, h);
    // Selects the whole frame, so an earlier region is lost and has to be written again
    // afterwards.
    return WriteWindow({0, 0, w, h});
}

HRESULT CEpidoteModel::StartCamera(std::uint8_t r)
{
    HRESULT hr = BeginStart(r);
    if (hr < 0)
        return hr;
    Win::Sleep(50);
    if ((hr = WriteReg26(0x3009, 1)) < 0)
        return hr;
    Win::Sleep(20);
    if ((hr = WriteReg(0x2000, r)) < 0)
        return hr;
    Win::Sleep(10);
    const auto &t88 = sensorTable();
    if ((hr = WriteReg26Table(t88.data(), std::uint32_t(t88.size()))) < 0)
        return hr;
    // Wide mode is chosen before ResolutionSetup, whose packing and line length assume the same
    // sample size.
    if ((hr = WriteReg(0x0200, wide() ? 1 : 0)) < 0)
        return hr;
    const auto &t12 = secondTable();
    if ((hr = WriteReg26Table(t12.data(), std::uint32_t(t12.size()))) < 0)
        return hr;
    if ((hr = ResolutionSetup()) < 0)
        return hr;
    const std::uint16_t wake[] = {0x3000, 6, 0xFFFF, 5, 0x3000, 0, 0xFFFF, 25};
    if ((hr = WriteReg26Table(wake, 8)) < 0 || (hr = WriteReg(0x0A00, 0)) < 0 || (hr = WriteReg(0x0A00, 0xFFFF)) < 0)
        return hr;
    const std::uint16_t isp = m_v2 ? 4 : 2;
    if ((hr = CUsb::IspInit(isp, isp)) < 0)
        return hr;
    return WriteReg(0xEE00, 1);
}

void CEpidoteModel::StopCamera()
{
    WriteReg(0x0A00, 0);
    WriteReg(0x0A00, 0);
    WriteReg26(0x3009, 1);
    Win::Sleep(20);
}

void CEpidoteModel::SwitchStill(std::uint8_t r, bool)
{
    // First, because res() reads this index and everything in ResolutionSetup depends on it.
    if (m_resolutionIndex)
        *m_resolutionIndex = r;
    WriteReg(0x0A00, 0);
    WriteReg(0x0A00, 0);
    // The models differ in order: Epidote gets the new index before the window is written,
    // EpidoteV2 after it.
    if (!m_v2)
        WriteReg(0x2000, r);
    Win::Sleep(10);
    ResolutionSetup();
    if (m_v2)
        WriteReg(0x2000, r);
    WriteReg(0x0A00, 0);
    WriteReg(0x0A00, 0xFFFF);
}

void CEpidoteModel::SetBitDepth(bool)
{
    // The argument is ignored in favour of wide(), so the pixel format must be set before this
    // call. Line length and packing change with it, hence ApplySpeed and the flush.
    WriteReg(0x0200, wide() ? 1 : 0);
    ApplySpeed();
    simpleRequest(false, 0x2A, 0, 0, nullptr, 0, nullptr);
    Win::Sleep(30);
    DdrFlush();
    Win::Sleep(5);
}

int CEpidoteModel::ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region)
{
    const std::int64_t samples = ReadSamples(width, height, region);
    const std::int64_t length = samples * (wide() ? 2 : 1) + kEpidoteTrailer;
    // Wide full frames need 3072 x 2048 x 2 + 68 = 12582980 bytes, just within kFrameBufferBytes.
    // The 64-bit length keeps the comparison free of overflow.
    if (samples <= 0 || length > frameBytes)
        return -1;
    auto *buffer = static_cast<std::uint8_t *>(record->buffer);
    const std::int32_t r = UsbGrabFrame(buffer, grabAbort, kBlockSize, std::uint32_t(length),
                                        FrameReadTimeoutMs(m_triggerMode != 0, exposureMax), 0, nullptr);
    if (r != 1)
        return r;
    std::uint32_t sequence = 0;
    std::uint64_t stamp = 0;
    EpidoteTrailerStamp(buffer, std::uint32_t(length), &sequence, &stamp);
    record->info.flags |= 0x3;
    record->info.sequence = sequence;
    record->info.timestamp = stamp;
    // Counts the trailer as well as the pixels.
    record->received = std::uint32_t(length);
    ORVIKCAM_LOG_IF(kFlagLogVerbose, "seq = %u, ts = %llu", sequence, static_cast<unsigned long long>(stamp));
    return r;
}

} // namespace orvikcam
