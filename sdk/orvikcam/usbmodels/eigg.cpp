/*
 * Programs a 16-bit-register CMOS sensor for three readout sizes and four clock speeds.
 * StartCamera resets the sensor, loads the start table, then sets readout, line length and speed;
 * SwitchStill and WriteSkip redo the parts that depend on resolution. Exposure is counted in
 * lines, so WriteExposure relies on the line length kept in m_lineLength and on the clock of the
 * given level.
 */
#include "eigg.h"

#include "winclock.h"

namespace orvikcam {

namespace {

constexpr std::uint16_t kStart[] = {
    0x0100, 0x0000, 0x0104, 0x0100, 0x0300, 0x0004, 0x0302, 0x0001, 0x0308, 0x0008, 0x030A, 0x0001,
    0x0304, 0x0004, 0x0306, 0x0040, 0x0104, 0x0000, 0x316C, 0x0429, 0x3174, 0x8000, 0x3E40, 0xDC05,
    0x3E42, 0x6E22, 0x3E44, 0xDC22, 0x3E46, 0xFF00, 0x3ED4, 0xF998, 0x3ED6, 0x9789, 0x3EDE, 0xE424,
    0x3EE0, 0xA43F, 0x3EE2, 0xA4B7, 0x3EEC, 0x1C21, 0x31AE, 0x0301, 0x301A, 0x0010, 0x3064, 0x0805,
    0x301E, 0x00A8};
static_assert(sizeof kStart / sizeof kStart[0] == 50);

// Each kClock entry in MHz pairs with the multiplier at the same index, 1.25 MHz a step (40 gives
// 50, 64 gives 80). Changing one array alone would make exposures come out wrong.
constexpr std::uint32_t kClock[4] = {50, 60, 70, 80};
constexpr std::uint16_t kMultiplier[4] = {40, 48, 56, 64};

// The output size is (last - first + step) / ((step + 1) / 2): for step 3, (3653 - 72 + 3) / 2 =
// 1792 columns.
constexpr Cmos16Readout kReadout[3] = {
    {72, 3655, 8, 2753, 3584, 2746, 1, 3000},
    {72, 3653, 8, 2749, 1792, 1372, 3, 1600},
    {72, 3649, 8, 2721, 896, 680, 7, 1000},
};

std::uint32_t level(std::uint32_t l) { return l > 3 ? 3 : l; }

} // namespace

// The divisor doubles with each range, so gain steps get coarser upwards. 100 % gives b = 105 and
// 0x1069; 200 % gives b = 210 and 0x10E9. From b = 2031 on the code stays at 0x2A7D.
std::uint16_t EiggGainCode(std::uint32_t x)
{
    const std::uint32_t b = x * 105 / 100;
    if (b < 127)
        return std::uint16_t(0x1000 + b);
    if (b < 254)
        return std::uint16_t(0x1080 + b / 2);
    if (b < 508)
        return std::uint16_t(0x1180 + b / 4);
    if (b < 1016)
        return std::uint16_t(0x1980 + b / 8);
    return std::uint16_t(0x2980 + std::min<std::uint32_t>(b, 2031) / 8);
}

std::uint32_t EiggLineLength(std::uint8_t r, bool superSpeed, bool skipping)
{
    static const std::uint32_t skip3[3] = {3720, 2040, 1200}, bin3[3] = {3720, 3400, 1700}, usb2[3] = {8000, 4200, 2100};
    const int i = r == 1 || r == 2 ? r : 0;
    if (!superSpeed)
        return usb2[i];
    return skipping ? skip3[i] : bin3[i];
}

CEigg::CEigg(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCmosModel(CmosModel::Eigg, {false, false, true}, {true, false}, record, store, devicePath)
{
}

std::uint32_t CEigg::FrameBlock(int width)
{
    // These are width * 128 for the three readouts; a width between them takes the largest block.
    return width == 1792 ? 0x38000 : width == 896 ? 0x1C000 : 0x70000;
}

HRESULT CEigg::WriteExposure(std::uint32_t us, std::uint32_t l)
{
    std::uint32_t len = m_lineLength ? m_lineLength : 1;
    const std::uint32_t clocks = us * kClock[level(l)];
    // Below the sensor's overhead the count is 0, not a wrapped one.
    std::uint32_t lines = clocks > 1010 ? (clocks - 1010) / len : 0;
    // Halving the lines while doubling the line keeps the time nearly the same within 16 bits. 2 s
    // at 80 MHz on a 1200-clock line is 133332 lines, which ends as 33333 lines of 4800 clocks.
    // The longer line stays in m_lineLength until SetLineLength sets it anew.
    if (lines > 65535) {
        while (lines > 65535) {
            lines >>= 1;
            len <<= 1;
        }
        m_lineLength = len;
        CmosWriteReg(0x300C, std::uint16_t(len));
    }
    return CmosWriteReg(0x3012, std::uint16_t(lines));
}

HRESULT CEigg::SetFrameRate(std::uint32_t l, std::uint32_t)
{
    // The stream-off write's result is not looked at; the rest report the first failure.
    CmosWriteReg(0x0100, 0);
    HRESULT hr = CmosWriteReg(0x0306, kMultiplier[level(l)]);
    Win::Sleep(20);
    // Sent even when the multiplier write failed, so that the stream is not left off.
    const HRESULT on = CmosWriteReg(0x0100, 0x0100);
    if (hr >= 0)
        hr = on;
    Win::Sleep(30);
    return hr < 0 ? hr : S_OK;
}

HRESULT CEigg::SetReadoutMode()
{
    const std::uint8_t r = currentResolution();
    return WriteReadout16({0x0104, 0x0100}, kReadout[r < 3 ? r : 0], {0x3170, 0x0071, 0x0104, 0});
}

HRESULT CEigg::SetLineLength()
{
    m_lineLength = EiggLineLength(currentResolution(), superSpeed(), skip != 0);
    return CmosWriteReg(0x300C, std::uint16_t(m_lineLength));
}

void CEigg::WriteSkip(std::uint8_t)
{
    CmosWriteReg(0x0100, 0);
    CmosWriteReg(0x0104, 0x0100);
    SetReadoutMode();
    SetLineLength();
    CmosWriteReg(0x0104, 0);
    CmosWriteReg(0x0100, 0x0100);
}

HRESULT CEigg::StartCamera(std::uint8_t r)
{
    HRESULT hr = BeginStart(r);
    if (hr < 0)
        return hr;
    CmosWriteReg(0x0103, 0x0100);
    Win::Sleep(30);
    if ((hr = CmosWriteRegTable(kStart, 50)) < 0)
        return hr;
    // The reset cleared the sensor's registers, so readout, line length and speed are all written
    // again.
    SetReadoutMode();
    SetLineLength();
    if ((hr = CmosWriteReg(0x301A, 0x50DC)) < 0)
        return hr;
    PlBase::SetFrameRate(frameRateLevel, true, 0);
    m_revision3 = GetRevision() >= 3;
    return S_OK;
}

void CEigg::StopCamera()
{
    bLegacyInit(0);
    Win::Sleep(10);
    CmosWriteReg(0x0103, 0x0100);
    Win::Sleep(30);
    Win::Sleep(20);
}

void CEigg::SwitchStill(std::uint8_t r, bool still)
{
    EnterResolution(r);
    // Needs the new resolution index, and must precede SwitchSpeed, whose still exposure is
    // computed from m_lineLength.
    SetLineLength();
    SwitchSpeed(still); // level 0: the slowest clock
    SetReadoutMode();
    Win::Sleep(30);
    CmosWriteReg(0x301A, 0x10DE);
}

} // namespace orvikcam
