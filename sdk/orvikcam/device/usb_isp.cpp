// The camera-side ISP, region of interest, level range, HDR and denoise
// tables of CUsb: register writes through the request layer.

#include "usb_device.h"

#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "processstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvikcam {

namespace {

// Tracing needs two things at once: the trace flag and at least one of the normal log bits. Either
// alone leaves the request dumps off.
bool requestTrace()
{
    const std::uint32_t flags = processState().flags.load(std::memory_order_relaxed);
    return (flags & kFlagTrace) && (flags & kLogNormalMask);
}

// trunc(v * scale) clamped to the target range (a wrap would flip the sign);
// a NaN gives 0.
std::int16_t scaledS16(double v, double scale)
{
    const double p = std::trunc(v * scale);
    // The test must precede the clamp, because every comparison with a NaN is false, so std::clamp
    // would hand it through and the integer conversion would be undefined.
    if (std::isnan(p))
        return 0;
    return std::int16_t(std::int64_t(std::clamp(p, double(INT16_MIN), double(INT16_MAX))));
}

// Unsigned counterpart of scaledS16: negative products end at 0 and large ones at 65535.
std::uint16_t scaledU16(double v, double scale)
{
    const double p = std::trunc(v * scale);
    if (std::isnan(p))
        return 0;
    return std::uint16_t(std::int64_t(std::clamp(p, 0.0, 65535.0)));
}

// The order matches the value array v in writeLevelRange: entry 0 takes the mode, 1 to 8 the
// levels, 9 to 12 the rectangle and 13 to 16 the mapped rectangle. Addresses 0x4A00 and 0x4C00
// repeat four times, so reordering one array means reordering the other.
constexpr std::uint16_t kLevelRangeRegisters[17] = {0x4E00, 0x4A00, 0x4A00, 0x4A00, 0x4A00, 0x4C00,
                                                    0x4C00, 0x4C00, 0x4C00, 0x3C00, 0x3E00, 0x3800,
                                                    0x3A00, 0x4400, 0x4200, 0x4800, 0x4600};

} // namespace

// Converts a matrix coefficient to fixed point with 1.0 as 1023. For example 0.5 gives 511.5 and
// so 511, while 40.0 gives 40920 and saturates at 32767.
std::int16_t IspMatrixValue(double m)
{
    return scaledS16(m, 1023.0);
}

// Sends count register/value pairs in a single request, four bytes per pair. The count is in
// pairs, so the array holds twice as many words. A count of 0 still issues the request, with no
// payload.
HRESULT CUsb::bWriteRegBulk(const std::uint16_t *pairs, std::uint32_t count)
{
    if (count && !pairs)
        return E_POINTER;
    // 0x3FFF pairs make 65532 bytes, the largest whole number of pairs below 64 KiB.
    if (count > 0x3FFF)
        return E_INVALIDARG;
    std::vector<std::uint8_t> data(std::size_t(count) * 4);
    const bool trace = requestTrace();
    for (std::uint32_t i = 0; i < count; ++i) {
        // The low byte goes first whatever the host's byte order: register 0x4000 with value 1
        // becomes 00 40 01 00.
        const std::uint16_t r = pairs[2 * i], v = pairs[2 * i + 1];
        data[4 * i] = std::uint8_t(r);
        data[4 * i + 1] = std::uint8_t(r >> 8);
        data[4 * i + 2] = std::uint8_t(v);
        data[4 * i + 3] = std::uint8_t(v >> 8);
        if (trace)
            log_printf("%s: 0x%04x, 0x%04x", "bWriteRegBulk", unsigned(r), unsigned(v));
    }
    const SetupRecord s {0, 0xDA, 0, 0, {0, 0}};
    return VenReq(s, data.data(), std::uint32_t(data.size()), nullptr, true);
}

