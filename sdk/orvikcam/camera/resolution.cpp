// Resolution, region of interest and the small camera properties.

#include "resolution.h"

#include "baseimpl.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "onproc_p.h"
#include "orvikcamlog.h"
#include "plvignet.h"
#include "usb_device.h"
#include "winapi.h"

#include <algorithm>
#include <string>

namespace orvikcam {

namespace {

// Compares the four edges and nothing else. GiveRoi and put_Roi rely on it to recognise an
// unchanged region and so leave the device alone.
bool operator==(const RoiRect &a, const RoiRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// An all-zero rectangle stands for "no region set": get_Roi then answers the full frame and
// get_FinalSize keeps the nominal size.
bool isZero(const RoiRect &r) { return !r.left && !r.top && !r.right && !r.bottom; }

// Order counts: the same rectangles in another order are a different list and lead to a new region
// write.
bool sameList(const std::vector<RoiRect> &a, const std::vector<RoiRect> &b)
{
    // The lambda is needed because the operator above sits in an unnamed namespace, where
    // argument-dependent lookup from inside std::equal does not find it.
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](const RoiRect &l, const RoiRect &r) { return l == r; });
}

// A checked picture rectangle in the device's rows: bottom row first when
// the pipeline stores frames upside down.
RoiRect deviceRect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t H,
                   bool upsideDown)
{
    // Needs y + h <= H, or the unsigned subtraction wraps. With H = 1000, y = 100 and h = 200 the
    // device rows are 1000 - 100 - 200 = 700 up to 1000 - 100 = 900.
    if (upsideDown)
        return RoiRect{std::int32_t(x), std::int32_t(H - y - h), std::int32_t(x + w), std::int32_t(H - y)};
    return RoiRect{std::int32_t(x), std::int32_t(y), std::int32_t(x + w), std::int32_t(y + h)};
}

// Appends the resolution index, so "xOffset" at index 2 becomes "xOffset2" and each resolution
// keeps its own stored region.
std::string roiKey(const char *name, std::uint32_t resolution) { return name + std::to_string(resolution); }

// The first entry matching width and height (0: any), none for both 0.
int lookUp(const ResolutionEntry *table, std::uint32_t count, std::uint32_t width, std::uint32_t height)
{
    // Zero means "any" for one side, so two zeros would match the first entry; they are refused
    // here instead.
    if (!table || (!width && !height))
        return -1;
    // The first match wins, so a lookup by width alone takes the earliest entry of that width. The
    // scan also stops at kMaxResolutions, whatever count says.
    for (std::uint32_t i = 0; i < count && i < std::uint32_t(kMaxResolutions); ++i)
        if ((!width || table[i].width == width) && (!height || table[i].height == height))
            return int(i);
    return -1;
}

// The nominal size of entry r (the resolution table, else the size list).
bool nominalSize(const ModelRecord *m, std::uint32_t r, std::uint32_t &w, std::uint32_t &h)
{
    // The sizes are cleared before the checks because get_Size ignores the result and then reports
    // 0 x 0.
    w = h = 0;
    if (!m || r >= m->videoResCount || r >= std::uint32_t(kMaxResolutions))
        return false;
    if (m->resTable) {
        w = m->resTable[r].width;
        h = m->resTable[r].height;
    } else {
        w = m->sizes[r].width;
        h = m->sizes[r].height;
    }
    return true;
}

// Either pointer may be null; the caller then gets just the other side.
void writeSize(const ResolutionEntry &e, int *width, int *height)
{
    if (width)
        *width = int(e.width);
    if (height)
        *height = int(e.height);
}

// The started camera's region change: threads stopped, the captured dark and
// flat fields cleared (they no longer fit), the region given, threads
// started again without re-initialising the device.
template <typename Give>
HRESULT restartWithRegion(BaseImpl &camera, Give give)
{
    // The threads must be joined before the region changes, because the frames in flight were read
    // with the old one.
    camera.stopStep();
    if (camera.m_pipeline) {
        camera.m_pipeline->PL_SetDfcStatus(0xFFFFFFFFu);
        camera.m_pipeline->PL_SetFfcStatus(0xFFFFFFFFu);
    }
    // Sets the region fields and the pending mark while the grab and pipeline threads are gone.
    // startStep(false) then sees the mark and writes the region to the device.
    give();
    const HRESULT hr = camera.startStep(false);
    // Other success codes are folded into S_OK, since S_FALSE from put_Roi and put_RoiN means that
    // nothing changed.
    return hr < 0 ? hr : S_OK;
}

} // namespace

