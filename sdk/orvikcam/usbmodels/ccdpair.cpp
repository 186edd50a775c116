/*
 * Runs three CCD models, each in a v2 and an older form, from exposure and gain registers to the
 * assembled frame. CcdPairExposure and the two still functions only compute; WriteExposure and
 * WriteGain send the results in the command form that longForm picks. Starting or switching
 * resolution loads the tables first and starts the stream last. For a frame, ReadModelFrame builds
 * m_layout and hands it to the grab, and OnGrabPacket passes each block to CcdTakeBlock, which
 * places its rows and advances the layout. Blocks must therefore arrive in order.
 */
#include "ccdpair.h"

#include "autoexposure.h"
#include "plproc.h"
#include "sonycmos.h"
#include "usb_transport.h"
#include "winclock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace orvikcam {

namespace {

constexpr double kSlowMHz = 14.3182;
constexpr double kFastMHz = 28.6364;
constexpr std::uint32_t kStillMaxUs = 60000000;

double pixelClock(std::uint16_t level) { return level != 0 ? kFastMHz : kSlowMHz; }

// A timing value computed in floating point; out of 32 bits counts as 0.
std::uint32_t u32(double v) { return v >= 0 && v < 4294967296.0 ? std::uint32_t(v) : 0; }

// Whole frame periods of t and the clocks of the rest.
struct Split {
    std::uint32_t frames, clocks;
};
Split split(std::uint32_t t, double period, double mhz)
{
    const std::uint32_t n = u32(std::floor(t / period));
    const double rest = t - std::floor(n * period);
    return {n, u32(std::floor(rest * mhz))};
}

// (w - lines) << 12 with the difference clamped to [0, w].
std::uint32_t lineValue(std::uint32_t w, std::uint32_t lines) { return (w - std::min(lines, w)) << 12; }

// The first row holds the same numbers as ExposureRange gives for the older Beryl form; change
// both together.
const std::uint32_t kBerylExposure[2][3] = {{178, 77376, 77376}, {184, 23000, 23000}};

struct Constants {
    std::uint32_t frameBuffer, block;
    std::uint8_t bayer, defectLists;
    std::uint32_t gainScale, gainFallback;
};
// The last two numbers go to CcdGainCode. Either scale accepts 100 to 500 percent, and outside
// that the fallback code is written.
Constants constantsOf(CcdPair p)
{
    switch (p) {
    case CcdPair::Agate: return {1394512, 0x55000, 1, 1, 773, 335};
    case CcdPair::Beryl: return {3316224, 0x80000, 0, 2, 495, 225};
    default: return {10000384, 0x50000, 4, 2, 495, 273};
    }
}

} // namespace