// Works like bWriteRegBulk but with three words per pair, a leading word being added here. The
// limit 0x2AAA follows from that: 10922 entries of 6 bytes are again 65532 bytes.
HRESULT CUsb::bWriteHwBulk(const std::uint16_t *pairs, std::uint32_t count)
{
    if (count && !pairs)
        return E_POINTER;
    if (count > 0x2AAA)
        return E_INVALIDARG;
    std::vector<std::uint8_t> data(std::size_t(count) * 6);
    const bool trace = requestTrace();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t r = pairs[2 * i], v = pairs[2 * i + 1];
        // An entry whose register is 0xFFFF carries 0xFFFF in the leading word too, so it starts
        // with four FF bytes; other entries start with BA 02.
        const std::uint16_t w[3] = {std::uint16_t(r == 0xFFFF ? 0xFFFF : 0x02BA), r, v};
        for (int k = 0; k < 3; ++k) {
            data[6 * i + 2 * k] = std::uint8_t(w[k]);
            data[6 * i + 2 * k + 1] = std::uint8_t(w[k] >> 8);
        }
        if (trace)
            log_printf("%s: 0x%04x, 0x%04x, 0x%04x", "bWriteHwBulk", unsigned(w[0]), unsigned(w[1]), unsigned(w[2]));
    }
    const SetupRecord s {0, 0x22, 0, 0, {0, 0}};
    return VenReq(s, data.data(), std::uint32_t(data.size()), nullptr, true);
}

HRESULT CUsb::IspEn(bool on)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %s", "IspEn", on ? "true" : "false");
    return WriteReg(0xF200, on ? 1 : 0);
}

// Writes the enable, gamma, bayer and demosaic registers in that order and returns at the first
// failure, leaving the later registers unwritten. Without a settings object the ISP is switched
// on; gamma is enabled even when the settings turn the ISP off.
HRESULT CUsb::IspInit(std::uint16_t bayer, std::uint16_t demosaic)
{
    const bool on = m_settings ? m_settings->cameraIspOn() : true;
    HRESULT hr = IspEn(on);
    if (hr < 0)
        return hr;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %s", "IspEnGamma", "true");
    if ((hr = WriteReg(0xFA00, 1)) < 0)
        return hr;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %d", "IspSetBayer", int(bayer));
    if ((hr = WriteReg(0xF400, bayer)) < 0)
        return hr;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %d", "IspSetDebayer", int(demosaic));
    return WriteReg(0xF600, demosaic);
}

HRESULT CUsb::IspSetWB(const std::int32_t gains[3])
{
    if (!gains)
        return E_POINTER;
    // The trace line carries the three gains and replaces the plain one, so a call is never logged
    // twice.
    if (requestTrace())
        log_printf("%s: %d, %d, %d", "IspSetWB", gains[0], gains[1], gains[2]);
    else
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "IspSetWB");
    const std::uint16_t t[] = {0xD400, std::uint16_t(gains[0]), 0xD600, std::uint16_t(gains[1]),
                               0xD800, std::uint16_t(gains[2])};
    // WriteRegTable is given the number of words, here 6 for three pairs, whereas bWriteRegBulk
    // takes the number of pairs. Mixing up the two conventions sends the wrong amount of data.
    return WriteRegTable(t, 6);
}

// Writes no register: the offsets are only logged, and a null pointer also returns S_OK.
HRESULT CUsb::IspSetBB(const std::uint16_t offsets[3])
{
    if (offsets)
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu, %hu, %hu", "IspSetBB", offsets[0], offsets[1], offsets[2]);
    return S_OK;
}