HRESULT BridgeTemperature(HRESULT hr, std::int16_t value, std::uint32_t now, std::int16_t &last,
                          std::uint32_t &lastTick, std::int16_t *out)
{
    // Both ends count as readings. kNoTemperature (1001) lies just outside, so a last value that
    // was never set cannot cover a failed read.
    const auto inRange = [](std::int16_t v) { return v >= -1000 && v <= 1000; };
    if (hr < 0 || !inRange(value)) {
        // Unsigned subtraction keeps the age right when the tick counter wraps: last tick
        // 0xFFFFFF00 and now 0x100 give 512 ms. An age of exactly 1000 ms no longer bridges.
        // Bridging leaves lastTick alone, so a run of failures is covered for 1000 ms after the
        // last good value and no longer.
        if (inRange(last) && now - lastTick < kTemperatureBridgeMs) {
            *out = last;
            return S_OK;
        }
        return hr < 0 ? hr : E_FAIL;
    }
    last = value;
    lastTick = now;
    *out = value;
    return hr;
}

bool GiveRoi(ICam &device, const RoiRect &rect)
{
    // Compared with the rectangle as it was asked for, not with the aligned one, so repeating a
    // request that AlignRoi adjusted still counts as no change.
    if (device.m_roi == rect)
        return false;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: [%d, %d, %d, %d]", "SetRoi", rect.left, rect.top, rect.right, rect.bottom);
    device.m_roi = rect;
    // m_roi keeps the request, which get_Roi reports; m_storedRoi holds the aligned window that
    // startStep sends to the device.
    device.m_storedRoi = device.AlignRoi(rect);
    device.m_roiPending = 1;
    return true;
}

bool GiveRoiList(ICam &device, const std::vector<RoiRect> &list)
{
    if (sameList(list, device.m_roiList))
        return false;
    RoiRect bounds{};
    if (!list.empty()) {
        // Seeded from the first rectangle: starting from zeros would pin left and top to 0. [100,
        // 100, 200, 200] and [300, 50, 400, 150] give [100, 50, 400, 200]. An empty list leaves
        // the bounds zero, which means no region.
        bounds = list.front();
        for (const RoiRect &r : list) {
            bounds.left = std::min(bounds.left, r.left);
            bounds.top = std::min(bounds.top, r.top);
            bounds.right = std::max(bounds.right, r.right);
            bounds.bottom = std::max(bounds.bottom, r.bottom);
        }
    }
    device.m_roi = bounds;
    // The bounds are stored without AlignRoi, since put_RoiN passes the list through AlignRoiN
    // before it comes here.
    device.m_storedRoi = bounds;
    device.m_roiList = list;
    device.m_roiPending = 1;
    return true;
}

// ---- resolution --------------------------------------------------------------

int BaseImpl::findResolution(std::uint32_t width, std::uint32_t height) const
{
    // Searches the resolution table and not the size list, so a model without that table finds no
    // index here, although get_Size can still report its size.
    return m_model ? lookUp(m_model->resTable, videoResCount(), width, height) : -1;
}

// Tells whether the current entry's final size departs from its nominal one. put_Roi and get_Roi
// then answer E_NOTIMPL, and get_FinalSize leaves the region out. A missing table counts as no
// difference.
bool BaseImpl::realSizeDiffers() const
{
    if (!m_model || !m_model->finalResTable || !m_model->resTable || m_resolution >= videoResCount())
        return false;
    const ResolutionEntry &real = m_model->finalResTable[m_resolution];
    const ResolutionEntry &nominal = m_model->resTable[m_resolution];
    return real.width != nominal.width || real.height != nominal.height;
}