CcdExposureWrite CcdPairExposure(CcdPair model, bool v2, std::uint32_t t, std::uint16_t level, std::uint8_t r,
                                 bool longForm)
{
    const double f = pixelClock(level);
    const bool r0 = r == 0;
    if (v2) {
        std::uint32_t lines, vmin;
        if (model == CcdPair::Agate) {
            t = std::clamp<std::uint32_t>(t, 127, 60000000);
            lines = u32(std::floor(t / (1834 / f)));
            vmin = 1054;
        } else {
            const double h = model == CcdPair::Beryl ? (r0 ? 2288 : 2300) : 2926;
            lines = u32(std::floor(t * f / h));
            vmin = model == CcdPair::Beryl ? (r0 ? 818 : 252) : (r0 ? 1040 : 1023);
        }
        // The frame grows with the exposure and stays at least one line longer. Agate at level 0:
        // 10000 us is 78 lines in 1054, giving 976 << 12; 200000 us is 1561 lines in 1562, giving
        // 1 << 12.
        const std::uint32_t vmax = lines >= vmin ? lines + 1 : vmin;
        return {0, 0, 100, (vmax - std::min(lines, vmax)) << 12, vmax};
    }
    switch (model) {
    case CcdPair::Agate: {
        const double period = longForm ? 132208.23846572897 : 132985.9898590605;
        const std::uint32_t d = longForm ? 1796 : 1810;
        const Split s = split(t, level == 1 ? period / 2 : period, f);
        // Raising the clocks to 801 first avoids an unsigned wrap and gives 0 lines for a short
        // rest. In the long form at level 0, 200000 us is one frame plus 970659 clocks, so 540
        // lines and a frame value of 4097.
        const std::uint32_t lines = (std::max<std::uint32_t>(s.clocks, 801) - 800) / d;
        if (longForm)
            return {99, s.frames + 4096, 100, lineValue(1053, lines), 0};
        return {98, s.frames, 99, lineValue(1051, lines), 0};
    }
    case CcdPair::Beryl: {
        const std::uint32_t w = r0 ? 817 : 251;
        if (!longForm) {
            // The fast clock is used at both speeds, and the doubled divisor at level 0 makes up
            // for it. No frame count exists in this form, so the frame register is 0 and the
            // exposure must fit the line count: 77376 us at resolution 0 and level 1 is 870 of 871
            // lines.
            const std::uint32_t d = r0 ? (level != 0 ? 2544 : 5088) : (level != 0 ? 5248 : 10496);
            return {0, 0, 99, lineValue(r0 ? 871 : 259, u32(std::floor(t * kFastMHz / d))), 0};
        }
        double period = (r0 ? 2218.0 * 818 : 2300.0 * 252) / kSlowMHz;
        if (level != 0)
            period /= 2;
        const Split s = split(t, period, f);
        const std::uint32_t lines = (std::max<std::uint32_t>(s.clocks, 1251) - 1251) / (r0 ? 2288 : 2300);
        return {99, s.frames + 4096, 100, lineValue(w, lines), 0};
    }
    default: {
        // A period is 1049 or 1023 lines of 2894 slow clocks, and w below is one line less.
        double period = (r0 ? 1049 : 1023) * 202.12037825983714;
        if (level != 0)
            period /= 2;
        const Split s = split(t, period, f);
        const std::uint32_t w = r0 ? 1048 : 1022;
        const std::uint32_t c = std::max<std::uint32_t>(s.clocks, 1531);
        if (longForm)
            return {99, s.frames + 4096, 100, lineValue(w, (c - 1530) / 2894), 0};
        return {98, s.frames, 99, lineValue(w, c / 2894), 0};
    }
    }
}

void BerylShortStill(std::uint64_t e, std::uint32_t g, std::uint32_t *exposure, std::uint32_t *gain)
{
    // Exposure times gain is kept while the gain is brought down to 100 if the time allows. 20000
    // us at 200 becomes 40000 us at 100; 100000 us at 100 exceeds the limit and becomes 77376 us
    // at 129.
    const std::uint64_t q = e * g;
    if (q > 7737600) {
        *exposure = 77376;
        *gain = std::uint32_t(std::min<std::uint64_t>(q / 77376, 0xFFFF));
    } else {
        *exposure = std::uint32_t(q / 100);
        *gain = 100;
    }
}

void CcdV2Still(std::uint64_t e1, std::uint32_t g0, std::uint32_t *exposure, std::uint32_t *gain)
{
    // Same exchange as in BerylShortStill with a limit of 60 s: 40 s at 300 would need 120 s at
    // 100, so it becomes 60 s at 200. The 64-bit product holds values that 32 bits could not.
    const std::uint64_t q = e1 * g0;
    if (q / 100 > kStillMaxUs) {
        *exposure = kStillMaxUs;
        *gain = std::uint32_t(std::min<std::uint64_t>(q / kStillMaxUs, 0xFFFF));
    } else {
        *exposure = std::uint32_t(q / 100);
        *gain = 100;
    }
}

// Only the progress through a frame is cleared; the sizes stay. An interlaced v2 frame begins with
// the odd rows, the older form with the even ones.
void CcdReadout::reset()
{
    row = column = skipped = fieldRows = 0;
    field = v2 ? 1 : 0;
    if (v2 && interlaced)
        row = 1;
}