HRESULT CUsb::IspSetMatrix(const double matrix[9])
{
    if (!matrix)
        return E_POINTER;
    std::int16_t v[9];
    // All nine values are converted before logging, so the trace can show the input coefficients
    // beside the integers that are sent.
    for (int i = 0; i < 9; ++i)
        v[i] = IspMatrixValue(matrix[i]);
    if (requestTrace()) {
        log_printf("%s: %f, %f, %f, %f, %f, %f, %f, %f, %f", "IspSetMatrix", matrix[0], matrix[1], matrix[2],
                   matrix[3], matrix[4], matrix[5], matrix[6], matrix[7], matrix[8]);
        log_printf("%s: %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd", "IspSetMatrix", v[0], v[1], v[2], v[3], v[4],
                   v[5], v[6], v[7], v[8]);
    } else {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "IspSetMatrix");
    }
    std::uint16_t t[18];
    // Coefficient i goes to 0x6000 + 0x200 * i, so the nine registers run from 0x6000 to 0x7000.
    // Negative values travel as two's complement: -511 is sent as 0xFE01.
    for (int i = 0; i < 9; ++i) {
        t[2 * i] = std::uint16_t(0x6000 + 0x200 * i);
        t[2 * i + 1] = std::uint16_t(v[i]);
    }
    return WriteRegTable(t, 18);
}

// Shared by the white balance and exposure windows, which differ only in their registers. The
// first two arguments are divided by four and the last two go unscaled; with a = 640 the first
// register gets 160. The table order is a, c, b, d, so regs must be listed that way and not in
// argument order.
HRESULT CUsb::writeStatWindow(const std::uint16_t regs[4], std::uint16_t a, std::uint16_t b, std::uint16_t c,
                              std::uint16_t d)
{
    const std::uint16_t t[] = {regs[0], std::uint16_t(a >> 2), regs[1], c, regs[2], std::uint16_t(b >> 2), regs[3], d};
    // Both branches send the same four pairs. Levels up to 50 go through WriteRegTable, counted as
    // 8 words; higher levels use one bulk request, counted as 4 pairs.
    if (m_ispLevel <= 50)
        return WriteRegTable(t, 8);
    return bWriteRegBulk(t, 4);
}

HRESULT CUsb::IspSetAWBRect(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    ORVIKCAM_LOG_IF(kLogErrorMask, "%s = %hu, %hu, %hu, %hu", "IspSetAWBRect", std::uint16_t(a), std::uint16_t(b),
                    std::uint16_t(c), std::uint16_t(d));
    static constexpr std::uint16_t regs[4] = {0x3200, 0x3400, 0x3600, 0x3800};
    return writeStatWindow(regs, std::uint16_t(a), std::uint16_t(b), std::uint16_t(c), std::uint16_t(d));
}

HRESULT CUsb::IspSetAERect(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu, %hu, %hu, %hu", "IspSetAERect", std::uint16_t(a), std::uint16_t(b),
                    std::uint16_t(c), std::uint16_t(d));
    static constexpr std::uint16_t regs[4] = {0x7200, 0x7400, 0x7600, 0x7800};
    return writeStatWindow(regs, std::uint16_t(a), std::uint16_t(b), std::uint16_t(c), std::uint16_t(d));
}

// Only logs the window and reports success; unlike the two functions above it sends nothing to the
// camera.
HRESULT CUsb::IspSetABBRect(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu, %hu, %hu, %hu", "IspSetABBRect", std::uint16_t(a), std::uint16_t(b),
                    std::uint16_t(c), std::uint16_t(d));
    return S_OK;
}

