// Frame delivery: processing a front frame, the push callbacks, the pull
// queues with their copy, and the synchronous trigger.

#include "baseimpl.h"

#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "pixelconversions.h"

#include <algorithm>
#include <cstring>

namespace orvikcam {

static_assert(sizeof(OrvikcamFrameInfo) == 40);
static_assert(sizeof(OrvikcamFrameInfoV2) == 24);
static_assert(sizeof(OrvikcamBitmapHeader) == 40);
static_assert(sizeof(FrameInfo) == sizeof(OrvikcamFrameInfo));

namespace {

constexpr std::uint8_t kRawBits[12] = {8, 10, 12, 14, 16, 12, 16, 24, 24, 8, 12, 12};
constexpr std::uint8_t kRawBytes[12] = {1, 2, 2, 2, 2, 2, 2, 3, 3, 1, 2, 2};

bool sixteenBitOption(std::uint32_t e) { return e == 1 || e == 4 || e == 5; }

} // namespace

HRESULT CheckBits(int bits, std::uint32_t e)
{
    if (bits == 0) {
        if (e <= 5)
            return S_OK;
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_INVALIDARG, e = %u", "CheckBits", e);
        return E_INVALIDARG;
    }
    if (bits == 8 || bits == 24 || bits == 32) {
        if (e == 0 || e == 2 || e == 3)
            return S_OK;
    } else if (bits == 16 || bits == 48 || bits == 64) {
        if (e == 1 || e == 4 || e == 5)
            return S_OK;
    } else {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_INVALIDARG, bits = %d", "CheckBits", bits);
        return E_INVALIDARG;
    }
    ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_INVALIDARG, e = %u, bits = %d", "CheckBits", e, bits);
    return E_INVALIDARG;
}

bool RowPitchFits(std::uint32_t width, int bits, std::uint32_t rowPitch, int rawBytesPerPixel)
{
    if (rowPitch == 0 || rowPitch == 0xFFFFFFFFu)
        return true;
    const std::size_t packed = rawBytesPerPixel ? std::size_t(width) * std::size_t(rawBytesPerPixel)
                                                : std::size_t(bits / 8) * width;
    return rowPitch >= packed;
}

HRESULT CopyRawFrame(const std::uint8_t *src, std::uint32_t width, std::uint32_t height, int bpp, void *buffer,
                     std::uint32_t rowPitch)
{
    const std::size_t row = std::size_t(width) * std::size_t(bpp);
    std::size_t pitch = row;
    if (rowPitch != 0 && rowPitch != 0xFFFFFFFFu) {
        if (rowPitch < row) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_OUTOFMEMORY, rowpitch = %d", "pullbuffer", int(rowPitch));
            return E_OUTOFMEMORY;
        }
        pitch = rowPitch;
    }
    auto *dst = static_cast<std::uint8_t *>(buffer);
    if (pitch == row) {
        std::memcpy(dst, src, row * height);
        return S_OK;
    }
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(dst + y * pitch, src + y * row, row);
    return S_OK;
}