CcdReadout CcdPairReadout(CcdPair model, bool v2, std::uint8_t r)
{
    CcdReadout l;
    l.v2 = v2;
    if (model == CcdPair::Agate)
        return l; // plain blocks in order
    const bool beryl = model == CcdPair::Beryl;
    l.rowBytes = beryl ? 2048 : 2560;
    if (r == 0) {
        l.interlaced = true;
        l.block = beryl ? 0x80000 : 0x50000;
        l.imageRows = beryl ? 1536 : 1920;
        if (v2) {
            // The added block is the one that ends the frame. Both interlaced sizes divide evenly,
            // so it is empty: Beryl has 1536 * 2048 / 0x80000 = 6 full blocks and a seventh of
            // length 0.
            l.blocks = l.imageRows * l.rowBytes / l.block + 1;
        } else {
            l.blocksPerField = beryl ? 4 : 8;
            l.blocks = 2 * l.blocksPerField;
            l.rowsSent = beryl ? 1618 : 1972;
            // Each field sends more rows than the image keeps. For Beryl that is 1618 * 2048 / 2 =
            // 1656832 bytes, and without the 83968 skipped ones 768 rows remain, half of 1536.
            l.fieldSkip = beryl ? 83968 : 66560;
        }
    } else {
        l.imageRows = beryl ? 240 : 960;
        l.block = v2 ? (beryl ? 0x10000 : 0x14000) : (beryl ? 0x20000 : 0x28000);
        // The older form sends one byte after the image, which can need a block of its own: 960
        // rows of 2560 fill 15 blocks of 0x28000, and the sixteenth carries that byte.
        const std::uint32_t bytes = l.imageRows * l.rowBytes + (v2 ? 0 : 1);
        l.blocks = v2 ? bytes / l.block + 1 : (bytes + l.block - 1) / l.block;
    }
    l.frameBytes = l.imageRows * l.rowBytes;
    l.reset();
    return l;
}

std::uint32_t CcdBlockLength(const CcdReadout &l, std::uint32_t k)
{
    if (l.interlaced && !l.v2) {
        // Each field ends in a short block, and the second field's is one byte longer. For Beryl
        // blocks 0 to 2 and 4 to 6 are full, block 3 has 83968 bytes and block 7 has 83969.
        const std::uint32_t tail = (l.rowsSent * l.rowBytes / 2) % l.block;
        if (k == l.blocksPerField - 1)
            return tail;
        if (k == 2 * l.blocksPerField - 1)
            return tail + 1;
        return l.block;
    }
    if (k + 1 == l.blocks)
        return (l.imageRows * l.rowBytes) % l.block + (l.v2 ? 0 : 1);
    return l.block;
}