// Loads a curve of 2^bitDepth entries in blocks of 1024 words. The caller must supply that many
// entries, since the length is not passed and cannot be checked. A failure part way returns at
// once and leaves the blocks already sent in place.
HRESULT CUsb::IspSetGamma(const std::uint16_t *table, std::int32_t bitDepth)
{
    if (bitDepth < 1 || bitDepth > 16)
        return E_INVALIDARG;
    if (!table)
        return E_POINTER;
    const std::uint32_t n = 1u << bitDepth;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: bitdepth = %u, n = %u", "IspSetGamma", unsigned(bitDepth), n);
    constexpr std::uint32_t kBlock = 1024;
    std::uint16_t block[kBlock];
    // A 12-bit table has 4096 entries and goes out as four blocks with index 0x2200, 0x2400,
    // 0x2600 and 0x2800. At the 16-bit maximum the last index is 0xA000, which still fits its
    // 16-bit field.
    for (std::uint32_t offset = 0; offset < n; offset += kBlock) {
        // A table shorter than a block goes from a zero-padded copy.
        const std::uint32_t m = std::min(kBlock, n - offset);
        std::memset(block, 0, sizeof block);
        std::memcpy(block, table + offset, m * sizeof(std::uint16_t));
        const SetupRecord s {0, 0xD9, 0, std::uint16_t(0x2200 + offset / 2), {0, 0}};
        // The length is the full 2048 bytes for every block; an 8-bit table sends its 256 entries
        // followed by 768 zeros.
        const HRESULT hr = VenReq(s, block, sizeof block, nullptr, true);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

bool CUsb::IspAdvanced()
{
    return m_ispLevel > 55;
}

HRESULT CUsb::bEnableLevelRange(bool on)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "bEnableLevelRange", int(on));
    const std::uint16_t p[] = {0x4000, std::uint16_t(on ? 1 : 0)};
    return bWriteRegBulk(p, 1);
}

// Fills all 17 entries of out: the fixed table for mono models, zeros for the rest.
// writeLevelRange uses the result as its register addresses.
void CUsb::GetLevelRangeDefaults(std::uint16_t out[17])
{
    if (modelFlags() & MF_MONO)
        std::memcpy(out, kLevelRangeRegisters, sizeof kLevelRangeRegisters);
    else
        std::memset(out, 0, 17 * sizeof(std::uint16_t));
}

// Returns false and leaves both outputs untouched when there is no model, no table or the index is
// out of range. A null index pointer selects entry 0.
bool CUsb::currentResolutionSize(std::int32_t *width, std::int32_t *height) const
{
    if (!m_model || !m_model->resTable)
        return false;
    const std::uint32_t i = m_resolutionIndex ? *m_resolutionIndex : 0;
    if (i >= m_model->videoResCount || i >= std::uint32_t(kMaxResolutions))
        return false;
    *width = std::int32_t(m_model->resTable[i].width);
    *height = std::int32_t(m_model->resTable[i].height);
    return true;
}

// The public mode is 8 bits wide, so it cannot collide with the 0xFFFF that finishRoiWrite passes
// to writeLevelRange.
HRESULT CUsb::bWriteLevelRange(std::uint8_t mode, const RoiRect &rect, const std::uint16_t low[4],
                               const std::uint16_t high[4])
{
    return writeLevelRange(mode, &rect, low, high);
}

// Builds 17 values to match the register list and sends them as one bulk write. A null rect stands
// for the current m_roi, and if either level array is null all eight levels stay 0.
HRESULT CUsb::writeLevelRange(std::uint16_t mode, const RoiRect *rect, const std::uint16_t low[4],
                              const std::uint16_t high[4])
{
    std::uint16_t regs[17];
    GetLevelRangeDefaults(regs);
    std::uint16_t v[17] = {};
    v[0] = mode;
    if (low && high) {
        // Mono models use only the fourth level, repeated in the four low slots and then the four
        // high slots. The others interleave low and high per channel, so low[1] lands in v[3] and
        // high[1] in v[4].
        for (int i = 0; i < 4; ++i) {
            if (modelFlags() & MF_MONO) {
                v[1 + i] = low[3];
                v[5 + i] = high[3];
            } else {
                v[1 + 2 * i] = low[i];
                v[2 + 2 * i] = high[i];
            }
        }
    }
    RoiRect r = rect ? *rect : m_roi;
    // An all-zero rectangle means the full frame. It stays zero if the current resolution cannot
    // be determined.
    if (!r.left && !r.top && !r.right && !r.bottom) {
        std::int32_t w = 0, h = 0;
        if (currentResolutionSize(&w, &h)) {
            r.right = w;
            r.bottom = h;
        }
    }
    const std::int32_t a = GetLevelRangeAlign();
    // Left rounds up and right rounds down, so the window never grows past the request. With an
    // alignment of 16, 10 to 100 becomes 16 to 96.
    if (a > 1) {
        r.left = (r.left + a - 1) / a * a;
        r.right = r.right / a * a;
    }
    v[9] = std::uint16_t(r.left);
    v[10] = std::uint16_t(r.top);
    // From here the registers take width and height, not the right and bottom edges.
    v[11] = std::uint16_t(r.right - r.left);
    v[12] = std::uint16_t(r.bottom - r.top);
    std::uint16_t m[4] = {};
    // The mapping works on the aligned rectangle, so it must follow the rounding. Its results are
    // stored swapped within each pair: m[1] before m[0], m[3] before m[2].
    MapLevelRangeRect(r, m);
    v[13] = m[1];
    v[14] = m[0];
    v[15] = m[3];
    v[16] = m[2];
    std::uint16_t pairs[34];
    for (int i = 0; i < 17; ++i) {
        pairs[2 * i] = regs[i];
        pairs[2 * i + 1] = v[i];
        ORVIKCAM_LOG_IF(kLogDetailMask, "%s: arr[%u] = %04x, %hu", "bWriteLevelRange", unsigned(i + 1),
                        unsigned(regs[i]), v[i]);
    }
    return bWriteRegBulk(pairs, 17);
}

