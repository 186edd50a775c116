/*
 * Starts, times and stops a sensor through 16-bit register writes, with extra FPGA writes for two
 * product ids. StartCamera runs StartSensor, which waits for the sensor to answer, then sets the
 * PLL and the readout window; the speed and the final start through register 0x0100 follow.
 * SetFrameRate stores the line length that WriteExposure later divides by, so a speed change comes
 * before the exposure that depends on it. AfterOpen must have read the FPGA version before the
 * range test behind the window and mode writes means anything.
 */
#include "canna.h"

#include "winclock.h"

#include <cmath>

namespace orvikcam {

namespace {

// [level][index 0, index 1, index 2 skipping, index 2 binning]
constexpr std::uint32_t kUsb3[4][4] = {{5700, 3600, 2400, 3300}, {5100, 3000, 2100, 3000},
                                       {4800, 2700, 1950, 2400}, {4500, 2400, 1800, 2400}};
constexpr std::uint32_t kUsb2[4][4] = {{15000, 8700, 7200, 8700}, {13200, 7800, 6300, 7800},
                                       {12300, 6900, 5400, 6900}, {11400, 6000, 4500, 6000}};

struct Readout {
    std::uint16_t width, height, lastRow, step, lastColBase, frameLength;
};
// Size, end and step belong together: (last - first + step) * 2 / (step + 1) gives the size. With
// first row 32, the second entry has (3317 - 32 + 3) * 2 / 4 = 1644 rows and (4093 + 3) * 2 / 4 =
// 2048 columns.
constexpr Readout kReadout[3] = {
    {4096, 3286, 3317, 1, 4095, 3432},
    {2048, 1644, 3317, 3, 4093, 1844},
    {1024, 822, 3313, 7, 4089, 1000},
};

constexpr std::uint16_t kPllVariant[] = {0x0300, 4, 0x0302, 1, 0x0308, 12, 0x030A, 1, 0x0304, 8, 0x0306, 66};
constexpr std::uint16_t kPllUsb3[] = {0x0300, 4, 0x0302, 1, 0x0308, 8, 0x030A, 1, 0x0304, 6, 0x0306, 115};
constexpr std::uint16_t kPllUsb2[] = {0x0300, 8, 0x0302, 2, 0x0308, 8, 0x030A, 4, 0x0304, 4, 0x0306, 128};
constexpr std::uint16_t kStartPlain[] = {0x0112, 0x0C0C, 0x301A, 0x0010, 0x3064, 0x0805, 0x31AE, 0x0301};

constexpr std::uint32_t kIdentityWaitMs = 3000;

} // namespace

// Each band divides b by 1, 2, 3 or 4 and puts that divisor in the top digit, so the low part
// never passes 126. x = 100 gives b = 105 and 0x1069; x = 200 gives 210, halved to 105, so 0x2069.
// The cap of 507 makes 0x407E the largest code.
std::uint16_t CannaGainCode(std::uint32_t x)
{
    const std::uint32_t b = std::min<std::uint32_t>(x * 105 / 100, 507);
    if (b < 127)
        return std::uint16_t(0x1000 + b);
    if (b < 254)
        return std::uint16_t(0x2000 + b / 2);
    if (b < 381)
        return std::uint16_t(0x3000 + b / 3);
    return std::uint16_t(0x4000 + b / 4);
}

std::uint32_t CannaLineLength(bool superSpeed, std::uint32_t level, std::uint8_t r, bool skipping, bool variant)
{
    if (level > 3)
        return 4500;
    // Resolutions above 2 share column 0 with resolution 0; skipping matters at resolution 2
    // alone.
    const int column = r == 0 ? 0 : r == 1 ? 1 : r == 2 ? (skipping ? 2 : 3) : 0;
    if (!superSpeed)
        return kUsb2[level][column];
    if (variant && r == 2) {
        if (level == 2)
            return skipping ? 1800 : 2700;
        if (level == 3 && skipping)
            return 1500;
    }
    return kUsb3[level][column];
}

CCanna::CCanna(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCmosModel(CmosModel::Canna, {false, false, true}, {true, false}, record, store, devicePath)
{
}

bool CCanna::variant() const { return m_productId == 0x3B14 || m_productId == 0x4B14; }

bool CCanna::fpgaInRange() const { return variant() && m_fpgaVersion >= 0x0500 && m_fpgaVersion <= 0x0FFF; }

std::uint8_t CCanna::GetModelByte() { return variant() ? 1 : 0; }

HRESULT CCanna::GetFpgaVersion(std::uint16_t *version)
{
    // The range test comes before the pointer test, so a null pointer on a model without a usable
    // version still gets E_NOTIMPL.
    if (!fpgaInRange())
        return E_NOTIMPL;
    if (!version)
        return E_POINTER;
    *version = m_fpgaVersion;
    return S_OK;
}

HRESULT CCanna::AfterOpen()
{
    if (!variant())
        return S_OK;
    bLegacyInit(3);
    Win::Sleep(30);
    std::uint8_t a[2] = {};
    HRESULT hr = simpleRequest(true, 0x0C, 0, 0xFEFF, a, 2, nullptr);
    if (hr < 0)
        return hr;
    Win::Sleep(1);
    // The second answer overwrites the first and is the one kept, high byte first: bytes 5 and 0
    // make 0x0500. Either read failing fails the call.
    if ((hr = simpleRequest(true, 0x0C, 0, 0xFEFF, a, 2, nullptr)) < 0)
        return hr;
    m_fpgaVersion = std::uint16_t(a[0] << 8 | a[1]);
    return S_OK;
}

HRESULT CCanna::WriteExposure(std::uint32_t us, std::uint32_t)
{
    const double factor = variant() ? 99.0 : 95.83;
    std::uint32_t len = m_lineLength ? m_lineLength : 1;
    // At 95.83 clocks per microsecond and a line of 4500, 10000 us gives (958300 - 1340) / 4500 =
    // 212 lines.
    const double d = (double(us) * factor - 1340.0) / double(len);
    std::uint32_t lines = d <= 0 ? 0 : d >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(d);
    // The line count must fit 16 bits, so lines are halved while their length doubles, keeping the
    // time. 10 s at 4500 gives 212955 lines, then 106477 at 9000, then 53238 at 18000.
    while (lines > 65535) {
        lines >>= 1;
        len <<= 1;
    }
    // Comparing with the last written length also brings the short line back after a long
    // exposure. The member changes only once the write has succeeded, so a failed one is tried
    // again next time.
    if (len != m_writtenLineLength) {
        const HRESULT hr = CmosWriteReg(0x300C, std::uint16_t(len));
        if (hr < 0)
            return hr;
        m_writtenLineLength = len;
    }
    return CmosWriteReg(0x3012, std::uint16_t(lines));
}

HRESULT CCanna::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    m_lineLength = CannaLineLength(superSpeed(), level, currentResolution(), skip != 0, variant());
    m_writtenLineLength = m_lineLength;
    const HRESULT hr = CmosWriteReg(0x300C, std::uint16_t(m_lineLength));
    if (hr < 0)
        return hr;
    Win::Sleep(20);
    return S_OK;
}

HRESULT CCanna::SetPll()
{
    HRESULT hr = CmosWriteReg(0x0100, 0);
    if (hr < 0)
        return hr;
    CmosWriteReg(0x0104, 0x0100);
    const std::uint16_t *t = variant() ? kPllVariant : superSpeed() ? kPllUsb3 : kPllUsb2;
    // The count is in 16-bit entries, so 12 means six register and value pairs. The table goes out
    // between the two writes to 0x0104.
    if ((hr = CmosWriteRegTable(t, 12)) < 0)
        return hr;
    Win::Sleep(5);
    CmosWriteReg(0x0104, 0);
    Win::Sleep(20);
    return S_OK;
}

void CCanna::SetReadoutMode()
{
    const std::uint8_t r = currentResolution() < 3 ? currentResolution() : 0;
    if (fpgaInRange())
        WriteReg0D(0x2000, r);
    const Readout &m = kReadout[r];
    std::uint16_t w = m.width;
    const std::uint16_t firstCol = variant() ? 286 : 288;
    std::uint16_t lastCol = std::uint16_t(m.lastColBase + firstCol);
    if (variant()) {
        if (fpgaInRange()) {
            WriteReg0D(0xA200, std::uint16_t(w / 4));
            WriteReg0D(0xA400, m.height);
            WriteReg0D(0xA600, 1);
            WriteReg0D(0xA800, 0);
        }
        // The FPGA window above takes the width before this step. The sensor then reads four more
        // columns, two on each side: at full size 286 to 4385 instead of 288 to 4383.
        w += 4;
        lastCol += 4;
        WriteReg0D(0x0000, std::uint16_t(w / 4 - 3));
        Win::Sleep(30);
    }
    WriteReadout16({0x0100, 0, 0x0104, 0x0100}, {firstCol, lastCol, 32, m.lastRow, w, m.height, m.step, m.frameLength},
                   {0x0104, 0});
}

HRESULT CCanna::StartSensor()
{
    const std::uint32_t start = Win::GetTickCount();
    for (;;) {
        std::uint8_t id = 0;
        if (SensorRead(0x0000, nullptr, &id) >= 0 && id == 0x2E)
            break;
        // The unsigned difference stays right when the tick count wraps. The test follows a read,
        // so the sensor is asked at least once.
        if (Win::GetTickCount() - start > kIdentityWaitMs)
            return E_GEN_FAILURE;
        Win::Sleep(50);
    }
    CmosWriteReg(0x0103, 0x0100);
    Win::Sleep(30);
    HRESULT hr;
    if (variant()) {
        const std::uint16_t t[] = {0x0100, 0, 0x31C6, 0x8006, 0x0112, 0x0C0C, 0x31C0, 0x06DB, 0x3140, 0x2214,
                                   0x304A, 0x0010};
        for (int i = 0; i < 12; i += 2)
            CmosWriteReg(t[i], t[i + 1]);
        Win::Sleep(30);
    } else if ((hr = CmosWriteRegTable(kStartPlain, 8)) < 0) {
        return hr;
    }
    if ((hr = SetPll()) < 0)
        return hr;
    SetReadoutMode();
    CmosWriteReg(0x301A, variant() ? 0x001E : 0x10DE);
    Win::Sleep(30);
    return S_OK;
}

void CCanna::WriteSkip(std::uint8_t r)
{
    CmosWriteReg(0x0100, 0);
    SetReadoutMode();
    // SetReadoutMode has just written the resolution here; 0 replaces it until the sensor runs
    // again, and resolutions 1 and 2 are put back at the end.
    if (fpgaInRange())
        WriteReg0D(0x2000, 0);
    // The line length at resolution 2 depends on skipping, for example 2400 against 3300 at level
    // 0 on USB 3, so the speed is applied again.
    PlBase::SetFrameRate(frameRateLevel, true, 0);
    CmosWriteReg(0x0100, 0x0100);
    if (fpgaInRange() && (r == 1 || r == 2))
        WriteReg0D(0x2000, r);
}

HRESULT CCanna::StartCamera(std::uint8_t r)
{
    HRESULT hr = BeginStart(r);
    if (hr < 0)
        return hr;
    if ((hr = StartSensor()) < 0)
        return hr;
    PlBase::SetFrameRate(frameRateLevel, true, 0);
    CmosWriteReg(0x0100, 0);
    Win::Sleep(10);
    CmosWriteReg(0x0100, 0x0100);
    Win::Sleep(10);
    return S_OK;
}

void CCanna::StopCamera()
{
    bLegacyInit(0);
    Win::Sleep(10);
    CmosWriteReg(0x0100, 0);
    Win::Sleep(20);
}

void CCanna::SwitchStill(std::uint8_t r, bool still)
{
    EnterResolution(r);
    SwitchSpeed(still);
    SetReadoutMode();
    Win::Sleep(100);
    CmosWriteReg(0x301A, variant() ? 0x001E : 0x10DE);
    Win::Sleep(100);
}

} // namespace orvikcam
