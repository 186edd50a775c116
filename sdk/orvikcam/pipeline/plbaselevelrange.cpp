/*
 * Sets the low and high levels of four channels, either in the processor's tables or in the camera
 * when the model has MF_LEVELRANGE_HW. SetLevelRangeV2 chooses the path: without that flag the
 * levels are applied in software, with it they go to the device and the processor only records
 * them. Levels that come back from the camera sit behind the image bytes of a mono frame, where
 * LevelRangeTrailer reads them, applies them and passes them on for saving. RestoreLevelRange
 * replays stored levels through SetLevelRangeV2, so both share one set of rules.
 */
#include "plbase.h"

#include "colourstage.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace orvikcam {

namespace {

constexpr std::uint32_t kLevelRangeEvent = 12;
// Offsets counted from the end of the image bytes, not from the start of the buffer. The flag lies
// furthest out, so it decides how long the trailer must be.
constexpr std::size_t kTrailerLow = 2112, kTrailerHigh = 2120, kTrailerFlag = 2129;

bool cameraRange(const ModelRecord *model)
{
    return model && (model->flags & MF_LEVELRANGE_HW);
}

// Copies the four tables under the histogram mutex, so the caller can calculate on a consistent
// set after the lock is gone.
template <typename Sample>
void copyHistograms(PlProc<Sample> *p, float h[4][256])
{
    std::lock_guard<std::mutex> lock(p->histogramMutex);
    std::copy(&p->histogramTables[0][0], &p->histogramTables[0][0] + 4 * 256, &h[0][0]);
}

template <typename Sample>
void setRange(PlProc<Sample> *p, const std::uint8_t low[4], const std::uint8_t high[4], bool rebuild)
{
    std::copy(low, low + 4, p->settings.levelLow);
    std::copy(high, high + 4, p->settings.levelHigh);
    if (rebuild)
        BuildLevelTables(p);
}

} // namespace

HRESULT PlBase::ApplyLevelRange(const std::uint8_t low[4], const std::uint8_t high[4])
{
    if (!hasProcessor())
        return E_UNEXPECTED;
    // With a camera-side range the samples arrive already stretched, so only the stored levels
    // change and the tables stay as they are.
    const bool rebuild = !cameraRange(model);
    if (proc8)
        setRange(proc8, low, high, rebuild);
    if (proc16)
        setRange(proc16, low, high, rebuild);
    return S_OK;
}

void PlBase::LevelRangeAuto()
{
    if (cameraRange(model) || !hasProcessor())
        return;
    // A processor exists at this point, so a null proc8 means the histograms come from proc16.
    float h[4][256];
    if (proc8)
        copyHistograms(proc8, h);
    else
        copyHistograms(proc16, h);
    std::uint8_t low[4], high[4];
    CalcLevelRangeAuto(h[0], h[1], h[2], h[3], bgr, low, high);
    ApplyLevelRange(low, high);
}

void PlBase::SaveLevelRange(const std::uint8_t low[4], const std::uint8_t high[4])
{
    if (levelRangeMode != 1)
        return;
    // SetLevelRangeV2 zeroes the count when mode 1 starts. The first report only raises it to 1,
    // the second is stored, and the ones that follow are ignored. It is stored under mode 0, so a
    // restart brings the result back as fixed levels.
    if (++levelRangeSaveCount != 2)
        return;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)", "SaveLevelRange",
                    std::uint16_t(low[0]), std::uint16_t(low[1]), std::uint16_t(low[2]), std::uint16_t(low[3]),
                    std::uint16_t(high[0]), std::uint16_t(high[1]), std::uint16_t(high[2]), std::uint16_t(high[3]));
    if (store)
        store->PutLevelRange(0, low, high);
}

