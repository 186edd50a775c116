/*
 * Supplies the arithmetic and the thin USB steps that the CCD models build on. The free functions
 * turn a gain percentage or a time in microseconds into register numbers and touch no device. The
 * class opens the device once, keeps the status in m_hrOpen and the answer about the command form
 * in m_fiveByteForm, and then passes frame reads, stream starts and FPGA writes to its base.
 */
#include "ccdmodel.h"

#include "sonycmos.h"
#include "winapi.h"

#include <cmath>

namespace orvikcam {

namespace {

constexpr std::uint8_t kLinear[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 5, 6, 8, 9, 10, 10, 11, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    46, 47, 48, 49, 50,
    51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77,
    78, 79, 80, 81, 82,
    83, 84, 85, 86, 87, 88, 90, 91, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 106,
    107, 108, 109, 110, 111, 112, 113,
    114, 116, 117, 118, 120, 121, 123, 124, 125, 127, 128, 129, 131, 132, 133, 135, 136, 137, 139, 140, 141, 143,
    144, 145, 146, 147, 148, 149, 150, 150, 151, 152,
    153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 173,
    174, 175, 176, 177, 178, 179, 180, 181, 183, 184,
    185, 186, 187, 189, 190, 191, 192, 193, 195, 196, 197, 198, 199, 201, 202, 203, 204, 205, 207, 208, 209, 210,
    211, 213, 214, 215, 216, 217, 219, 220, 221, 222,
    223, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245,
    246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

constexpr double kSlowClockMHz = 14.3182;
constexpr double kFastClockMHz = 28.6364;

} // namespace

const std::uint8_t *CcdLinearTable() { return kLinear; }

std::uint16_t CcdGainCode(std::uint16_t percent, std::uint32_t scale, std::uint16_t fallback)
{
    // Percent 100 lands exactly on scale and 500 on five times scale, so these are the ends of the
    // accepted range. With scale 773, percent 100 gives b = 773 and code 335, while 99 gives 765
    // and the fallback.
    const std::uint16_t b = std::uint16_t((std::uint32_t(percent) * scale + 50) / 100);
    if (b < scale || b > 5 * scale)
        return fallback;
    return std::uint16_t(std::trunc((std::log10(b * 0.01) * 20 - 6) * 28.5));
}

CcdExposureSplit StromaExposureSplit(std::uint32_t t, std::uint16_t level, bool newProtocol)
{
    const double f = level != 0 ? kFastClockMHz : kSlowClockMHz;
    double period = newProtocol ? 132208.23846572897 : 133516.78283583134;
    // Level 1 halves the period and doubles the clock, so a frame keeps the same number of clocks.
    if (level == 1)
        period /= 2;
    const std::uint32_t frames = std::uint32_t(t / period);
    const std::uint32_t rest = t - std::uint32_t(frames * period);
    std::uint32_t clocks = std::uint32_t(rest * f);
    // The floor of 801 keeps the subtraction below from wrapping and turns a short rest into 0
    // lines. With the new protocol at level 0, 200000 us is one frame and 67792 us, or 970659
    // clocks, which gives 540 lines.
    if (clocks < 801)
        clocks = 801;
    return {frames, (clocks - 800) / (newProtocol ? 1796u : 1790u)};
}

CcdFrameExtension CcdExtendFrame(std::uint32_t t, std::uint32_t lineClocks, double mhz, std::uint32_t minimumFrame)
{
    const double lineTime = lineClocks / mhz;
    const double d = t / lineTime;
    // A line count of 2^32 - 1 or more would wrap the frame length.
    const std::uint32_t lines = d >= 4294967294.0 ? 0xFFFFFFFEu : std::uint32_t(d);
    // The frame is always longer than the exposure in lines. At 1800 clocks and 36 MHz a line
    // takes 50 us, so 10000 us is 200 lines: a minimum of 1000 stays 1000, a minimum of 150 gives
    // 201.
    return {lines, lines < minimumFrame ? minimumFrame : lines + 1};
}

CCcdModel::CCcdModel(std::uint32_t blockSize, const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCcd(nullptr, blockSize, 2, record, store, devicePath, 4, 0)
{
}

HRESULT CCcdModel::OpenCcd(bool legacyStart, bool selectInterface, bool queryProtocol, std::uint8_t *protocolByte)
{
    // E_UNEXPECTED marks a device not yet opened. Any other status, a failure included, is
    // returned as it is, and *protocolByte is then left untouched.
    if (m_hrOpen != E_UNEXPECTED)
        return m_hrOpen;
    HRESULT hr = bOpenUSB(legacyStart, selectInterface);
    if (hr >= 0 && queryProtocol) {
        std::uint8_t b = 0;
        if (simpleRequest(true, 0x10, 0, 0, &b, 1, nullptr) < 0)
            b = 0;
        m_fiveByteForm = b == 1 ? 1 : 0;
        if (protocolByte)
            *protocolByte = b;
        hr = S_OK;
    }
    m_hrOpen = hr;
    return hr;
}

std::int32_t CCcdModel::ReadCcdFrame(std::uint8_t *destination, std::uint32_t bytes, std::uint32_t maxExposureUs,
                                     Win::ManualResetEvent *abortEvent)
{
    return UsbGrabFrame(destination, abortEvent, m_blockSize, bytes, FrameReadTimeoutMs(m_triggerMode != 0, maxExposureUs),
                        0, nullptr);
}

HRESULT CCcdModel::StartStream()
{
    Win::Sleep(50);
    return bLegacyInit(3);
}

HRESULT CCcdModel::WriteFpga(std::uint16_t reg, std::uint16_t value)
{
    const std::uint16_t pair[] = {reg, value};
    // The count is in 16-bit entries, so one pair is 2.
    return WriteCcdTable(pair, 2);
}

} // namespace orvikcam