HRESULT CopyPulledFrame(const std::uint8_t *src, std::uint32_t width, std::uint32_t height, std::uint32_t e,
                        void *buffer, int bits, std::uint32_t rowPitch)
{
    if (bits == 0)
        return S_OK; // nothing is defined for 0 bits: the frame is consumed, the buffer left alone
    const int srcBits = rgbOptionBits(e);
    const std::size_t srcRow = (srcBits == 32 || srcBits == 64) ? std::size_t(srcBits / 8) * width
                                                                 : (std::size_t(srcBits) * width + 31) / 32 * 4;
    const std::size_t packed = std::size_t(bits / 8) * width;
    std::size_t pitch;
    if (rowPitch == 0)
        pitch = (bits == 32 || bits == 64) ? packed : (std::size_t(bits) * width + 31) / 32 * 4;
    else if (rowPitch == 0xFFFFFFFFu)
        pitch = packed;
    else if (rowPitch < packed) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_OUTOFMEMORY, rowpitch = %d", "pullbuffer", int(rowPitch));
        return E_OUTOFMEMORY;
    } else
        pitch = rowPitch;
    auto *dst = static_cast<std::uint8_t *>(buffer);
    const int srcPixel = srcBits / 8;
    const bool same = srcBits == bits;
    if (same && pitch == srcRow) {
        std::memcpy(dst, src, srcRow * height);
        return S_OK;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t *s = src + y * srcRow;
        std::uint8_t *d = dst + y * pitch;
        if (same) {
            std::memcpy(d, s, packed);
            continue;
        }
        if (!sixteenBitOption(e)) {
            // One loop per case, the choice made once a row.
            if (bits == 8) {
                for (std::uint32_t x = 0; x < width; ++x)
                    d[x] = s[std::size_t(x) * srcPixel];
            } else if (bits == 24 && e == 3) {
                for (std::uint32_t x = 0; x < width; ++x)
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
            } else if (bits == 24) {
                for (std::uint32_t x = 0; x < width; ++x)
                    std::memcpy(d + 3 * x, s + std::size_t(x) * srcPixel, 3);
            } else if (bits == 32 && e == 3) {
                for (std::uint32_t x = 0; x < width; ++x)
                    d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = s[x];
            } else if (bits == 32) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    d[4 * x] = s[3 * x];
                    d[4 * x + 1] = s[3 * x + 1];
                    d[4 * x + 2] = s[3 * x + 2];
                    d[4 * x + 3] = 0;
                }
            }
        } else {
            const auto *s16 = reinterpret_cast<const std::uint16_t *>(s);
            auto *d16 = reinterpret_cast<std::uint16_t *>(d);
            const int n = srcPixel / 2;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint16_t *p = s16 + std::size_t(x) * n;
                switch (bits) {
                case 16:
                    d16[x] = p[0];
                    break;
                case 48:
                    if (e == 4)
                        d16[3 * x] = d16[3 * x + 1] = d16[3 * x + 2] = p[0];
                    else
                        std::memcpy(d16 + 3 * x, p, 6);
                    break;
                case 64:
                    if (e == 4)
                        d16[4 * x] = d16[4 * x + 1] = d16[4 * x + 2] = p[0];
                    else
                        std::memcpy(d16 + 4 * x, p, 6);
                    break;
                }
            }
        }
    }
    return S_OK;
}

// ---- processing --------------------------------------------------------------

bool BaseImpl::processInto(FrontNode &node, std::uint8_t *out, std::uint32_t &width, std::uint32_t &height,
                           bool still)
{
    resolutionSize(m_resolution, width, height);
    const std::uint8_t f = node.record.pixelFormat < 12 ? node.record.pixelFormat : m_pipeline->pixelFormat;
    if (flags() & 0x300000000ull)
        ConvertComplementary(node.record.buffer, width, height, f);
    const bool raw = m_store && m_store->rawOutput();
    const std::uint8_t binning = std::uint8_t(node.binMode | node.binFactor);
    if (raw) {
        std::uint32_t w = width, h = height;
        Binning(node.record.buffer, w, h, node.binFactor, node.binMode, f);
        width = w;
        height = h;
        std::memcpy(out, node.record.buffer, std::size_t(w) * h * (f < 12 ? kRawBytes[f] : 1));
        return true;
    }
    const RoiRect *region = node.record.cropped ? &node.record.region : nullptr;
    if (isWideFormat(f)) {
        const bool wide = sixteenBitOption(m_pipeline->rgbMode);
        m_pipeline->ProcessFrame16(static_cast<std::uint16_t *>(node.record.buffer), wide ? nullptr : out,
                                   wide ? reinterpret_cast<std::uint16_t *>(out) : nullptr, region, binning,
                                   still ? 1 : 0, node.record.received);
    } else {
        m_pipeline->ProcessFrame8(static_cast<std::uint8_t *>(node.record.buffer), out, region, binning,
                                  still ? 1 : 0, node.record.received);
    }
    if (node.binFactor >= 2 && node.binFactor <= 8) {
        width = width / node.binFactor & ~1u;
        height = height / node.binFactor & ~1u;
    }
    return true;
}