HRESULT PlBase::SetLevelRangeV2(std::int16_t mode, const RoiRect *roi, const std::uint16_t *low,
                                const std::uint16_t *high)
{
    std::uint8_t lo[4] = {0, 0, 0, 0}, hi[4] = {255, 255, 255, 255};
    if (low && high)
        for (int k = 0; k < 4; ++k) {
            lo[k] = std::uint8_t(low[k]);
            hi[k] = std::uint8_t(high[k]);
        }
    // Software path: mode 0 applies the given levels, mode 1 calculates them once from the current
    // histograms. The ROI is not used here.
    if (!cameraRange(model)) {
        if (mode == 0) {
            if (!low || !high)
                return E_POINTER;
            return ApplyLevelRange(lo, hi);
        }
        if (mode == 1) {
            LevelRangeAuto();
            return S_OK;
        }
        return E_INVALIDARG;
    }
    // A null ROI keeps the rectangle from an earlier call, which is then sent with each device
    // command below.
    if (roi) {
        int w = 0, h = 0;
        resolutionSize(resolution, w, h);
        if (roi->left < 0 || roi->top < 0 || roi->right > w || roi->bottom > h)
            return E_INVALIDARG;
        levelRangeRoi[0] = roi->left;
        levelRangeRoi[1] = roi->top;
        levelRangeRoi[2] = roi->right;
        levelRangeRoi[3] = roi->bottom;
    }
    const RoiRect current{levelRangeRoi[0], levelRangeRoi[1], levelRangeRoi[2], levelRangeRoi[3]};
    switch (mode) {
    case 0:
    case -2: {
        if (!low || !high)
            return E_POINTER;
        levelRangeMode = mode;
        ApplyLevelRange(lo, hi);
        if (store)
            store->PutLevelRange(std::uint16_t(mode), lo, hi);
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)",
                        "SetLevelRangeV2", std::uint16_t(mode), low[0], low[1], low[2], low[3], high[0], high[1],
                        high[2], high[3]);
        // The levels are already applied and stored, so S_FALSE only tells that no command went to
        // the camera.
        if (!started || !device)
            return S_FALSE;
        if (mode == 0) {
            const std::uint16_t l[4] = {lo[0], lo[1], lo[2], lo[3]}, h[4] = {hi[0], hi[1], hi[2], hi[3]};
            return device->bWriteLevelRange(0, current, l, h);
        }
        // Mode -2 differs from 0 only here: the processor and the store hold the caller's levels,
        // while the camera is set to the full 0 to 255.
        const std::uint16_t none[4] = {0, 0, 0, 0}, full[4] = {255, 255, 255, 255};
        return device->bWriteLevelRange(0, current, none, full);
    }
    case 1:
    case 2: {
        levelRangeMode = mode;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu", "SetLevelRangeV2", std::uint16_t(mode));
        if (started && device) {
            const HRESULT hr = device->bWriteLevelRange(std::uint8_t(mode), current, nullptr, nullptr);
            if (hr < 0)
                return hr;
        }
        // Mode 1 is not stored now; its levels reach the store through SaveLevelRange once the
        // camera has reported them. Mode 2 is stored as a mode.
        if (mode == 1)
            levelRangeSaveCount = 0;
        else if (store)
            store->PutU16("LevelRange", 2);
        return S_OK;
    }
    case -1:
        if (!started || !device)
            return S_FALSE;
        return device->bWriteLevelRange(std::uint8_t(0xFF), current, nullptr, nullptr); // -1: query
    default:
        return E_INVALIDARG;
    }
}

void PlBase::LevelRangeTrailer(const void *raw, const RoiRect *region, std::uint32_t received)
{
    if (!raw || !cameraRange(model) || !isMono() || !hasProcessor())
        return;
    int w = 0, h = 0;
    if (region && region->right > region->left && region->bottom > region->top) {
        w = region->right - region->left;
        h = region->bottom - region->top;
    } else {
        resolutionSize(resolution, w, h);
    }
    if (w <= 0 || h <= 0)
        return;
    // Bytes before the trailer. A 640 x 480 frame at 8 bits has 307200 of them, so at least 307200
    // + 2130 = 309330 must have been received before t[2129] may be read.
    const std::size_t image = std::size_t(w) * std::size_t(h) * (IsHighBitDepth() ? 2 : 1);
    if (std::size_t(received) < image + kTrailerFlag + 1)
        return; // the trailer was not received
    const auto *t = static_cast<const std::uint8_t *>(raw) + image;
    if (!(t[kTrailerFlag] & 1))
        return;
    const std::uint8_t L = t[kTrailerLow], H = t[kTrailerHigh];
    std::uint8_t low[4], high[4];
    // A mono frame has one pair of levels, copied to all four channels. An empty or reversed pair,
    // such as L = 90 and H = 90, becomes the full 0 to 255.
    for (int k = 0; k < 4; ++k) {
        low[k] = L < H ? L : 0;
        high[k] = L < H ? H : 255;
    }
    ApplyLevelRange(low, high);
    fwdEvent(this, kLevelRangeEvent);
    SaveLevelRange(low, high);
}

void PlBase::RestoreLevelRange()
{
    if (!cameraRange(model) || !store || !store->tree())
        return;
    const std::uint16_t stored = store->GetU16Clamped("LevelRange", 0, 0, 0xFFFF);
    // 65534 is -2 stored as an unsigned 16-bit value. Values other than 2 and 65534 restore as
    // fixed levels.
    const std::int16_t mode = stored == 2 ? 2 : stored == 65534 ? -2 : 0;
    const std::uint32_t lo = store->GetU32("LevelRangeLow", 0), hi = store->GetU32("LevelRangeHigh", 0xFFFFFFFFu);
    // These are the defaults for absent keys, the full range on four channels, so there is nothing
    // to replay.
    if (lo == 0 && hi == 0xFFFFFFFFu)
        return;
    std::uint16_t low[4], high[4];
    for (int k = 0; k < 4; ++k) {
        // Channel k sits in byte k, lowest first: 0x40302010 gives 16, 32, 48 and 64.
        low[k] = std::uint16_t((lo >> (8 * k)) & 0xFF);
        high[k] = std::uint16_t((hi >> (8 * k)) & 0xFF);
    }
    ORVIKCAM_LOG_IF(kLogNormalMask,
                    "%s: levelrange = %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)",
                    "InitPipeLineStep2", std::uint16_t(mode), low[0], low[1], low[2], low[3], high[0], high[1],
                    high[2], high[3]);
    SetLevelRangeV2(mode, nullptr, low, high);
}

} // namespace orvikcam