bool CcdTakeBlock(CcdReadout &l, std::uint32_t k, const std::uint8_t *data, std::uint32_t len, std::uint8_t *frame,
                  std::size_t capacity)
{
    const auto refuse = [&l] {
        l.reset();
        return false;
    };
    // A block past the frame's count or of another length ends the frame.
    if (k >= l.blocks || len != CcdBlockLength(l, k) || (len && !data))
        return refuse();
    if (!l.interlaced) {
        const std::size_t at = std::size_t(k) * l.block;
        // In the older form the last block's extra byte is copied too, so the capacity must be one
        // more than the image.
        if (at + len > capacity)
            return refuse();
        std::memcpy(frame + at, data, len);
        return true;
    }
    if (l.v2) {
        // Block sizes here are whole multiples of the row, so no row is split between blocks.
        for (std::uint32_t p = 0; p + l.rowBytes <= len; p += l.rowBytes) {
            const std::size_t at = std::size_t(2 * l.fieldRows + l.field) * l.rowBytes;
            if (at + l.rowBytes > capacity || 2 * l.fieldRows + l.field >= l.imageRows)
                return refuse();
            std::memcpy(frame + at, data + p, l.rowBytes);
            // After half the rows the other field begins: for Beryl, sent rows 0 and 1 go to image
            // rows 1 and 3, and sent row 768 goes to row 0. After the second half the field is
            // back at its starting value.
            if (++l.fieldRows == l.imageRows / 2) {
                l.fieldRows = 0;
                l.field ^= 1;
            }
        }
        return true;
    }
    std::uint32_t p = 0;
    while (p < len) {
        // The skip count lives in the layout, so a skip may run over a block's end. It is cleared
        // at each change of field, because both fields start with rows to drop.
        if (l.skipped < l.fieldSkip) {
            const std::uint32_t take = std::min(l.fieldSkip - l.skipped, len - p);
            l.skipped += take;
            p += take;
            continue;
        }
        const std::uint32_t take = std::min(l.rowBytes - l.column, len - p);
        const std::size_t at = std::size_t(l.row) * l.rowBytes + l.column;
        if (l.row >= l.imageRows || at + take > capacity)
            return refuse();
        std::memcpy(frame + at, data + p, take);
        l.column += take;
        p += take;
        if (l.column < l.rowBytes)
            continue;
        l.column = 0;
        l.row += 2;
        if (l.row >= l.imageRows) {
            // The next field fills the other rows; what follows the second is its extra byte.
            l.field ^= 1;
            l.row = l.field;
            l.skipped = 0;
            if (l.field == 0)
                break;
        }
    }
    return true;
}

CCcdPairModel::CCcdPairModel(CcdPair model, bool v2, const ModelRecord *record, Implcfg *store,
                             const char16_t *devicePath)
    : CCcdModel(constantsOf(model).block, record, store, devicePath)
    , PlUsb<CCcdPairModel>(record, store, constantsOf(model).bayer, constantsOf(model).defectLists,
                           constantsOf(model).frameBuffer)
    , m_pair(model)
    , m_v2(v2)
{
    if (model == CcdPair::Beryl && !v2)
        exposureTable = kBerylExposure;
    AttachModel();
    putLinear(CcdPairToneTable(model), nullptr);
    // For v2 the form is fixed here and never asked for; for the others the query in OpenDevice
    // replaces the 0.
    m_fiveByteForm = v2 ? 1 : 0;
}

UsbExposureRange CCcdPairModel::ExposureRange() const
{
    switch (m_pair) {
    case CcdPair::Agate: return {127, 60000000, 110000};
    case CcdPair::Beryl: return m_v2 ? UsbExposureRange {200, 60000000, 50000} : UsbExposureRange {178, 77376, 77376};
    default: return {203, m_v2 ? 60000000u : 103000u, 50000};
    }
}

HRESULT CCcdPairModel::OpenDevice(bool)
{
    if (m_v2)
        return OpenCcd(true, false, false, nullptr);
    // A repeated OpenCcd would leave the answer at 0, and the Beryl variant would then be
    // overwritten with it.
    if (m_hrOpen != E_UNEXPECTED)
        return m_hrOpen;
    std::uint8_t answer = 0;
    const HRESULT hr = OpenCcd(true, true, true, &answer);
    if (hr >= 0 && m_pair == CcdPair::Beryl)
        m_variant = answer;
    return hr;
}

bool CCcdPairModel::longForm()
{
    // Beryl's older form sets the flag again from the stored answer at every call, so asking for
    // the form also changes state. The others keep what OpenCcd or the constructor set.
    if (m_pair == CcdPair::Beryl && !m_v2)
        m_fiveByteForm = m_variant == 1 ? 1 : 0;
    return m_v2 || m_fiveByteForm;
}

HRESULT CCcdPairModel::WriteTimingRegs(const std::uint16_t *pairs, std::uint32_t entries)
{
    return writeTable(pairs, entries, [this](std::uint16_t r, std::uint16_t v) { return WriteReg0D(r, v); });
}