// A zero width or height acts as a wildcard through findResolution. The checks on running threads
// are left to put_eSize.
HRESULT BaseImpl::put_Size(std::uint32_t width, std::uint32_t height)
{
    const int index = findResolution(width, height);
    if (index < 0)
        return E_INVALIDARG;
    return put_eSize(std::uint32_t(index));
}

// Reports the nominal size, without region, binning or rotation; get_FinalSize takes those into
// account.
HRESULT BaseImpl::get_Size(int *width, int *height)
{
    std::uint32_t w = 0, h = 0;
    nominalSize(m_model, m_resolution, w, h);
    if (width)
        *width = int(w);
    if (height)
        *height = int(h);
    return S_OK;
}

HRESULT BaseImpl::put_eSize(std::uint32_t index)
{
    if (index >= videoResCount())
        return E_INVALIDARG;
    // The thread pointers are tested as well as m_started, because a thread that still exists may
    // be using m_resolution and the buffers sized from it.
    if (m_started || m_grabThread || m_pipelineThread || m_callbackThread)
        return E_UNEXPECTED;
    // Returning here for the current index also keeps its region, which the code below would
    // clear.
    if (index == m_resolution)
        return S_OK;
    if (m_device) {
        // The old region is in the old resolution's coordinates. The fields are cleared directly
        // because GiveRoi would set the pending mark, and here there is nothing to send yet.
        m_device->m_roi = {};
        m_device->m_storedRoi = {};
        m_device->m_roiPending = 0;
        m_device->m_roiList.clear();
    }
    m_resolution = index;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: res = %hhu", "SetRes", std::uint8_t(index));
    if (m_pipeline) {
        m_pipeline->resolution = std::uint8_t(index);
        // Each table row holds minimum, maximum and default exposure for one resolution, so the
        // limits have to follow the index.
        if (m_pipeline->exposureTable) {
            m_pipeline->exposureMin = m_pipeline->exposureTable[index][0];
            m_pipeline->exposureMax = m_pipeline->exposureTable[index][1];
            m_pipeline->exposureDefault = m_pipeline->exposureTable[index][2];
        }
        m_pipeline->PlbInit(m_pipeline->pixelFormat, false);
    }
    // Has to come last: it builds its keys from the new m_resolution, and put_Roi compares against
    // the region cleared above. A failed restore is logged there and does not fail the size
    // change.
    RestoreStoredRoi();
    return S_OK;
}

HRESULT BaseImpl::get_eSize(std::uint32_t *index)
{
    if (!index)
        return E_POINTER;
    *index = m_resolution;
    return S_OK;
}

HRESULT BaseImpl::get_Resolution(std::uint32_t index, int *width, int *height)
{
    // The count is tested first, so m_model is dereferenced just for an index below it.
    if (index >= videoResCount() || !m_model->resTable)
        return E_INVALIDARG;
    writeSize(m_model->resTable[index], width, height);
    return S_OK;
}

HRESULT BaseImpl::get_ResolutionRatio(std::uint32_t index, int *numerator, int *denominator)
{
    if (index >= videoResCount() || !m_model->resTable)
        return E_INVALIDARG;
    const ResolutionEntry &e = m_model->resTable[index];
    if (numerator)
        *numerator = int(e.ratioNumerator);
    if (denominator)
        *denominator = int(e.ratioDenominator);
    return S_OK;
}

