/*
 * Drives a 16-bit-register sensor behind a bridge, turning regions, speed levels, exposure times
 * and gains into register values. The window fixes a base line length for the resolution, the
 * speed level scales it into m_lineLength, and exposure is counted in lines of that length. A
 * change to an earlier link therefore has to be carried down to the later ones, which is why
 * setting a window ends by applying the speed again.
 */
#include "sandav4.h"

#include "modelrecord.h"
#include "winapi.h"

#include <cmath>

namespace orvikcam {

SandaV4Exposure SandaV4ExposureLines(std::uint32_t us, std::uint32_t lineLength)
{
    std::uint32_t l = lineLength ? lineLength : 1;
    // 10000 us at a line length of 5880 gives 325 lines. The clamp below is needed because
    // converting a double beyond the 32-bit range is undefined.
    const double d = double(us) * 191.325 / double(l);
    std::uint32_t lines = d >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(d);
    // Halving the lines while doubling their length keeps the exposure nearly the same: 3 s at
    // 5880 is 97614 lines, which becomes 48807 lines of 11760.
    while (lines > 65535) {
        lines >>= 1;
        l <<= 1;
    }
    return {lines, l};
}

// Three ranges that meet at 200 %: 150 gives 0x2000 + 8, 200 gives 0x2010, and 201 still gives 64
// * 128 + 16 = 0x2010. Above that each 1/32 of gain adds 128, so 400 gives 0x4010.
std::uint16_t SandaV4GainCode(std::uint16_t percent)
{
    if (percent <= 100)
        return 0x2000;
    const float x = float(percent) * 0.01f;
    if (percent > 200)
        return std::uint16_t(std::uint32_t(std::trunc(x * 32.0f)) * 128 + 16);
    if (percent == 200)
        return 0x2010;
    return std::uint16_t(0x2000 + std::uint32_t(std::trunc((x - 1.0f) * 16.666666f)));
}

std::uint32_t SandaV4LineLength(std::uint32_t level, std::uint32_t base)
{
    // A base of 5880 becomes 25872, 16464 or 12936. Levels above 2 share the shortest line.
    const std::uint32_t factor = level == 0 ? 44 : level == 1 ? 28 : 22;
    return base * factor / 10;
}

SandaV4Window SandaV4WindowOf(std::uint8_t r, std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y,
                              bool binning)
{
    // Binning matters only at the reduced resolutions; index 0 has a fixed read mode.
    const std::uint32_t bin = binning ? 0x0800 : 0;
    // Offsets and size are scaled by 2 here and by 4 at index 2, as the sensor addresses
    // full-resolution pixels. The output is 4 larger than the frame, which the bridge removes as 2
    // on each side.
    if (r == 1)
        return {std::uint16_t(w + 4), std::uint16_t(h + 4), 2,
                std::uint16_t(2 * x + 4), std::uint16_t(2 * y + 4),
                std::uint16_t(2 * x + 2 * w + 9), std::uint16_t(2 * y + 2 * h + 9),
                std::uint16_t(h + 74), 3000, std::uint16_t(0x40C3 + bin)};
    if (r == 2)
        return {std::uint16_t(w + 4), std::uint16_t(h + 4), 2,
                std::uint16_t(4 * x + 4), std::uint16_t(4 * y + 4),
                std::uint16_t(4 * x + 4 * w + 13), std::uint16_t(4 * y + 4 * h + 13),
                std::uint16_t(h + 44), 1636, std::uint16_t(0x41C7 + bin)};
    // Here first to last column spans exactly w + 8 pixels, 4 to crop on each side. A width of
    // 2592 gives the base line length 2592 + 3288 = 5880, the initial value of both line length
    // fields.
    return {std::uint16_t(w + 8), std::uint16_t(h + 8), 4,
            std::uint16_t(x + 4), std::uint16_t(y + 4),
            std::uint16_t(x + w + 11), std::uint16_t(y + h + 11),
            std::uint16_t(h + 148), std::uint16_t(w + 3288), 0x4041};
}

CSandaV4::CSandaV4(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : C2630Model(kSandaV4Values, record, store, devicePath)
    , PlUsb<CSandaV4>(record, store, kSandaV4Values.bayer, kSandaV4Values.readoutEntries, kSandaV4Values.eSize)
{
    AttachModel();
    m_pipeline = this;
}

HRESULT CSandaV4::SetExpoTime(std::uint32_t us, std::uint32_t)
{
    const SandaV4Exposure e = SandaV4ExposureLines(us, m_lineLength);
    if (e.lineLength != m_lineLength) {
        // The doubled line length stays until the next speed change.
        m_lineLength = e.lineLength;
        // The new line length goes out before the line count, which was computed for it.
        const HRESULT hr = CmosWriteReg(0x300C, std::uint16_t(e.lineLength));
        if (hr < 0)
            return hr;
    }
    return CmosWriteReg(0x3012, std::uint16_t(e.lines));
}

HRESULT CSandaV4::SetExpoGain(std::uint16_t percent) { return CmosWriteReg(0x305E, SandaV4GainCode(percent)); }

HRESULT CSandaV4::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    // Starting from the base rather than the current value drops any doubling left by a long
    // exposure.
    m_lineLength = SandaV4LineLength(level, m_baseLineLength);
    return CmosWriteReg(0x300C, std::uint16_t(m_lineLength));
}

void CSandaV4::SetSkip(bool)
{
    // The window at index 0 is the same with and without skipping, so its geometry needs no
    // update.
    if (currentResolution() != 0)
        UpdateFrameGeometry();
    m_roiPending = 1;
}

bool CSandaV4::identityMatches()
{
    std::uint16_t id = 0;
    return ReadSensorReg(0x0000, &id) >= 0 && id == 0x0457;
}

HRESULT CSandaV4::setUpSensor()
{
    HRESULT hr = CmosWriteReg(0x0103, 1);
    if (hr < 0)
        return hr;
    Win::Sleep(100);
    if ((hr = CmosWriteRegTable(SandaV4Tables::clock, TableEntries(SandaV4Tables::clock))) < 0)
        return hr;
    return CmosWriteRegTable(SandaV4Tables::sensor.data(), std::uint32_t(SandaV4Tables::sensor.size()));
}

void CSandaV4::setWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    const SandaV4Window v = SandaV4WindowOf(currentResolution(), w, h, x, y, skip == 0);
    // The new base reaches register 0x300C only through SetFrameRate, so it has to be stored
    // before respeed() below.
    m_baseLineLength = v.baseLineLength;
    // The eight window rows stand between a set and a clear of 0x0104.
    const std::uint16_t sensor[] = {0x0104, 0x0100, 0x0344, v.firstColumn, 0x0348, v.lastColumn,
                                    0x0346, v.firstRow, 0x034A, v.lastRow,   0x034C, v.outWidth,
                                    0x034E, v.outHeight, 0x3040, v.readMode, 0x300A, v.frameLength,
                                    0x0104, 0};
    CmosWriteRegTable(sensor, TableEntries(sensor));
    std::uint16_t bridge[2 * kBridgeWindowRows];
    BridgeWindowTable(w, h, v.crop, bridge);
    bWrite2630(bridge, TableEntries(bridge));
    respeed();
}

// With a resolution width of 2592, a region ending at column 2000 gets x = 592, and one reaching
// the right edge gets 0.
void CSandaV4::regionOffsets(const RoiRect &roi, std::int32_t resolutionWidth, std::uint16_t *x,
                             std::uint16_t *y) const
{
    *x = std::uint16_t(resolutionWidth - roi.right);
    *y = std::uint16_t(roi.top);
}

// This is the last 0x301A value of kSensorTail, 0x0218, with bit 2 added.
HRESULT CSandaV4::streamOn() { return CmosWriteReg(0x301A, 0x021C); }

} // namespace orvikcam