HRESULT CCcdPairModel::WriteExposure(std::uint32_t t, std::uint8_t r)
{
    const CcdExposureWrite e = CcdPairExposure(m_pair, m_v2, t, frameRateLevel, r, longForm());
    if (m_v2) {
        WriteCcdRegNew(e.lineReg, e.lineValue);
        // The frame length is split into two 16-bit halves: 70000 goes out as 4464 in register 0
        // and 1 in register 1.
        const std::uint16_t list[] = {0, std::uint16_t(e.vmax), 1, std::uint16_t(e.vmax >> 16), 9, 1, 0xFFFF, 10, 9, 0};
        return WriteTimingRegs(list, 10);
    }
    if (e.frameReg)
        WriteCcdReg(e.frameReg, e.frameValue);
    return WriteCcdReg(e.lineReg, e.lineValue);
}

HRESULT CCcdPairModel::WriteGain(std::uint32_t percent)
{
    const Constants c = constantsOf(m_pair);
    // Limiting before the cast matters: 65636 would otherwise wrap to 100 and pass as a valid
    // gain.
    const std::uint16_t code =
        CcdGainCode(std::uint16_t(std::min<std::uint32_t>(percent, 0xFFFF)), c.gainScale, std::uint16_t(c.gainFallback));
    return longForm() ? WriteCcdRegNew(5, code) : WriteCcdRegOld(1, code);
}

HRESULT CCcdPairModel::SetExpoTime(std::uint32_t t, std::uint32_t) { return WriteExposure(t, res()); }

HRESULT CCcdPairModel::SetExpoGain(std::uint16_t percent) { return WriteGain(percent); }

std::int32_t CCcdPairModel::GetField()
{
    if (m_pair == CcdPair::Agate)
        return CCcdModel::GetField();
    // Two fields at resolution 0 match the interlaced layouts of CcdPairReadout.
    return res() == 0 ? 2 : 1;
}

std::uint8_t CCcdPairModel::GrabBayerOverride() const
{
    if (m_pair != CcdPair::Cinnabar)
        return 4;
    // StartCamera sets bayerCode by the same 3 and 0; keep the two in step.
    return res() == 1 ? 3 : 0;
}

HRESULT CCcdPairModel::LoadTables(std::uint8_t r)
{
    const bool form = longForm();
    const std::uint16_t level = frameRateLevel;
    const bool agate = m_pair == CcdPair::Agate;
    // Replaces the speed-dependent values while the table is played, so one table serves both
    // speeds. At level 1, registers 48 and 0xFF30 get 0, and Agate's register 55 or 54, by form,
    // gets 42 or 40.
    const auto speedRows = [level, form, agate](std::uint32_t reg, std::uint32_t &value, bool &) {
        if (reg == 48 || reg == 0xFF30)
            value = level != 1 ? 1 : 0;
        else if (agate && form && reg == 55)
            value = level == 1 ? 42 : 34;
        else if (agate && !form && reg == 54)
            value = level == 1 ? 40 : 32;
        return S_OK;
    };
    HRESULT hr = PlayCcdTable(*this, CcdPairTable(m_pair, m_v2, r, form), form, speedRows);
    if (hr < 0 || !m_v2)
        return hr;
    const std::vector<std::uint16_t> list = CcdPairTimingList(m_pair, r);
    return WriteTimingRegs(list.data(), std::uint32_t(list.size()));
}

HRESULT CCcdPairModel::StartCamera(std::uint8_t r)
{
    if (m_pair == CcdPair::Cinnabar && m_hrOpen >= 0)
        bayerCode = r != 0 ? 3 : 0;
    // Agate has a single layout, so any requested resolution becomes 0, and SwitchStill does
    // nothing for it.
    if (m_pair == CcdPair::Agate)
        r = 0;
    HRESULT hr = BeginStart(r);
    if (hr < 0)
        return hr;
    if (m_v2 && (hr = WriteReg0D(8, 0)) < 0)
        return hr;
    if ((hr = LoadTables(r)) < 0)
        return hr;
    return StartStream();
}

