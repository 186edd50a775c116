/*
 * Drives a CCD camera with two register protocols and two picture sizes by playing the register
 * table that fits the combination. An exposure is split into whole frames plus lines of one more
 * frame, and gain becomes a code; both are written to registers directly or through placeholder
 * rows while the full table plays. m_fiveByteForm picks the protocol, while resolution and
 * frameRateLevel pick the frame length and line time, so all three must be current before an
 * exposure is computed. Frame reads choose their byte count by width and crop a preview inside the
 * caller's buffer.
 */
#include "fetlar.h"

#include "ccdtables.h"
#include "plproc.h"
#include "winapi.h"

#include <cstring>

namespace orvikcam {

namespace {

constexpr double kPixelClockMHz = 28.6364;
// Microseconds per frame line at level 0: 6392 or 6452 clocks at 28.6364 MHz.
constexpr double kLineUsOld = 223.21241496836197;
constexpr double kLineUsNew = 225.30765040298363;

// Level 1 halves the clocks of a line, 6392 to 3196 or 6452 to 3226, which matches the halved
// period in FetlarExposureSplit.
std::uint32_t lineClocks(bool newProtocol, std::uint16_t level)
{
    const std::uint32_t h = newProtocol ? 6452 : 6392;
    return level == 1 ? h / 2 : h;
}

constexpr int kPreviewWidth = 816, kPreviewHeight = 680, kReadWidth = 2448, kFirstLine = 90;

} // namespace

// Old protocol, 2060 lines, level 0, t = 1000000: a frame lasts about 459817.57 us, so 2 whole
// frames fit and 80365 us remain, which make 360 lines of 223.21 us.
CcdExposureSplit FetlarExposureSplit(std::uint32_t t, std::uint32_t frameLines, bool newProtocol, std::uint16_t level)
{
    double period = frameLines * (newProtocol ? kLineUsNew : kLineUsOld);
    if (level == 1)
        period /= 2;
    const std::uint32_t frames = std::uint32_t(t / period);
    const std::uint32_t rest = t - std::uint32_t(frames * period);
    std::uint32_t lines = std::uint16_t(std::uint32_t(rest * kPixelClockMHz / lineClocks(newProtocol, level)));
    // The truncated period can leave a remainder of a whole period.
    if (lines > frameLines - 1)
        lines = frameLines - 1;
    return {frames, lines};
}

// Packs the rows towards the start of the buffer. Row 0 comes from offset 90 * 2448 + 816 =
// 221136, and each source row lies beyond the place it is copied to, so going upwards never
// overwrites a row still to be read.
void FetlarCropPreview(std::uint8_t *frame)
{
    for (int i = 0; i < kPreviewHeight; ++i)
        std::memmove(frame + std::size_t(i) * kPreviewWidth,
                     frame + std::size_t(kFirstLine + i) * kReadWidth + kPreviewWidth, kPreviewWidth);
}

CFetlar::CFetlar(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCcdModel(kBlockSize, record, store, devicePath)
    , PlUsb<CFetlar>(record, store, 0, 2, kFrameBufferBytes)
{
    AttachModel();
}

HRESULT CFetlar::OpenDevice(bool) { return OpenCcd(true, true, true, nullptr); }

std::uint16_t CFetlar::GainCode(std::uint16_t percent) { return CcdGainCode(percent, 1050, 308); }

HRESULT CFetlar::SetExpoGain(std::uint16_t percent)
{
    const std::uint16_t code = GainCode(percent);
    return m_fiveByteForm ? WriteCcdRegNew(5, code) : WriteCcdRegOld(1, code);
}

HRESULT CFetlar::SetExpoTime(std::uint32_t t, std::uint32_t)
{
    const bool fresh = m_fiveByteForm != 0;
    const std::uint32_t frameLines = resolution == 0 ? 2060 : fresh ? 1066 : 938;
    const CcdExposureSplit s = FetlarExposureSplit(t, frameLines, fresh, frameRateLevel);
    // The register counts backwards: 360 lines of 2060 are sent as 1699, shifted up by 12 bits.
    // The split keeps lines below frameLines, so the subtraction cannot go below zero.
    const std::uint32_t value = (frameLines - s.lines - 1) << 12;
    if (fresh) {
        WriteCcdRegNew(0x63, s.frames + 0x1000);
        return WriteCcdRegNew(0x64, value);
    }
    WriteCcdRegOld(0x62, s.frames);
    return WriteCcdRegOld(0x63, value);
}

// Replaces the table's value in the rows that depend on speed and leaves other rows as they are.
// Register 0x37 changes only in the five-byte form.
HRESULT CFetlar::speedRow(std::uint32_t reg, std::uint32_t &value) const
{
    if (reg == 0x30)
        value = frameRateLevel == 1 ? 0 : 1;
    else if (reg == 0x37 && m_fiveByteForm)
        value = frameRateLevel == 1 ? 36 : 32;
    return S_OK;
}

// Rows numbered 0xFF.. are placeholders: they are written here to the real gain and exposure
// registers and flagged done. lineValue is the backward count before the 12-bit shift, so callers
// must not shift it themselves.
HRESULT CFetlar::LoadFullTable(bool useTableValues, std::uint32_t frames, std::uint32_t lineValue,
                               std::uint16_t gainCode)
{
    const bool fresh = m_fiveByteForm != 0;
    const auto rows = [&](std::uint32_t reg, std::uint32_t &value, bool &done) -> HRESULT {
        const std::uint32_t gainPlace = fresh ? 0xFF05 : 0xFF01, expoPlace = fresh ? 0xFF63 : 0xFF62;
        if (reg == gainPlace) {
            done = true;
            const std::uint16_t r = fresh ? 5 : 1;
            const std::uint32_t v = useTableValues ? value : gainCode;
            return fresh ? WriteCcdRegNew(r, v) : WriteCcdRegOld(r, v);
        }
        if (reg == expoPlace) {
            done = true;
            if (fresh) {
                // With table values only the first exposure register is written here; the line
                // count goes out only with a computed exposure.
                if (useTableValues)
                    return WriteCcdRegNew(0x63, value);
                const HRESULT hr = WriteCcdRegNew(0x63, frames + 0x1000);
                return hr < 0 ? hr : WriteCcdRegNew(0x64, lineValue << 12);
            }
            if (useTableValues)
                return WriteCcdRegOld(0x62, value);
            const HRESULT hr = WriteCcdRegOld(0x62, frames);
            return hr < 0 ? hr : WriteCcdRegOld(0x63, lineValue << 12);
        }
        return speedRow(reg, value);
    };
    return PlayCcdTable(*this, fresh ? FetlarFullNewTable() : FetlarFullOldTable(), fresh, rows);
}

HRESULT CFetlar::LoadBinnedTable()
{
    const bool fresh = m_fiveByteForm != 0;
    return PlayCcdTable(*this, fresh ? FetlarBinnedNewTable() : FetlarBinnedOldTable(), fresh,
                        [this](std::uint32_t reg, std::uint32_t &value, bool &) { return speedRow(reg, value); });
}

HRESULT CFetlar::StartCamera(std::uint8_t r)
{
    HRESULT hr = BeginStart(r);
    if (hr < 0)
        return hr;
    if ((hr = r != 0 ? LoadBinnedTable() : LoadFullTable(true, 0, 0, 0)) < 0)
        return hr;
    return StartStream();
}

void CFetlar::StopCamera() { WriteCcdReg(0, 3); }

// SetExpoTime takes its frame length from resolution, so that is stored before any exposure is
// sent again.
void CFetlar::SwitchResolution(std::uint8_t r)
{
    resolution = r;
    if (r != 0) {
        LoadBinnedTable();
        // The gain is sent again only if the exposure went through and a processor exists to hold
        // the current gain.
        if (ExpoProcTime(true) >= 0 && hasProcessor())
            ExpoProcGain(proc8 ? proc8->currentGain : proc16->currentGain, true);
    } else {
        // These fallbacks serve when neither processor exists.
        std::uint32_t t = exposureMin;
        std::uint16_t gain = model ? model->gainDefault : 100;
        if (proc8) {
            t = proc8->settings.exposureTime;
            gain = proc8->currentGain;
        } else if (proc16) {
            t = proc16->settings.exposureTime;
            gain = proc16->currentGain;
        }
        // The full table takes the exposure in its placeholders, so it is split here for 2060
        // lines; 2059 - s.lines is the same backward count SetExpoTime uses.
        const CcdExposureSplit s = FetlarExposureSplit(t, 2060, m_fiveByteForm != 0, frameRateLevel);
        LoadFullTable(false, s.frames, 2059 - s.lines, GainCode(gain));
        Win::Sleep(10);
    }
    StartStream();
}

// The crop runs only on a complete read (result 1), and received then shrinks from 2142000 to
// 554880 bytes. On another result received is left untouched.
int CFetlar::ReadModelFrame(FrameRecord *record, int width, int, const RoiRect *)
{
    const std::uint32_t bytes = width == kReadWidth ? kFullBytes : kPreviewReadBytes;
    auto *frame = static_cast<std::uint8_t *>(record->buffer);
    const std::int32_t r = ReadCcdFrame(frame, bytes, exposureMax, grabAbort);
    if (r == 1) {
        record->received = bytes;
        if (width == kPreviewWidth) {
            FetlarCropPreview(frame);
            record->received = kPreviewWidth * kPreviewHeight;
        }
    }
    return r;
}

} // namespace orvikcam