void CUsb::bWriteRoi(const RoiRect &roi)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d, %d, %d, %d", "bWriteRoi", roi.left, roi.top, roi.right, roi.bottom);
    // On models with the hardware level range the feature is switched off before the region
    // changes; finishRoiWrite rewrites its window and switches it back on.
    const bool levelRange = modelFlags() & MF_LEVELRANGE_HW;
    if (levelRange)
        bEnableLevelRange(false);
    WriteRoi(roi);
    finishRoiWrite(levelRange);
}

void CUsb::bWriteRoi(const RoiRect *list, int count, const RoiRect &real)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: real = [%d, %d, %d, %d]", "bWriteRoi", real.left, real.top, real.right,
                    real.bottom);
    for (int i = 0; list && i < count; ++i)
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u = [%d, %d, %d, %d]", "bWriteRoi", unsigned(i), list[i].left,
                        list[i].top, list[i].right, list[i].bottom);
    const bool levelRange = modelFlags() & MF_LEVELRANGE_HW;
    if (levelRange)
        bEnableLevelRange(false);
    WriteRoiList(list, count, real);
    finishRoiWrite(levelRange);
}

// Common tail of both bWriteRoi overloads. Event 11 is raised for every region write, with or
// without a level range.
void CUsb::finishRoiWrite(bool levelRange)
{
    if (levelRange) {
        // The null rect makes writeLevelRange use m_roi, so m_roi must already hold the new region
        // here. Enabling comes last so that the feature does not run on the old window.
        writeLevelRange(0xFFFF, nullptr, nullptr, nullptr);
        bEnableLevelRange(true);
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%x", "EvtCallback", 11u);
    RaiseEvent(11);
}

// Expands the request outwards to even edges: left 5 becomes 4 and right 101 becomes 102. Models
// without sensor crop get an all-zero rectangle instead.
RoiRect CUsb::AlignRoi(const RoiRect &requested)
{
    if (!(modelFlags() & MF_SENSOR_CROP))
        return {};
    RoiRect r = requested;
    r.left -= r.left & 1;
    r.top -= r.top & 1;
    r.right += r.right & 1;
    r.bottom += r.bottom & 1;
    return r;
}

// Validates up to 8 regions and computes the size of the combined picture. An empty list succeeds
// without touching the outputs, and they are written only once both axes have passed.
HRESULT CheckRoiList(const RoiRect *list, int count, std::int32_t *width, std::int32_t *height)
{
    if (count == 0)
        return S_OK;
    if (!list || count < 0)
        return E_POINTER;
    if (count > 8)
        return E_INVALIDARG;
    // One axis: lo/hi select left/right or top/bottom.
    auto axis = [&](std::int32_t RoiRect::*lo, std::int32_t RoiRect::*hi, std::int32_t *combined) {
        // If all regions share the same span on this axis, that span is the size; otherwise the
        // spans are added. Two regions of 0 to 640 across, at rows 0 to 240 and 480 to 720, give
        // 640 by 480. A shared span, and so a single region, skips the multiple-of-8 test.
        bool same = true;
        for (int i = 1; i < count; ++i)
            same = same && list[i].*lo == list[0].*lo && list[i].*hi == list[0].*hi;
        if (same) {
            *combined = list[0].*hi - list[0].*lo;
            return true;
        }
        // Summed in 64 bits, so the range test below sees the true total rather than a wrapped
        // one.
        std::int64_t sum = 0;
        for (int i = 0; i < count; ++i) {
            const std::int32_t l = list[i].*lo, h = list[i].*hi;
            if (l % 8 || h % 8 || (h - l) % 8 || h <= l)
                return false;
            sum += h - l;
        }
        if (sum > INT32_MAX)
            return false;
        *combined = std::int32_t(sum);
        return true;
    };
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < i; ++j) {
            const RoiRect &a = list[i], &b = list[j];
            // Edges are half-open: a region ending at 640 and one starting at 640 touch but do not
            // overlap.
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                return E_INVALIDARG; // overlapping regions
        }
    std::int32_t w = 0, h = 0;
    if (!axis(&RoiRect::left, &RoiRect::right, &w) || !axis(&RoiRect::top, &RoiRect::bottom, &h))
        return E_INVALIDARG;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return S_OK;
}