void CCcdPairModel::StopCamera()
{
    if (m_v2)
        WriteCcdRegNew(0, 3);
    else
        WriteCcdReg(0, 3);
}

void CCcdPairModel::SwitchStill(std::uint8_t r, bool still)
{
    if (m_pair == CcdPair::Agate)
        return;
    std::uint32_t e0 = exposureMin, g0 = model ? model->gainDefault : 100;
    if (proc8) {
        // The lock covers only the copy of the settings and is released before the device writes.
        // Without proc8 the shortest exposure and the default gain stand, and a gain of 0 also
        // keeps the default.
        std::lock_guard<std::mutex> lock(proc8->settingsMutex);
        e0 = AntiFlickerRoundExpoTime(proc8, proc8->settings.exposureTime);
        g0 = proc8->settings.gain ? proc8->settings.gain : g0;
    }
    if (m_v2) {
        WriteReg0D(8, 0);
        LoadTables(r);
        if (!still) {
            ReapplyExposure();
        } else {
            // Beryl's time is doubled for resolution 0 and halved for the other: 50000 us becomes
            // 100000 or 25000. At gain 200 the first then goes out as 200000 us at gain 100.
            const std::uint64_t e1 = m_pair == CcdPair::Beryl ? (r ? e0 / 2 : 2ull * e0) : e0;
            std::uint32_t e = 0, g = 0;
            CcdV2Still(e1, g0, &e, &g);
            WriteExposure(e, r);
            WriteGain(g);
        }
    } else {
        LoadTables(r);
        // In the older form the resolution decides, not the still flag: 1 takes the normal
        // exposure again, anything else gets the still values.
        if (r == 1) {
            ReapplyExposure();
        } else if (m_pair == CcdPair::Beryl && !longForm()) {
            std::uint32_t e = 0, g = 0;
            BerylShortStill(2ull * e0, g0, &e, &g);
            WriteExposure(e, 0);
            WriteGain(g);
        } else {
            WriteExposure(m_pair == CcdPair::Beryl ? std::uint32_t(std::min<std::uint64_t>(2ull * e0, 0xFFFFFFFFu)) : e0,
                          0);
            WriteGain(g0);
        }
    }
    StartStream();
}

bool CCcdPairModel::OnGrabPacket(GrabFrame &frame, std::uint32_t index, void *user)
{
    // The layout's address marks grabs begun by ReadModelFrame; others, such as ReadCcdFrame with
    // its null pointer, go to the base.
    if (user != &m_layout)
        return CCcdModel::OnGrabPacket(frame, index, user);
    const std::uint32_t k = frame.blocksRead;
    if (!CcdTakeBlock(m_layout, k, m_grabBuffers[index].get(), frame.returned[index], frame.destination,
                      frame.frameLength)) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: bad, nReaded = %u, nReturn = %u", "OnGrabPacket", k + 1,
                        frame.returned[index]);
        return false;
    }
    // The count moves on only after a block has been placed, since it is also the next block's
    // number.
    frame.blocksRead.fetch_add(1);
    return true;
}

int CCcdPairModel::ReadModelFrame(FrameRecord *record, int, int, const RoiRect *)
{
    auto *destination = static_cast<std::uint8_t *>(record->buffer);
    // A new layout for each frame follows the current resolution and drops progress left by a
    // broken frame. It is a member because the grab keeps its address as the user pointer.
    m_layout = CcdPairReadout(m_pair, m_v2, res());
    if (!m_layout.blocks) {
        const std::int32_t r = ReadCcdFrame(destination, 1360 * 1024, exposureMax, grabAbort);
        if (r == 1)
            record->received = 1360 * 1024;
        return r;
    }
    const std::int32_t r = UsbGrabFrame(destination, grabAbort, m_layout.block, frameBytes,
                                        FrameReadTimeoutMs(m_triggerMode != 0, exposureMax), m_layout.blocks, &m_layout);
    if (r == 1)
        record->received = m_layout.frameBytes;
    return r;
}

} // namespace orvikcam