HRESULT BaseImpl::get_FinalSize(int *width, int *height)
{
    if (!width || !height)
        return E_POINTER;
    std::uint32_t w = 0, h = 0;
    if (!nominalSize(m_model, m_resolution, w, h))
        return E_INVALIDARG;
    // A region replaces the nominal size when the model's real and nominal sizes agree. For a
    // region list, m_roi is the bounding window, so that is the size reported.
    if (!realSizeDiffers() && m_device && !isZero(m_device->m_roi)) {
        w = std::uint32_t(m_device->m_roi.right - m_device->m_roi.left);
        h = std::uint32_t(m_device->m_roi.bottom - m_device->m_roi.top);
    }
    // The low four bits of the binning value are the divisor. max() turns 0 into 1, which keeps
    // the divisions below from dividing by zero.
    const std::uint32_t factor = std::max(1, m_device ? (m_device->m_binning & 0x0F) : 1);
    // Division binds tighter than the mask, so the binned size is rounded down to even: 1300 / 3 =
    // 433 becomes 432.
    w = w / factor & ~1u;
    h = h / factor & ~1u;
    // The swap follows binning and rounding, so both sides have been treated alike by then.
    if (m_pipeline && m_pipeline->IsRotatedQuarter())
        std::swap(w, h);
    *width = int(w);
    *height = int(h);
    return S_OK;
}

// ---- region of interest --------------------------------------------------------

HRESULT BaseImpl::put_Roi(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u, %u, %u, %u", "put_Roi", x, y, w, h);
    if (realSizeDiffers())
        return E_NOTIMPL;
    // OR-ing the four values lets one bit test catch any odd one. A zero width must come with a
    // zero height, since the pair together means "reset the region".
    if (((x | y | w | h) & 1) || ((w == 0) != (h == 0)))
        return E_INVALIDARG;
    std::uint32_t W = 0, H = 0;
    if (!m_device || !resolutionSize(m_resolution, W, H))
        return E_UNEXPECTED;
    if (x || y || w) {
        // 64-bit sums: an offset near 2^32 plus a width must not wrap.
        if (w < 8 || h < 8 || x >= W || y >= H || w > W || h > H || std::uint64_t(x) + w > W
            || std::uint64_t(y) + h > H)
            return E_INVALIDARG;
    } else if (h) {
        return E_INVALIDARG;
    }
    // The thread check comes before the store and the device are touched, so a refused call leaves
    // both as they were.
    HRESULT hr = CheckWrongThread();
    if (hr < 0)
        return hr;
    const std::uint32_t r = m_resolution;
    RoiRect rect{};
    // A full-frame rectangle at the origin counts as no region, just like four zeros: 0, 0, 1920,
    // 1080 at 1920 x 1080 leaves rect zero.
    const bool proper = x || y || (w && h && !(w == W && h == H));
    if (proper) {
        rect = deviceRect(x, y, w, h, H, m_pipeline && m_pipeline->upsideDown);
    }
    if (m_store) {
        // The mark is the resolution's own index, or -1 for no region; RestoreStoredRoi accepts
        // just the matching index. The offsets go in as picture coordinates, before any flip, so a
        // later put_Roi can turn them for the orientation in force then.
        m_store->PutI32(roiKey("roi", r), proper ? std::int32_t(r) : -1);
        if (proper) {
            m_store->PutI32(roiKey("xOffset", r), std::int32_t(x));
            m_store->PutI32(roiKey("xWidth", r), std::int32_t(w));
            m_store->PutI32(roiKey("yOffset", r), std::int32_t(y));
            m_store->PutI32(roiKey("yHeight", r), std::int32_t(h));
        }
    }
    // With no stream running, the rectangle waits under its pending mark until the next startStep.
    if (!m_started)
        return GiveRoi(*m_device, rect) ? S_OK : S_FALSE;
    // Tested before the restart, so an unchanged region does not interrupt a running stream.
    if (m_device->m_roi == rect)
        return S_FALSE;
    return restartWithRegion(*this, [&] { GiveRoi(*m_device, rect); });
}

HRESULT BaseImpl::get_Roi(std::uint32_t *x, std::uint32_t *y, std::uint32_t *width, std::uint32_t *height)
{
    if (realSizeDiffers())
        return E_NOTIMPL;
    // Kept at zero because the result of resolutionSize is not looked at here.
    std::uint32_t W = 0, H = 0;
    resolutionSize(m_resolution, W, H);
    RoiRect r = m_device ? m_device->m_roi : RoiRect{};
    if (isZero(r))
        r = RoiRect{0, 0, std::int32_t(W), std::int32_t(H)};
    if (x)
        *x = std::uint32_t(r.left);
    if (width)
        *width = std::uint32_t(r.right - r.left);
    if (height)
        *height = std::uint32_t(r.bottom - r.top);
    // Undoes the flip of deviceRect, whose bottom is H - y, so H - bottom is y again. The full
    // frame gives H - H = 0. Height needs no such step, as a flip does not change it.
    if (y)
        *y = m_pipeline && m_pipeline->upsideDown ? H - std::uint32_t(r.bottom) : std::uint32_t(r.top);
    return S_OK;
}