void BaseImpl::ConvertComplementary(void *data, std::uint32_t width, std::uint32_t height, std::uint8_t format)
{
    if (!(flags() & 0x300000000ull) || !m_complementary || !data)
        return;
    const std::size_t bytes = std::size_t(width) * height * (format < 12 ? kRawBytes[format] : 1);
    if (format == 10)
        ComplementaryToPrimary12(static_cast<const std::uint16_t *>(data),
                                 reinterpret_cast<std::uint16_t *>(m_complementary), std::int32_t(width),
                                 std::int32_t(height));
    else
        ComplementaryToPrimary8(static_cast<const std::uint8_t *>(data), m_complementary, std::int32_t(width),
                                std::int32_t(height));
    std::memcpy(data, m_complementary, bytes);
}

void BaseImpl::callPush(const void *image, const OrvikcamBitmapHeader *header, const OrvikcamFrameInfo *info,
                        int isSnap, bool force)
{
    if (m_pipelineState != kThreadRunning && !isSnap && !force)
        return;
    if (m_v4)
        m_v4(image, info, isSnap, m_context);
    else if (m_v2)
        m_v2(image, info, isSnap, m_context);
    else if (m_v1)
        m_v1(image, header, isSnap, m_context);
}

void BaseImpl::deliverFrame(FrontNode &node, std::uint8_t *out, bool still, bool draining)
{
    std::uint32_t w = 0, h = 0;
    processInto(node, out, w, h, still);
    ++m_pipelineFrames;
    OrvikcamFrameInfo info = PublicFrameInfo(node.record.info);
    info.width = w;
    info.height = h;
    OrvikcamBitmapHeader header{};
    header.biSize = 40;
    header.biWidth = int(w);
    header.biHeight = int(h);
    header.biPlanes = 1;
    const bool raw = m_store && m_store->rawOutput();
    const std::uint8_t f = node.record.pixelFormat < 12 ? node.record.pixelFormat : 0;
    if (raw) {
        header.biBitCount = kRawBits[f];
        header.biSizeImage = w * h * kRawBytes[f];
    } else {
        const int bits = rgbOptionBits(m_pipeline->rgbMode);
        header.biBitCount = std::uint16_t(bits);
        header.biSizeImage = std::uint32_t(paddedImageBytes(bits, w, h));
    }
    // After a device failure the frames read before it still go out (the
    // status turns negative before the state drops to 0).
    const bool failing = draining || m_status < 0;
    if (m_pipelineState == kThreadRunning || failing)
        callPush(out, &header, &info, still ? 1 : 0, failing);
}

// ---- pulls -------------------------------------------------------------------

HRESULT BaseImpl::pullbuffer(std::deque<BackRecord> &queue, bool still, void *buffer, int bits, int rowPitch,
                             OrvikcamFrameInfo *info)
{
    const bool rawOption = m_store && m_store->rawOutput();
    const std::uint32_t e = m_pipeline ? m_pipeline->rgbMode : 0;
    if (!still && !rawOption) {
        const HRESULT hr = CheckBits(bits, e);
        if (hr < 0)
            return hr;
    }
    BackRecord rec;
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        if (queue.empty() || !queue.front().data || !queue.front().info.width || !queue.front().info.height) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: E_PENDING", "pullbuffer");
            return E_PENDING;
        }
        if (!buffer) {
            if (info)
                *info = queue.front().info;
            return S_OK;
        }
        // A row pitch too small for the frame leaves it queued.
        const BackRecord &next = queue.front();
        const bool raw = rawOption || next.raw;
        if (!RowPitchFits(next.info.width, bits, std::uint32_t(rowPitch),
                          raw ? (next.pixelFormat < 12 ? kRawBytes[next.pixelFormat] : 1) : 0)) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_OUTOFMEMORY, rowpitch = %d", "pullbuffer", rowPitch);
            return E_OUTOFMEMORY;
        }
        rec = queue.front();
        queue.pop_front();
    }
    HRESULT hr = S_OK;
    if (still && !rec.raw)
        hr = CheckBits(bits, e);
    if (hr >= 0) {
        if (info)
            *info = rec.info;
        if (rawOption || rec.raw)
            hr = CopyRawFrame(rec.data, rec.info.width, rec.info.height,
                              rec.pixelFormat < 12 ? kRawBytes[rec.pixelFormat] : 1, buffer, std::uint32_t(rowPitch));
        else
            hr = CopyPulledFrame(rec.data, rec.info.width, rec.info.height, e, buffer, bits, std::uint32_t(rowPitch));
    }
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        if (rec.spare)
            m_spare.push_back(rec.data);
        else
            m_backFree.push_back(rec);
    }
    m_backCv.notify_all();
    if (!still) {
        ++m_pullOk;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: hr = 0x%08x, ok = %u", "pullimageV3", unsigned(hr), m_pullOk.load());
    } else {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: hr = 0x%08x", "pullstillimageV3", unsigned(hr));
    }
    return hr;
}

