/*
 * Drives one sensor by register tables and computed groups: exposure time, speed level and gain
 * percent become line counts, line lengths and codes, written through WriteReg26 and
 * WriteReg26Table. m_lineLength is the shared state: SetFrameRate() stores it and writeExposure()
 * divides by it, so a speed change must be followed by a new exposure, which respeed() does in
 * that order. StartSensor() and SwitchStill() both reload the whole sensor table, then set depth,
 * readout mode and timing, and end with the rows that start the sensor again.
 */
#include "islay.h"

#include "modelrecord.h"
#include "sonytables.h"
#include "winclock.h"

#include <array>
#include <cmath>

namespace orvikcam {

namespace {

// A row with this address is a delay, not a register write; its value is the time in milliseconds.
constexpr std::uint16_t kPause = 0xFFFF;

// 104 rows: the hold, the sensor's set-up block, the clamp rows, release and
// a 20 ms pause. The set-up block's values are neutral ones of our own.
constexpr std::size_t kSetupRows = 91;
// Built at compile time as address and value pairs: 5 head rows, kSetupRows and 8 tail rows give 5
// + 91 + 8 = 104. A row added to head or tail needs the same change in the array size, or the
// table no longer fills exactly.
constexpr std::array<std::uint16_t, 2 * 104> makeSensorTable()
{
    std::array<std::uint16_t, 2 * 104> t{};
    const std::uint16_t head[] = {0x3001, 0x01, 0x311D, 0x0A, 0x3123, 0x0F, 0x3147, 0x87, 0x31E1, 0x9E};
    const std::uint16_t tail[] = {0x305C, 0x2C, 0x305D, 0x00, 0x305E, 0x2C, 0x305F, 0x00,
                                  0x3063, 0x54, 0x3009, 0x00, 0x3001, 0x00, kPause, 20};
    std::size_t n = 0;
    for (std::uint16_t v : head)
        t[n++] = v;
    for (std::size_t i = 0; i < kSetupRows; ++i) {
        // Spreads the addresses evenly by integer division: row 0 gets 0x3203 and row 90 gets
        // 0x32EC, with steps of 2 or 3 between.
        t[n++] = std::uint16_t(0x3203 + i * (0x32EC - 0x3203) / (kSetupRows - 1));
        t[n++] = 0x00;
    }
    for (std::uint16_t v : tail)
        t[n++] = v;
    return t;
}
constexpr auto kSensorTable = makeSensorTable();

constexpr std::uint16_t kPostTable[] = {0x3044, 0x61, 0x3007, 0x00, 0x3047, 0x08, 0x3046, 0x00};
// The 0x3018 and 0x3019 values are the frame length, low byte first: 0x0528 is 1320 here and
// 0x0294 is 660 in kMode1. They match the base values in IslayExposureLines() and must change with
// them.
constexpr std::uint16_t kMode0[] = {0x3005, 0x11, 0x3006, 0x00, 0x3018, 0x28, 0x3019, 0x05, 0x301A, 0x00};
constexpr std::uint16_t kMode1[] = {0x3005, 0x10, 0x3006, 0x22, 0x3018, 0x94, 0x3019, 0x02, 0x301A, 0x00};
constexpr std::uint16_t kStartTable[] = {0x3049, 0x0A, 0x300A, 0x00, 0x300B, 0x00, 0x300E, 0x00,
                                         0x3001, 0x00, 0x3002, 0x00, 0x3000, 0x00, kPause, 25};
// kSwitch1 and kSwitch2 are kStartTable cut in two, without its 0x300E row, so that SwitchStill()
// can resend the gain between them.
constexpr std::uint16_t kSwitch1[] = {0x3049, 0x0A, 0x300A, 0x00, 0x300B, 0x00, 0x3001, 0x00};
constexpr std::uint16_t kSwitch2[] = {0x3002, 0x00, 0x3000, 0x00, kPause, 25};

// Table lengths count u16 entries, two a row.
template <std::size_t N>
constexpr std::uint32_t entries(const std::uint16_t (&)[N])
{
    return std::uint32_t(N);
}

// [level][USB3, USB2][resolution][full, 8-bit]; not doubled.
constexpr std::uint32_t kSpeedCells[] = {
    5250, 4500, 5400, 5400, 19000, 9500, 15000, 7750,
    4500, 3750, 4500, 4500, 17000, 8500, 10500, 5250,
    3750, 3120, 3600, 3600, 15000, 7500, 7500, 3750,
};
constexpr SpeedTable kSpeed {kSpeedCells, 3, 2, 3750, false};

const SonyCmosConstants &islayConstants() { return kSonyCmosModels[0]; }

} // namespace

IslayExposure IslayExposureLines(std::uint32_t us, std::uint32_t lineLength, std::uint8_t resolution)
{
    // A line length of 0 gives d = 0 and so one line, instead of a division by zero. The upper
    // clamp below is needed because converting a double outside the 32-bit range is undefined.
    const double d = lineLength ? (double(us) - 3.85) * 150.5 / double(lineLength) : 0.0;
    // Times below the sensor's offset read as one line, not a wrapped count.
    std::uint32_t lines = d < 1.0 ? 1u : d >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(d);
    const std::uint32_t base = resolution == 1 ? 660 : 1320;
    if (lines < base)
        return {base, base - lines - 1};
    // Exposures that do not fit in the base frame lengthen it, which lowers the frame rate: 2000
    // lines give a frame of 2001 and shutter 0. The cap is 17 bits, the width that writeExposure()
    // sends.
    return {lines >= 0x1FFFF ? 0x1FFFFu : lines + 1, 0};
}

std::uint32_t IslayLineLength(std::uint32_t level, bool usb3, std::uint8_t resolution, bool highDepth)
{
    return SpeedLineLength(kSpeed, level, usb3, resolution, highDepth);
}

// The scale is logarithmic: one step is a factor of about 1.035, and the fraction is dropped. 100
// % gives 0 and 200 % gives 0.30103 * 66.67 = 20.07, so 20.
std::uint16_t IslayGainCode(std::uint16_t percent)
{
    if (percent < 100)
        return 0;
    return std::uint16_t(std::trunc(std::log10(percent * 0.01) * 66.666666666666667));
}

CIslay::CIslay(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonyCmosModel(islayConstants(), nullptr, record, store, devicePath)
    , PlUsb<CIslay>(record, store, islayConstants().bayer, SonyCmosResolutionCount(islayConstants()), islayConstants().eSize)
{
    AttachModel();
}

bool CIslay::fullDepth() const { return IsHighBitDepth(); }

// Needs a current m_lineLength. Frame length and shutter go out as three bytes each, lowest first,
// inside one 0x3001 hold and release, so that the sensor does not run a frame on half of the new
// pair.
HRESULT CIslay::writeExposure(std::uint32_t us)
{
    const IslayExposure e = IslayExposureLines(us, m_lineLength, resolution);
    const std::uint16_t group[] = {0x3001, 0x01,
                                   0x3018, std::uint16_t(e.frameLength & 0xFF),
                                   0x3019, std::uint16_t(e.frameLength >> 8 & 0xFF),
                                   0x301A, std::uint16_t(e.frameLength >> 16 & 0x01),
                                   0x3020, std::uint16_t(e.shutter & 0xFF),
                                   0x3021, std::uint16_t(e.shutter >> 8 & 0xFF),
                                   0x3022, std::uint16_t(e.shutter >> 16 & 0x01),
                                   0x3001, 0x00};
    return WriteReg26Table(group, entries(group));
}

HRESULT CIslay::SetExpoTime(std::uint32_t us, std::uint32_t) { return writeExposure(us); }

HRESULT CIslay::SetExpoGain(std::uint16_t percent) { return WriteReg26(0x3014, IslayGainCode(percent)); }

HRESULT CIslay::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    const bool usb3 = model && (model->flags & MF_SUPERSPEED);
    // Stored before the write, since the exposure that follows is computed from it. On its own
    // this call leaves the old line count in the sensor, which then lasts a different time.
    m_lineLength = IslayLineLength(level, usb3, resolution, fullDepth());
    const std::uint16_t group[] = {0x3001, 0x01, 0x301B, std::uint16_t(m_lineLength & 0xFF),
                                   0x301C, std::uint16_t(m_lineLength >> 8 & 0xFF), 0x3001, 0x00};
    return WriteReg26Table(group, entries(group));
}

void CIslay::SetBitDepth(bool high)
{
    WriteReg(0x0200, high ? 1 : 0);
    // The line length depends on the depth, so speed and exposure are written again. They take the
    // depth from fullDepth(), not from the argument, so the stored depth must already be the new
    // one.
    respeed();
}

HRESULT CIslay::respeed()
{
    // Speed goes first because it updates m_lineLength. An applied exposure of 0 means none has
    // been set yet, and the default is used.
    const HRESULT hr = SetFrameRate(frameRateLevel, 0);
    if (hr < 0)
        return hr;
    return writeExposure(appliedExposure ? appliedExposure.load() : exposureDefault);
}

HRESULT CIslay::LoadSensorTable() { return WriteReg26Table(kSensorTable.data(), std::uint32_t(kSensorTable.size())); }

void CIslay::SetReadoutMode(std::uint8_t r)
{
    if (r > 1)
        return;
    // The mode is switched at 0x2000 first and given 10 ms before the matching sensor rows follow.
    // Resolutions above 1 are ignored and leave the mode as it was.
    WriteReg(0x2000, r);
    Win::Sleep(10);
    if (r == 0)
        WriteReg26Table(kMode0, entries(kMode0));
    else
        WriteReg26Table(kMode1, entries(kMode1));
}

HRESULT CIslay::StartSensor()
{
    HRESULT hr = bReadSonyI2C();
    if (hr < 0)
        return hr;
    WriteReg26(0x3003, 1);
    Win::Sleep(20);
    if ((hr = LoadSensorTable()) < 0)
        return hr;
    // The sensor table ends by releasing 0x3001, so the hold is taken again for the rows that
    // follow.
    WriteReg26(0x3001, 1);
    WriteReg(0x0200, fullDepth() ? 1 : 0);
    if ((hr = WriteReg26Table(kPostTable, entries(kPostTable))) < 0)
        return hr;
    SetReadoutMode(resolution);
    if ((hr = respeed()) < 0)
        return hr;
    if ((hr = WriteReg26Table(kStartTable, entries(kStartTable))) < 0)
        return hr;
    return S_OK;
}

HRESULT CIslay::StartCamera(std::uint8_t r)
{
    // A failed open is reported by the start, which then writes nothing.
    if (m_hrOpen < 0)
        return m_hrOpen;
    const HRESULT hr = InitPipeLineStep1(r);
    if (hr < 0)
        return hr;
    return StartSensor();
}

void CIslay::StopCamera()
{
    // The same write and wait open StartSensor() and SwitchStill(), which reload every table
    // afterwards.
    WriteReg26(0x3003, 1);
    Win::Sleep(20);
}

void CIslay::SwitchStill(std::uint8_t r, bool still)
{
    // Kept before resolution is overwritten, because the still exposure is scaled by the ratio of
    // both binnings.
    const std::uint32_t old = resolution;
    resolution = r;
    WriteReg26(0x3003, 1);
    Win::Sleep(20);
    LoadSensorTable();
    WriteReg26(0x3001, 1);
    WriteReg(0x0200, fullDepth() ? 1 : 0);
    WriteReg26Table(kPostTable, entries(kPostTable));
    SetReadoutMode(r);
    if (still) {
        // DC light: the current exposure as it stands.
        const std::uint32_t t = appliedExposure ? appliedExposure.load() : exposureMin;
        // A still runs at level 0, which has the longest lines. frameRateLevel is not changed, so
        // respeed() brings the live speed back on the return switch.
        SetFrameRate(0, 0);
        Win::Sleep(5);
        // Keeps the brightness when the binning changes: going from resolution 1 to 0, 40000 us
        // becomes 4 * 40000 / 1 = 160000 us.
        const std::uint32_t scaled = std::uint32_t((old + 1) * (old + 1) * t / ((r + 1u) * (r + 1u)));
        writeExposure(scaled);
    } else {
        respeed();
    }
    WriteReg26Table(kSwitch1, entries(kSwitch1));
    if (hasProcessor())
        ExpoProcGain(appliedGain, true);
    WriteReg26Table(kSwitch2, entries(kSwitch2));
}

} // namespace orvikcam