HRESULT CUsb::SetHdrKb(std::uint16_t k, std::uint16_t b)
{
    // Only k is scaled: 10 becomes 12.8 and is sent as 12, and from 51200 upwards it saturates at
    // 65535. b goes out as given.
    const std::uint16_t p[] = {0x1F0C, scaledU16(k, 1.28), 0x1F0D, b};
    return bWriteRegBulk(p, 2);
}

HRESULT CUsb::SetHdrThreshold(std::uint16_t threshold)
{
    return WriteReg(0x1F0E, threshold);
}

// Fills a 64-entry range table and a 5 by 5 spatial table with weights from 0 to 15. Level 0 sets
// only the first entry of each, leaves the rest as the caller had them and returns 8; every other
// level returns 0.
std::uint16_t BuildDenoiseTables(std::uint8_t level, std::uint16_t range[64], std::uint16_t spatial[25])
{
    if (level == 0) {
        range[0] = 15;
        spatial[0] = 15;
        return 8;
    }
    static constexpr struct {
        std::uint8_t upTo, c, d;
    } kSteps[] = {{10, 1, 1}, {20, 2, 1}, {30, 4, 1}, {40, 4, 2}, {50, 6, 2},
                  {60, 8, 2}, {70, 10, 3}, {80, 20, 4}, {90, 35, 8}, {255, 40, 14}};
    double c = 40, d = 14;
    // The first row whose upTo reaches the level wins, so level 45 takes the row for 50 with c = 6
    // and d = 2. The last row covers every remaining 8-bit level.
    for (const auto &s : kSteps)
        if (level <= s.upTo) {
            c = s.c;
            d = s.d;
            break;
        }
    // A Gaussian falling off from 15 at i = 0. With c = 6, entry 6 is 15 * exp(-0.5) = 9.09,
    // stored as 9.
    for (int i = 0; i < 64; ++i)
        range[i] = std::uint16_t(std::trunc(15.0 * std::exp(-double(i * i) / (2 * c * c))));
    // Distances are measured from entry 0, so the table holds one quadrant of a symmetric kernel.
    // With d = 2, the entry at j = 2, k = 2 is 15 * exp(-1) = 5.5, stored as 5.
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k)
            spatial[5 * j + k] = std::uint16_t(std::trunc(15.0 * std::exp(-double(j * j + k * k) / (2 * d * d))));
    return 0;
}

} // namespace orvikcam