HRESULT BaseImpl::pullFrom(bool still, void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    std::deque<BackRecord> &q = still ? m_backStill : m_backReady;
    if (!buffer) {
        std::lock_guard<std::mutex> lock(m_backMutex);
        if (q.empty()) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: pending", "peekbuffer");
            return E_PENDING;
        }
        if (info)
            *info = q.front().info;
        return S_OK;
    }
    return pullbuffer(q, still, buffer, bits, rowPitch, info);
}

HRESULT BaseImpl::PullImageV3(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    return pullFrom(false, buffer, bits, rowPitch, info);
}

HRESULT BaseImpl::PullStillImageV3(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    return pullFrom(true, buffer, bits, rowPitch, info);
}

HRESULT BaseImpl::PullImageV2(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    OrvikcamFrameInfo local{};
    const HRESULT hr = pullFrom(false, buffer, bits, rowPitch, &local);
    if (hr >= 0 && info)
        std::memcpy(info, &local, sizeof(OrvikcamFrameInfoV2));
    return hr;
}

HRESULT BaseImpl::PullStillImageV2(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    OrvikcamFrameInfo local{};
    const HRESULT hr = pullFrom(true, buffer, bits, rowPitch, &local);
    if (hr >= 0 && info)
        std::memcpy(info, &local, sizeof(OrvikcamFrameInfoV2));
    return hr;
}

HRESULT BaseImpl::triggersync(std::uint32_t timeout, void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: timeout = %u, bits = %d, rowpitch = %d", "triggersync", timeout, bits,
                    rowPitch);
    if (!buffer)
        return E_POINTER;
    if (!m_started)
        return E_UNEXPECTED;
    if (!pullMode()) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: triggersync must pull mode", "triggersync");
        return E_UNEXPECTED;
    }
    if (!m_triggerSync)
        m_triggerSync = std::make_unique<Win::AutoResetEvent>(false);
    m_triggerSyncWaiting = true;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu", "trigger", std::uint16_t(1));
    if (!inTriggerMode()) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: trigger must trigger mode", "trigger");
        m_triggerSyncWaiting = false;
        return E_UNEXPECTED;
    }
    if (flags() & (MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL)) {
        const HRESULT hr = m_device->Trigger(1);
        if (hr < 0) {
            m_triggerSyncWaiting = false;
            return hr;
        }
    } else {
        flushFrames(3);
        m_triggerCountdown = 1;
        if (m_softTrigger)
            m_softTrigger->set();
    }
    std::int64_t waitMs = -1;
    if (timeout == 0) {
        int p = 0, q = 0;
        m_pipeline->GetTriggerWaitParameters(&p, &q, nullptr);
        std::uint32_t e = m_pipeline->triggerModeTime;
        if (m_pipeline->proc8)
            e = m_pipeline->proc8->settings.exposureTime;
        else if (m_pipeline->proc16)
            e = m_pipeline->proc16->settings.exposureTime;
        // The exposure's microseconds counted as milliseconds, as the interface documents.
        std::uint64_t first = (std::uint64_t(e) * std::uint64_t(std::max(p, 0)) + 50) / 100;
        if (first > 0xFFFFFFFFull)
            first = 0;
        waitMs = std::int64_t(first) + q;
    } else if (timeout != 0xFFFFFFFFu) {
        waitMs = timeout;
    }
    m_triggerSync->wait(waitMs);
    m_triggerSyncWaiting = false;
    const HRESULT hr = pullbuffer(m_backReady, false, buffer, bits, rowPitch, info);
    return hr == E_PENDING ? RPC_E_TIMEOUT : hr;
}

} // namespace orvikcam