HRESULT BaseImpl::put_RoiN(const std::uint32_t *xs, const std::uint32_t *ys, const std::uint32_t *widths,
                           const std::uint32_t *heights, std::uint32_t count)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: Num = %u", "put_RoiN", count);
    if (!m_device)
        return E_UNEXPECTED;
    std::uint32_t W = 0, H = 0;
    resolutionSize(m_resolution, W, H);
    std::vector<RoiRect> list;
    // A count of 0 clears the region list, and the four arrays may then be null.
    if (count) {
        if (!xs || !ys || !widths || !heights)
            return E_POINTER;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t x = xs[i], y = ys[i], w = widths[i], h = heights[i];
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u = [%u, %u, %u, %u]", "put_RoiN", i, x, y, w, h);
            // The sums are 64-bit for the same wrap reason as in put_Roi. One bad rectangle
            // refuses the whole call before the device has been changed.
            if (!w || !h || ((x | y | w | h) & 1) || std::uint64_t(x) + w > W || std::uint64_t(y) + h > H)
                return E_INVALIDARG;
            list.push_back(deviceRect(x, y, w, h, H, m_pipeline && m_pipeline->upsideDown));
        }
    }
    // Also with the god switch: a restart from one of the object's own
    // threads would join that thread.
    HRESULT hr = CheckWrongThread();
    if (hr < 0)
        return hr;
    // Runs before the comparison with m_roiList, because it receives the list's writable data and
    // the stored list is the one that has been through it.
    hr = m_device->AlignRoiN(list.data(), int(list.size()));
    if (hr < 0)
        return hr;
    if (!m_started)
        return GiveRoiList(*m_device, list) ? S_OK : S_FALSE;
    if (sameList(list, m_device->m_roiList))
        return S_FALSE;
    return restartWithRegion(*this, [&] { GiveRoiList(*m_device, list); });
}

void BaseImpl::RestoreStoredRoi()
{
    if (!m_store || !m_store->tree() || m_store->updatefw())
        return;
    const std::uint32_t r = m_resolution;
    // Both a missing key and the -1 of a cleared region fail this test, so the sensor stays at
    // full frame.
    if (m_store->GetInt(roiKey("roi", r), -1) != std::int32_t(r))
        return;
    const std::int32_t x = m_store->GetInt(roiKey("xOffset", r), 0);
    const std::int32_t w = m_store->GetInt(roiKey("xWidth", r), 0);
    const std::int32_t y = m_store->GetInt(roiKey("yOffset", r), 0);
    const std::int32_t h = m_store->GetInt(roiKey("yHeight", r), 0);
    // Negative values have to go before the casts below, which would turn them into huge unsigned
    // ones.
    if (x < 0 || y < 0 || w < 0 || h < 0)
        return;
    // Stored values are untrusted: put_Roi's checks refuse a bad rectangle.
    const HRESULT hr = put_Roi(std::uint32_t(x), std::uint32_t(y), std::uint32_t(w), std::uint32_t(h));
    if (hr < 0)
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: 0x%08x", "RestoreStoredRoi", unsigned(hr));
}

// ---- still resolutions -----------------------------------------------------------

HRESULT BaseImpl::put_StillSize(std::uint32_t width, std::uint32_t height)
{
    const int index = findResolution(width, height);
    // Still indexes point into the same table as video ones, so a size that is found must also lie
    // below the still count.
    if (index < 0 || std::uint32_t(index) >= stillResCount())
        return E_INVALIDARG;
    m_stillResolution = std::uint32_t(index);
    return S_OK;
}

