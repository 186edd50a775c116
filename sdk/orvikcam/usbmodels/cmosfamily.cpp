/*
 * Runs a family of CMOS cameras through one class whose differences come from a per-model value
 * set and two small forms for opening and reading. Free functions work out the numbers: tone
 * tables, exposure lines, regions and window registers. The class turns them into register writes
 * for gain, readout and speed changes. The device is opened once and the result kept, and frames
 * are then read straight into the caller's record. Still exposures take their time from the 8-bit
 * processor's settings, which are shared under its mutex.
 */
#include "cmosfamily.h"

#include "colourstage.h"
#include "plproc.h"
#include "sonycmos.h"
#include "winclock.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace orvikcam {

namespace {

// A table's given first entries, then a straight run from the last of them
// to 255: non-decreasing, never above the identity and never further below
// it than the given entries are.
template <std::size_t N>
constexpr std::array<std::uint8_t, 256> linearTable(const std::uint8_t (&head)[N])
{
    std::array<std::uint8_t, 256> t{};
    for (std::size_t i = 0; i < N; ++i)
        t[i] = head[i];
    const std::size_t last = N - 1;
    // Multiplying before dividing makes the run end exactly at 255. For kEiggHead, entry 100 is 11
    // + 85 * 244 / 240 = 97, and entry 255 is 11 + 244 = 255.
    for (std::size_t i = N; i < 256; ++i)
        t[i] = std::uint8_t(head[last] + (i - last) * (255 - head[last]) / (255 - last));
    return t;
}

constexpr std::uint8_t kEiggHead[] = {0, 0, 0, 0, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
constexpr std::uint8_t kCannaHead[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
constexpr std::uint8_t kRaasayHead[] = {0, 0, 1, 1, 2, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14};
constexpr std::uint8_t kSandaHead[] = {0, 0, 1, 1, 2, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

constexpr auto kEiggLinear = linearTable(kEiggHead);
constexpr auto kCannaLinear = linearTable(kCannaHead);
constexpr auto kRaasayLinear = linearTable(kRaasayHead); // CRaasay and CLismore
constexpr auto kSandaLinear = linearTable(kSandaHead);

// Channel gain factors in percent (Gr, R, B, Gb).
constexpr std::uint16_t kGain16[4] = {100, 115, 158, 100}; // CEigg and CCanna
constexpr std::uint16_t kGainEven[4] = {100, 100, 100, 100};
constexpr std::uint16_t kGainSanda[4] = {100, 141, 142, 100};

bool sixteenBit(CmosModel m) { return m == CmosModel::Eigg || m == CmosModel::Canna; }
bool binOrSkip(CmosModel m) { return m == CmosModel::Eigg || m == CmosModel::Canna || m == CmosModel::Sanda; }

template <typename Sample>
void setMatrix(PlProc<Sample> *p, const double m[9])
{
    if (!p)
        return;
    // The size comes from the member because `m` is only a pointer here. The tables are rebuilt
    // after the copy so that they follow the new matrix.
    std::memcpy(p->colorMatrix, m, sizeof p->colorMatrix);
    SetColorMatrixTables(p);
}

template <typename Sample>
void setUnity(PlProc<Sample> *p)
{
    if (!p)
        return;
    std::fill(std::begin(p->baseWbGain), std::end(p->baseWbGain), 256);
    RebuildWbTables(p);
}

} // namespace

const std::array<std::uint8_t, 256> *CmosLinearTable(CmosModel model)
{
    // Models that share a sensor curve share a table; a null result makes the constructor leave
    // the linear table alone.
    switch (model) {
    case CmosModel::Eigg: return &kEiggLinear;
    case CmosModel::Canna: return &kCannaLinear;
    case CmosModel::Raasay:
    case CmosModel::Lismore: return &kRaasayLinear;
    case CmosModel::Sanda: return &kSandaLinear;
    default: return nullptr;
    }
}

std::uint32_t Cmos8ExposureLines(std::uint32_t us, std::uint64_t clockMHz, std::uint64_t rowTime)
{
    if (!rowTime)
        return 0;
    // Adding half a row time rounds to the nearest line: 1000 us at 48 MHz with a row time of 1300
    // gives 48650 / 1300 = 37, where truncation would give 36. The product is formed in 64 bits,
    // and a quotient beyond 32 bits yields 0 rather than a maximum.
    const std::uint64_t q = (std::uint64_t(us) * clockMHz + rowTime / 2) / rowTime;
    return q > 0xFFFFFFFFu ? 0 : std::uint32_t(q);
}

std::uint16_t Cmos8ExposureRegister(std::uint32_t lines)
{
    // Saturates instead of wrapping: 70000 lines become 65535, not 4464.
    return std::uint16_t(std::min<std::uint32_t>(lines, 0xFFFF));
}

RoiRect CmosRegion(const RoiRect &r, std::int32_t width, std::int32_t height)
{
    const RoiRect whole {0, 0, width, height};
    // An all-zero rectangle means the whole frame.
    if (!r.left && !r.top && !r.right && !r.bottom)
        return whole;
    RoiRect c {std::clamp(r.left, 0, width), std::clamp(r.top, 0, height), std::clamp(r.right, 0, width),
               std::clamp(r.bottom, 0, height)};
    // A region wholly outside collapses when clamped: at width 1280, left 1300 and right 1400 both
    // become 1280, and the whole frame is used instead.
    if (c.right <= c.left || c.bottom <= c.top)
        return whole;
    return c;
}

RoiRect CmosAlignRoi(const RoiRect &in, std::int32_t step)
{
    // Edges only move outwards, so the requested area stays covered. With step 8, left 13, top 7,
    // right 101, bottom 99 becomes 8, 6, 104, 100. The result is not clamped again; it stays
    // inside the frame if the width is a multiple of the step and the height is even.
    RoiRect out = in;
    if (out.top & 1)
        out.top -= 1;
    if (out.bottom & 1)
        out.bottom += 1;
    if (step > 1) {
        out.left -= out.left % step;
        if (out.right % step)
            out.right += step - out.right % step;
    }
    return out;
}

std::array<std::uint16_t, 14> Cmos8WindowTable(const Cmos8Readout &m, const RoiRect &c, std::uint16_t mode,
                                              std::uint16_t lastReg, std::uint16_t lastValue)
{
    // The region is in output pixels and `k` scales it to sensor ones. The size registers hold one
    // less than the size: with k = 2, rows 100 to 200 start at 200 + firstRow and register 0x03
    // gets 199. An empty region would wrap to 0xFFFF.
    const std::uint16_t k = m.k;
    return {0x01, std::uint16_t(k * c.top + m.firstRow), 0x02, std::uint16_t(k * c.left + m.firstCol),
            0x03, std::uint16_t(k * (c.bottom - c.top) - 1), 0x04, std::uint16_t(k * (c.right - c.left) - 1),
            0x22, mode, 0x23, mode, lastReg, lastValue};
}

void CmosPushColourMatrix(PlBase &p, const double m[9])
{
    std::memcpy(p.colorMatrix, m, sizeof p.colorMatrix);
    // The matrix is stored in any case, but one whose first element is not above the float epsilon
    // never reaches the processors, which keep what they had.
    if (p.colorMatrix[0] <= 1.1920928955078125e-7)
        return;
    // With the colour matrix switched off the processors get the identity, while the stored matrix
    // stays for later. Normalising works on this local copy, so p.colorMatrix keeps the raw
    // values.
    double use[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (p.useColorMatrix) {
        std::memcpy(use, m, sizeof use);
        normaliseMatrixRows(use);
    }
    setMatrix(p.proc8, use);
    setMatrix(p.proc16, use);
}

void CmosUnityWbGains(PlBase &p)
{
    p.useInitWbGain = false;
    setUnity(p.proc8);
    setUnity(p.proc16);
}

// The bases are initialised before m_values, so they have to call CmosValues themselves.
CCmosModel::CCmosModel(CmosModel which, OpenForm open, ReadForm read, const ModelRecord *record, Implcfg *settings,
                       const char16_t *devicePath)
    : CCmos(nullptr, CmosValues(which).bulkSize, CmosValues(which).endpoint, record, settings, devicePath,
            CmosValues(which).blockCount, CmosValues(which).framing2630)
    , PlUsb<CCmosModel>(record, settings, CmosValues(which).bayer, CmosValues(which).readoutEntries,
                        CmosValues(which).eSize)
    , m_values(CmosValues(which))
    , m_which(which)
    , m_open(open)
    , m_read(read)
{
    AttachModel();
    triggerModeTime = std::min(triggerModeTime, kCmosTriggerExpoUs);
    if (const auto *t = CmosLinearTable(which))
        putLinear(t->data(), nullptr);
}

bool CCmosModel::superSpeed() const { return m_model && (m_model->flags & MF_SUPERSPEED); }

bool CCmosModel::processorTime(std::uint32_t *microseconds) const
{
    if (!proc8)
        return false;
    // The lock covers both the zero test and the read, so they see the same exposure time. Zero
    // falls back to the default exposure.
    std::lock_guard<std::mutex> lock(proc8->settingsMutex);
    *microseconds = proc8->settings.exposureTime ? proc8->settings.exposureTime : exposureDefault;
    return true;
}

HRESULT CCmosModel::SetExpoTime(std::uint32_t us, std::uint32_t) { return WriteExposure(us, frameRateLevel); }

HRESULT CCmosModel::SetExpoGain(std::uint16_t g)
{
    const std::uint16_t *f = sixteenBit(m_which) ? kGain16 : m_which == CmosModel::Sanda ? kGainSanda : kGainEven;
    std::uint16_t c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = GainCode(std::uint32_t(g) * f[i] / 100);
    if (sixteenBit(m_which)) {
        // Register 0x0104 is the SMIA grouped parameter hold: set before the gains and cleared
        // after them, it makes the four take effect together. The count passed is in table
        // entries, two for each register.
        const std::uint16_t t[] = {0x0104, 0x0100, 0x3056, c[0], 0x3058, c[1], 0x305A, c[2], 0x305C, c[3], 0x0104, 0};
        return CmosWriteRegTable(t, 12);
    }
    const std::uint16_t t[] = {0x2B, c[0], 0x2C, c[1], 0x2D, c[2], 0x2E, c[3]};
    return CmosWriteRegTable(t, 8);
}

// The argument is not used; WriteReadout16 reads the `skip` member, which must already hold the
// new choice. Geometry is updated before the sensor is written, and the exposure is redone last.
void CCmosModel::SetSkip(bool)
{
    if (!binOrSkip(m_which))
        return;
    const std::uint8_t r = currentResolution();
    if (r)
        UpdateFrameGeometry();
    WriteSkip(r);
    ExpoProcTime(true);
}

HRESULT CCmosModel::Start8(std::uint8_t r, const std::uint16_t *table, std::uint32_t count)
{
    // A failed BeginStart keeps the table from being sent.
    const HRESULT hr = BeginStart(r);
    return hr < 0 ? hr : CmosWriteRegTable(table, count);
}

HRESULT CCmosModel::WriteReadout16(std::initializer_list<std::uint16_t> head, const Cmos16Readout &m,
                                   std::initializer_list<std::uint16_t> tail)
{
    const std::uint8_t r = currentResolution();
    // Binning applies only at resolutions 1 and 2 with skipping off. In 0x3040 the factor 0x0041
    // puts the step at bit 0 and at bit 6: step 3 with binning gives 0xC3 + 0x400 + 0x200 = 0x6C3.
    // A step of 8 or more would run into the 0x200 bit.
    const std::uint16_t binning = (r == 1 || r == 2) && !skip ? 1 : 0;
    // Head and tail must be whole {register, value} pairs, since everything is sent as one table
    // in this order.
    std::vector<std::uint16_t> t(head);
    t.insert(t.end(), {0x0344, m.firstCol, 0x0348, m.lastCol, 0x0346, m.firstRow, 0x034A, m.lastRow, 0x0400, 0,
                       0x0404, 0x0010, 0x034C, m.width, 0x034E, m.height,
                       0x3040, std::uint16_t(0x0041 * m.step + 0x0400 * binning + 0x0200), 0x300A, m.frameLength});
    t.insert(t.end(), tail);
    return CmosWriteRegTable(t.data(), std::uint32_t(t.size()));
}

void CCmosModel::EnterResolution(std::uint8_t r)
{
    resolution = r;
    Win::Sleep(10);
}

void CCmosModel::SwitchSpeed(bool still, std::uint32_t pauseMs)
{
    // Going back to live restores the kept speed level. A still runs at level 0, and StillExposure
    // passes that same level, so the speed is changed before the exposure is written.
    if (!still) {
        PlBase::SetFrameRate(frameRateLevel, true, 0);
        return;
    }
    static_cast<ICam &>(*this).SetFrameRate(0, 0);
    if (pauseMs)
        Win::Sleep(pauseMs);
    StillExposure();
}

void CCmosModel::StillExposure()
{
    std::uint32_t t = 0;
    // Without an 8-bit processor there is no time to take, and the sensor keeps its exposure.
    if (processorTime(&t))
        WriteExposure(t, 0);
}

HRESULT CCmosModel::OpenCmos()
{
    // E_UNEXPECTED marks an open not yet tried. Any other result, a failure included, is returned
    // again without touching the device.
    if (m_hrOpen != E_UNEXPECTED)
        return m_hrOpen;
    HRESULT hr = bOpenUSB(m_open.legacyStart, m_open.selectInterface);
    // AfterOpen runs only on this path, after the port has had 50 ms to settle, and its positive
    // success codes are folded into S_OK.
    if (hr >= 0 && m_open.resetPort) {
        ResetPort();
        Win::Sleep(50);
        hr = AfterOpen();
        if (hr >= 0)
            hr = S_OK;
    }
    m_hrOpen = hr;
    return hr;
}

HRESULT CCmosModel::SensorRead(std::uint16_t reg, std::uint16_t *value, std::uint8_t *firstByte)
{
    std::uint8_t a[3] = {};
    std::uint32_t got = 0;
    const HRESULT hr = simpleRequest(true, ReadRequestCode(), 0, reg, a, 3, &got);
    if (hr < 0)
        return hr;
    // Three bytes are asked for but two are enough. The value is big-endian: 0x12, 0x34 reads as
    // 0x1234. Either output may be null, and neither is written on failure.
    if (got < 2)
        return E_FAIL;
    if (value)
        *value = std::uint16_t(a[0] << 8 | a[1]);
    if (firstByte)
        *firstByte = a[0];
    return S_OK;
}

int CCmosModel::ReadCmosFrame(FrameRecord *record, int width, int height, const RoiRect *region,
                              std::uint32_t maxExposureUs)
{
    if (!record || !record->buffer || width <= 0 || height <= 0)
        return -1;
    std::int64_t pixels = std::int64_t(width) * height;
    // The region shortens the read only for models that send just the region; for the others it is
    // ignored and the full frame is read.
    if (region && m_read.regionInRead) {
        const std::int64_t w = std::int64_t(region->right) - region->left, h = std::int64_t(region->bottom) - region->top;
        if (w <= 0 || h <= 0)
            return -1;
        pixels = w * h;
    }
    // One byte is counted per pixel, plus the model's extra bytes. The caller's buffer must hold
    // all of it, as its capacity is not known here.
    const std::int64_t length = pixels + FrameExtra();
    if (length > 0xFFFFFFFFll)
        return -1;
    const std::uint32_t timeout = FrameReadTimeoutMs(m_triggerMode != 0, maxExposureUs);
    // The second read goes into the same buffer and replaces the first. A first read that fails
    // ends the loop, and its result is returned.
    const int reads = m_read.repeatOnStill && (record->info.flags & 0x8000) ? 2 : 1;
    int r = 0;
    for (int i = 0; i < reads; ++i) {
        ++m_frameReads;
        r = UsbGrabFrame(static_cast<std::uint8_t *>(record->buffer), grabAbort, FrameBlock(width),
                         std::uint32_t(length), timeout, 0, nullptr);
        if (r <= 0)
            break;
    }
    // Only a result of exactly 1 records the length; otherwise `received` keeps its old value.
    if (r == 1)
        record->received = std::uint32_t(length);
    return r;
}

} // namespace orvikcam
