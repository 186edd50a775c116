/*
 * Controls a CCD camera whose line timing changes with both speed level and output depth.
 * SetFrameRate is the centre: it stops the frames, picks the timing, loads it, then applies
 * exposure, gain and the free run again. Starting and changing the bit depth both go through it
 * with force set. m_timing is shared state that must be current before LoadTiming or SetExpoTime
 * runs.
 */
#include "stromav3.h"

#include "plproc.h"
#include "winapi.h"

namespace orvikcam {

namespace {

// [level] {A, L, S} at 8-bit, then at high depth.
constexpr std::uint32_t kTimings[4][2][3] = {
    {{774, 2134, 692}, {2240, 3600, 2158}},
    {{674, 2034, 592}, {2140, 3500, 2058}},
    {{574, 1934, 492}, {2040, 3400, 1958}},
    {{474, 1834, 392}, {1940, 3300, 1858}},
};
// One clock serves all levels; speed comes from the shorter line, 2134 at level 0 against 1834 at
// level 3 in 8-bit.
constexpr double kPixelClockMHz = 28.6364;

} // namespace

// Level 1 at high depth gives A 2140, L 3500 and S 2058. Only these three fields are written, so B
// and VD keep their values, and a level above 3 changes nothing.
bool StromaV3Timing(std::uint32_t level, bool highDepth, CcdTiming &t)
{
    if (level > 3)
        return false;
    const std::uint32_t *row = kTimings[level][highDepth ? 1 : 0];
    t.a = row[0];
    t.l = row[1];
    t.s = row[2];
    return true;
}

CStromaV3::CStromaV3(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCcdModel(kBlockSize, record, store, devicePath)
    , PlUsb<CStromaV3>(record, store, 1, 1, kFrameBufferBytes)
{
    AttachModel();
    putLinear(CcdLinearTable(), nullptr);
    m_fiveByteForm = 1;
}

HRESULT CStromaV3::OpenDevice(bool) { return OpenCcd(true, false, false, nullptr); }

HRESULT CStromaV3::LoadTiming()
{
    HRESULT hr = WriteFpga(8, 0);
    if (hr < 0)
        return hr;
    const std::uint16_t level = frameRateLevel;
    // The level is captured by value; only level 3 puts 0 in register 0x30.
    hr = PlayCcdTable(*this, StromaV2Table(m_timing), true, [level](std::uint32_t reg, std::uint32_t &value, bool &) {
        if (reg == 0x30)
            value = level == 3 ? 0 : 1;
        return S_OK;
    });
    if (hr < 0)
        return hr;
    const std::vector<std::uint16_t> list = StromaV2FpgaList(m_timing, IsHighBitDepth() ? 1 : 0);
    return WriteCcdTable(list.data(), std::uint32_t(list.size()));
}

HRESULT CStromaV3::SetFrameRate(std::uint32_t level, bool force, std::uint32_t)
{
    // Force matters when the depth changed but the level did not, since the timing row differs all
    // the same.
    if (!force && level == frameRateLevel)
        return S_FALSE;
    frameRateLevel = std::uint16_t(level);
    StromaV3Timing(level, IsHighBitDepth(), m_timing);
    HRESULT hr = WriteFpga(13, 0);
    if (hr >= 0)
        Win::Sleep(10);
    Win::Sleep(5);
    // Loading is tried even if the stop failed, and the earlier error is the one reported.
    const HRESULT load = LoadTiming();
    if (hr >= 0)
        hr = load;
    // Exposure, gain and the free run are applied again whatever failed.
    if (ExpoProcTime(true) >= 0 && hasProcessor())
        ExpoProcGain(proc8 ? proc8->currentGain : proc16->currentGain, true);
    // Only mode 0 runs freely. In other modes the frames stay stopped until Trigger is called with
    // a count.
    if (m_triggerMode == 0)
        Trigger(0xFFFF);
    return hr < 0 ? hr : S_OK;
}

HRESULT CStromaV3::SetExpoTime(std::uint32_t t, std::uint32_t)
{
    // Line length and base frame length come from the loaded timing, so the same time gives a
    // different line count after a speed or depth change.
    const CcdFrameExtension e = CcdExtendFrame(t, m_timing.l, kPixelClockMHz, m_timing.vd);
    WriteCcdRegNew(0x64, (e.frameLength - e.lines) << 12);
    const std::uint16_t list[] = {0, std::uint16_t(e.frameLength), 1, std::uint16_t(e.frameLength >> 16),
                                  9, 1, 0xFFFF, 10, 9, 0};
    return WriteCcdTable(list, 10);
}

HRESULT CStromaV3::SetExpoGain(std::uint16_t percent) { return WriteCcdRegNew(5, CcdGainCode(percent, 495, 225)); }

void CStromaV3::SetBitDepth(bool)
{
    // The argument is unused: SetFrameRate asks IsHighBitDepth, so the new depth has to be in
    // effect before this call.
    SetFrameRate(frameRateLevel, true, 0);
    ResetFrameMemory();
    Win::Sleep(30);
}

void CStromaV3::ApplyTriggerMode()
{
    Trigger(m_triggerMode == 0 ? 0xFFFF : 0);
    Win::Sleep(20);
    ResetFrameMemory();
    Win::Sleep(30);
}

HRESULT CStromaV3::Trigger(std::uint16_t n)
{
    // Every request first stops the current run and waits 10 ms. A count of 0 therefore means stop
    // only, which ApplyTriggerMode uses for the triggered modes.
    HRESULT hr = WriteFpga(13, 0);
    if (hr < 0)
        return hr;
    Win::Sleep(10);
    if (n && (hr = WriteFpga(13, n)) < 0)
        return hr;
    return S_OK;
}

HRESULT CStromaV3::StartCamera(std::uint8_t)
{
    HRESULT hr = BeginStart(0);
    if (hr < 0)
        return hr;
    // Forced, because the timing must be loaded even when the level is unchanged.
    if ((hr = SetFrameRate(frameRateLevel, true, 0)) < 0)
        return hr;
    return StartStream();
}

void CStromaV3::StopCamera()
{
    // A failed stop skips only the wait; the sensor write below is still sent.
    if (WriteFpga(13, 0) >= 0)
        Win::Sleep(10);
    WriteCcdRegNew(0, 3);
}

int CStromaV3::ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *)
{
    if (width <= 0 || height <= 0)
        return -1;
    // Computed in 64 bits so that large sizes cannot wrap past the limit check: 65536 x 65536
    // would be 0 in 32 bits. A 1360 x 1024 frame of 16-bit words is 2785280 bytes.
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * (isWideFormat(record->pixelFormat) ? 2 : 1);
    if (bytes > frameBytes)
        return -1;
    const std::int32_t r = ReadCcdFrame(static_cast<std::uint8_t *>(record->buffer), std::uint32_t(bytes), exposureMax, grabAbort);
    if (r == 1)
        record->received = std::uint32_t(bytes);
    return r;
}

} // namespace orvikcam