HRESULT BaseImpl::get_StillSize(int *width, int *height)
{
    // The still index is checked against both counts because the size is read from the video
    // table.
    if (!stillResCount() || m_stillResolution >= stillResCount() || m_stillResolution >= videoResCount()
        || !m_model->resTable)
        return E_INVALIDARG;
    writeSize(m_model->resTable[m_stillResolution], width, height);
    return S_OK;
}

HRESULT BaseImpl::put_eStillSize(std::uint32_t index)
{
    if (index >= stillResCount())
        return E_INVALIDARG;
    m_stillResolution = index;
    return S_OK;
}

HRESULT BaseImpl::get_eStillSize(std::uint32_t *index)
{
    if (!stillResCount())
        return E_INVALIDARG;
    if (!index)
        return E_POINTER;
    *index = m_stillResolution;
    return S_OK;
}

HRESULT BaseImpl::get_StillResolution(std::uint32_t index, int *width, int *height)
{
    if (index >= stillResCount() || index >= videoResCount() || !m_model->resTable)
        return E_INVALIDARG;
    writeSize(m_model->resTable[index], width, height);
    return S_OK;
}

// ---- callbacks and ranges ----------------------------------------------------------

HRESULT BaseImpl::put_ExpoCallback(void (*callback)(void *), void *context)
{
    m_exposureCallback = callback;
    m_exposureContext = context;
    return S_OK;
}

HRESULT BaseImpl::put_ChromeCallback(void (*callback)(void *), void *context)
{
    m_chromeCallback = callback;
    m_chromeContext = context;
    return S_OK;
}

HRESULT BaseImpl::get_ExpTimeRange(std::uint32_t *minimum, std::uint32_t *maximum, std::uint32_t *defaultValue)
{
    std::uint32_t lo = 0, hi = 0, def = 0;
    // With a processor, its own limits are reported through the generic lambda; otherwise the
    // pipeline's. Without a pipeline all three are 0 and the call still succeeds.
    if (m_pipeline && m_pipeline->hasProcessor()) {
        onProc(*m_pipeline, [&](const auto &p) {
            lo = p.exposureMin;
            hi = p.exposureMax;
            def = p.exposureDefault;
            return 0;
        });
    } else if (m_pipeline) {
        lo = m_pipeline->exposureMin;
        hi = m_pipeline->exposureMax;
        def = m_pipeline->exposureDefault;
    }
    if (minimum)
        *minimum = lo;
    if (maximum)
        *maximum = hi;
    if (defaultValue)
        *defaultValue = def;
    return S_OK;
}

HRESULT BaseImpl::get_ExpoAGainRange(std::uint16_t *minimum, std::uint16_t *maximum, std::uint16_t *defaultValue)
{
    if (minimum)
        *minimum = m_model ? m_model->gainMin : 0;
    if (maximum)
        *maximum = m_model ? m_model->gainMax : 0;
    if (defaultValue)
        *defaultValue = m_model ? m_model->gainDefault : 0;
    return S_OK;
}

// ---- small properties -------------------------------------------------------------------

HRESULT BaseImpl::get_MonoMode() const { return (flags() & MF_MONO) ? S_OK : S_FALSE; }

int BaseImpl::get_MaxBitDepth() const { return m_model ? m_model->bitDepth : 8; }

int BaseImpl::get_Field() { return m_device ? m_device->GetField() : 1; }

HRESULT BaseImpl::get_FanMaxSpeed() const
{
    // The top speed travels in the return value itself, as a non-error number.
    return (flags() & MF_FAN) ? HRESULT(m_model->fanSpeedMax) : E_NOTIMPL;
}

HRESULT BaseImpl::get_Temperature(std::int16_t *out)
{
    if (!(flags() & MF_TEMPERATURE))
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    if (m_deviceFailed)
        return E_UNEXPECTED;
    HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    // Starts as "no reading", so a read that succeeds without writing a value is treated as out of
    // range.
    std::int16_t value = kNoTemperature;
    if ((flags() & MF_TEC_ONOFF) && (flags() & MF_TEC)) {
        // One reader at a time on the cooler path.
        if (m_pipeline->acquireTecBusy()) {
            hr = m_pipeline->GetTemperature(&value);
            m_pipeline->tecBusy = false;
        } else {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: busy", "get_Temperature");
            hr = E_FAIL;
        }
    } else {
        hr = m_device->GetTemperature(&value);
        // Leaves before the bridge, so an unsupported read is not answered with an old value.
        if (hr == E_NOTIMPL)
            return S_FALSE;
    }
    return BridgeTemperature(hr, value, Win::GetTickCount(), m_lastTemperature, m_lastTemperatureTick, out);
}

HRESULT BaseImpl::put_Temperature(std::int16_t target)
{
    if (!(flags() & MF_TEC_ONOFF))
        return E_NOTIMPL;
    // The shortcut holds while streaming; before the start, an equal target is still passed on.
    if (m_started && m_pipeline && m_pipeline->tecTarget == target)
        return S_FALSE;
    if (m_device && m_device->m_hrOpen < 0)
        return m_device->m_hrOpen;
    return m_pipeline ? m_pipeline->SetTecTarget(target) : E_UNEXPECTED;
}

HRESULT BaseImpl::get_FanSpeed(std::uint32_t *level) const
{
    if (!(flags() & MF_FAN))
        return E_NOTIMPL;
    if (!level)
        return E_POINTER;
    *level = m_pipeline && m_pipeline->model && (m_pipeline->model->flags & MF_FAN) ? m_pipeline->fan : 0;
    return S_OK;
}

HRESULT BaseImpl::get_TecState(std::uint32_t *on) const
{
    if (!(flags() & MF_TEC_ONOFF))
        return E_NOTIMPL;
    if (!on)
        return E_POINTER;
    *on = (flags() & MF_TEC) && m_pipeline ? m_pipeline->tec : 0;
    return S_OK;
}

HRESULT BaseImpl::get_TecTarget(std::int32_t *target)
{
    if (!(flags() & MF_TEC_ONOFF))
        return E_NOTIMPL;
    if (!target)
        return E_POINTER;
    if (m_usb) {
        const HRESULT hr = m_usb->GetTecTarget(target);
        // E_NOTIMPL falls back to the pipeline's remembered target. Other results, failures
        // included, are the device's answer and go to the caller as they are.
        if (hr != E_NOTIMPL)
            return hr;
    }
    *target = m_pipeline ? m_pipeline->tecTarget : 0;
    return S_OK;
}

void BaseImpl::put_FrameRateBypass(bool on)
{
    // The pipeline thread consults the limiter under this same mutex.
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_limiter.bypass = on;
}

HRESULT BaseImpl::get_FrameRate(std::uint32_t *frames, std::uint32_t *milliseconds, std::uint32_t *total)
{
    return get_FrameRateEx(frames, milliseconds, total, nullptr, nullptr);
}

HRESULT BaseImpl::get_FrameRateEx(std::uint32_t *frames, std::uint32_t *milliseconds, std::uint32_t *total,
                                  std::uint32_t *delivered, std::uint32_t *deliveredTotal)
{
    if (!frames && !milliseconds && !total && !delivered && !deliveredTotal)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_statsMutex);
    const std::uint32_t now = Win::GetTickCount();
    std::uint32_t f = m_stats.grabbed, t = now - m_stats.startTick, d = m_stats.delivered;
    // The window runs from the oldest ring sample to now: 130 grabbed now against 100 in a sample
    // 1000 ms old gives 30 frames in 1000 ms. Without samples the counts since the start are used.
    // The totals below are not windowed.
    if (m_stats.count) {
        const FrameStatistics::Sample &s = m_stats.ring[m_stats.oldest];
        f = m_stats.grabbed - s.grabbed;
        t = now - s.tick;
        d = m_stats.delivered - s.delivered;
    }
    if (frames)
        *frames = f;
    if (milliseconds)
        *milliseconds = t;
    if (total)
        *total = m_stats.grabbed;
    if (delivered)
        *delivered = d;
    if (deliveredTotal)
        *deliveredTotal = m_stats.delivered;
    return S_OK;
}

} // namespace orvikcam
