/*
 * Runs a camera object from construction to close: it opens the device, restores stored sizes,
 * starts and stops streaming, and passes events to the application. Hooks installed by start route
 * pipeline and device notices into one event entry, which calls the application directly or queues
 * the code for a callback thread. Start sets the started flag early, stop undoes the start only
 * while that flag is set, and close stops, releases the device and deletes the object. Model flags
 * choose between hardware and software paths throughout, and a missing model reads as no flags.
 */
#include "baseimpl.h"

#include "binning.h"
#include "cpupolicy.h"
#include "processstart.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "onproc_p.h"
#include "orvikcamlog.h"
#include "processstate.h"
#include "usb_transport.h"
#include "usb_device.h"
#include "winapi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orvikcam {

const GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kIidZIvoduze = {0x66B8EAB5, 0xB594, 0x4141, {0x95, 0xFC, 0x69, 0x1A, 0x81, 0xB4, 0x45, 0xF6}};
const GUID kIidStillImage = {0xE978EEA0, 0xA0FF, 0x465F, {0xAB, 0x35, 0x65, 0x90, 0x7B, 0x8C, 0x62, 0xAC}};
const GUID kIidSerialNumber = {0xE12D4B13, 0x333F, 0x4EAE, {0xBC, 0x89, 0x04, 0x46, 0xD1, 0xFC, 0x63, 0x4D}};
const GUID kIidInternal = {0xF58A8E13, 0x175A, 0x40DB, {0xA2, 0xB2, 0x41, 0xCA, 0x34, 0x07, 0xCB, 0x96}};
const GUID kIidPreset = {0x6462E923, 0x5FB3, 0x449B, {0xBA, 0x1B, 0x48, 0xA7, 0x9F, 0xB8, 0x0A, 0x8A}};
const GUID kIidVersion = {0xFC69B0C7, 0x6140, 0x4FE7, {0xB3, 0x85, 0x47, 0x3E, 0x5E, 0xA8, 0x78, 0x87}};
const GUID kIidST4 = {0x29867037, 0x78A9, 0x432F, {0xBF, 0x33, 0xA3, 0xCF, 0xE0, 0xD6, 0xC9, 0xB3}};
const GUID kIidUpdate = {0x5C87A638, 0x4574, 0x40D4, {0x9E, 0x1D, 0x69, 0xD7, 0x0F, 0xCD, 0xB2, 0x32}};

namespace {

bool sameGuid(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

constexpr std::uint32_t kMaxNodes = 1024;
constexpr int kOptionBits[6] = {24, 48, 32, 8, 16, 64};
// One of these flag bits is enough to make the constructor ask for a separate callback thread.
constexpr std::uint64_t kNetworkMask = 0x1E00000000000ull;


} // namespace

std::uint8_t *alignedBlock(std::size_t bytes, bool zero)
{
    if (bytes == 0)
        return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so 1000 bytes become 1024.
    // Zeroing covers the rounded size, not just the bytes asked for.
    const std::size_t rounded = (bytes + 255) / 256 * 256;
    auto *p = static_cast<std::uint8_t *>(std::aligned_alloc(256, rounded));
    if (p && zero)
        std::memset(p, 0, rounded);
    return p;
}

// Counterpart of alignedBlock. A null block is fine, so callers free without testing.
void freeBlock(void *block) { std::free(block); }

namespace {
std::atomic<ConstructionProbe> g_probe{nullptr};
// Set by close on the object's own callback thread.
thread_local bool t_closedInCallback = false;
} // namespace

void setConstructionProbe(ConstructionProbe probe) { g_probe = probe; }

void constructionStep(int step)
{
    // The pointer is loaded once, so a probe cleared by another thread between the test and the
    // call cannot lead to a null call.
    if (ConstructionProbe p = g_probe.load())
        p(step);
}

// An option outside the table falls back to 24 bits.
int rgbOptionBits(std::uint32_t option) { return option < 6 ? kOptionBits[option] : 24; }

std::size_t paddedImageBytes(int bits, std::uint32_t width, std::uint32_t height)
{
    // Rows are padded to whole 32-bit words. A 24-bit row of 101 pixels has 2424 bits, which takes
    // 76 words or 304 bytes instead of 303. The cast to size_t comes first so that large images do
    // not overflow 32 bits.
    return (std::size_t(bits) * width + 31) / 32 * 4 * height;
}

// ---- limiter and statistics ----------------------------------------------

void FrameRateLimiter::setTarget(std::uint32_t fps)
{
    target = std::min<std::uint32_t>(fps, 63);
    // The interval counts 10 ms slots between frames: 30 fps gives 3, 63 fps gives 1. A target of
    // 0 turns limiting off in pass, and the guard here avoids dividing by it.
    interval = target ? 100 / target : 0;
    lastSlot = 0;
    history = 0;
}

namespace {
// The lowest n bits; all 64 from 64 on (no undefined shift).
std::uint64_t lowMask(std::uint32_t n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }
} // namespace

// Bit n of history says that a frame passed n slots ago, one slot being 10 ms. A frame passes when
// the last interval slots are empty, or one slot early if the wider span holds exactly one passed
// frame. At target 10 the interval is 10 and the span 17: a frame 9 slots after the last one
// passes, one 8 slots after is refused.
bool FrameRateLimiter::pass(bool force, std::uint32_t tick)
{
    if (force || bypass || target == 0)
        return true;
    const std::uint32_t slot = tick / 10;
    const std::uint32_t d = slot - lastSlot;
    // lastSlot moves on for refused frames as well, because history is shifted by the same
    // distance in this call. Updating only one of them would misplace the older bits.
    lastSlot = slot;
    // A shift by 64 or more is undefined in C++, and after such a gap no earlier frame matters, so
    // history restarts with this frame alone.
    if (d >= 64) {
        history = 1;
        return true;
    }
    history <<= d;
    const std::uint32_t w = interval;
    if (!(history & lowMask(w))) {
        history |= 1;
        return true;
    }
    if (w > 0 && (history & lowMask(w - 1)))
        return false;
    // The span is held at 0 for high targets, where the unsigned subtraction would wrap. At target
    // 50 it is 1 slot, so a frame one slot early finds no bit in it and is refused.
    const std::uint32_t span = 200 / target >= 3 ? 200 / target - 3 : 0;
    if (__builtin_popcountll(history & lowMask(span)) == 1) {
        history |= 1;
        return true;
    }
    return false;
}

void FrameStatistics::add(std::uint32_t tick)
{
    if (count > 0) {
        // Adding 19 steps back one place in the ring of 20 without going negative: next = 0 gives
        // 19. Samples closer than 200 ms to the newest are dropped, so a full ring spans at least
        // 3.8 seconds.
        const Sample &newest = ring[(next + 19) % 20];
        if (tick - newest.tick < 200)
            return;
    }
    ring[next] = Sample{tick, grabbed, delivered};
    next = (next + 1) % 20;
    if (count < 20)
        ++count;
    else
        oldest = (oldest + 1) % 20;
}

// ---- construction ----------------------------------------------------------

HRESULT SiblingInterface::QueryInterface(const GUID &iid, void **out) { return m_owner->QueryInterface(iid, out); }

BaseImpl::BaseImpl(std::uint32_t frontBufferBytes, const ModelRecord *record, Implcfg *store)
    : ZIvoduzeStillImage(this)
    , ZIvoduzeSerialNumber(this)
    , ZIvoduzeInternal(this)
    , ZIvoduzePreset(this)
    , ZIvoduzeVersion(this)
    , ZIvoduzeST4(this)
    , ZIvoduzeUpdate(this)
    , m_model(record)
    , m_store(store)
    , m_frontBytes(frontBufferBytes)
{
    constructionStep(1);
    // 1. The front buffer.
    m_realSizeTable = record && record->finalResTable;
    // The count from the switches is held between 2 and kMaxNodes, while the node array below is
    // allocated at the maximum whatever the count.
    m_frontCount = std::clamp<std::uint32_t>(loadSwitches().frontEnd, 2, kMaxNodes);
    m_nodes.reset(new FrontNode[kMaxNodes]);
    // 2. State.
    const std::uint64_t f = flags();
    m_callbackThreadWanted = (f & kNetworkMask) != 0;
    m_realTime = loadSwitches().realTime;
    m_resolution = record ? record->defaultResolution : 0;
    // 3. Queues and threads.
    m_backLength = std::clamp<std::uint32_t>(loadSwitches().backEnd, 2, kMaxNodes);
    // 4. Software trigger for models without a trigger of their own.
    if (!(f & (MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL)))
        m_softTrigger = std::make_unique<Win::AutoResetEvent>(false);
}

BaseImpl::~BaseImpl()
{
    freeQueues();
    fini_frontbuffer();
    freeBlock(m_complementary);
}

std::uint64_t BaseImpl::flags() const { return m_model ? m_model->flags : 0; }

std::uint32_t BaseImpl::videoResCount() const { return m_model ? m_model->videoResCount : 0; }
std::uint32_t BaseImpl::stillResCount() const { return m_model ? m_model->stillResCount : 0; }

// On failure both sizes become 0, so a caller that ignores the result works with an empty image
// and not with stale numbers.
bool BaseImpl::resolutionSize(std::uint32_t r, std::uint32_t &width, std::uint32_t &height) const
{
    int w = 0, h = 0;
    if (!m_pipeline || !m_pipeline->resolutionSize(std::uint8_t(r), w, h) || w <= 0 || h <= 0) {
        width = height = 0;
        return false;
    }
    width = std::uint32_t(w);
    height = std::uint32_t(h);
    return true;
}

HRESULT BaseImpl::QueryInterface(const GUID &iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Each interface is a separate base of this object, so the cast can change the address and
    // must match the iid. No reference is counted here: the pointers last until close() deletes
    // the object.
    if (sameGuid(iid, kIidUnknown) || sameGuid(iid, kIidZIvoduze))
        *out = static_cast<ZIvoduze *>(this);
    else if (sameGuid(iid, kIidStillImage))
        *out = static_cast<ZIvoduzeStillImage *>(this);
    else if (sameGuid(iid, kIidSerialNumber))
        *out = static_cast<ZIvoduzeSerialNumber *>(this);
    else if (sameGuid(iid, kIidInternal))
        *out = static_cast<ZIvoduzeInternal *>(this);
    else if (sameGuid(iid, kIidPreset))
        *out = static_cast<ZIvoduzePreset *>(this);
    else if (sameGuid(iid, kIidVersion))
        *out = static_cast<ZIvoduzeVersion *>(this);
    else if (sameGuid(iid, kIidST4))
        *out = static_cast<ZIvoduzeST4 *>(this);
    else if (sameGuid(iid, kIidUpdate))
        *out = static_cast<ZIvoduzeUpdate *>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

// ---- open ------------------------------------------------------------------

HRESULT BaseImpl::EnsureDeviceOpen()
{
    if (!m_pipeline || !m_device)
        return E_UNEXPECTED;
    m_pipeline->EnsureOpen(networkHooks(), nullptr);
    // The outcome is read from the device, not from the EnsureOpen call. Non-negative codes all
    // become S_OK.
    return m_device->m_hrOpen < 0 ? m_device->m_hrOpen : S_OK;
}

bool BaseImpl::onThread(int index) const
{
    // An id of 0 marks a thread that is not running and matches no caller.
    const std::uint32_t id = m_threadIds[index].load();
    return id && id == Win::GetCurrentThreadId();
}

bool BaseImpl::onOwnThread() const
{
    for (int i = 0; i < 4; ++i)
        if (onThread(i))
            return true;
    return false;
}

// Keeps calls off the object's own threads while it is started. Before start and after stop every
// thread is accepted.
HRESULT BaseImpl::CheckWrongThread() const
{
    if (m_started && onOwnThread()) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: wrong thread", "CheckWrongThread");
        return RPC_E_WRONG_THREAD;
    }
    return S_OK;
}

void BaseImpl::FirstOpen()
{
    EnsureDeviceOpen();
    const HRESULT hrOpen = m_device ? m_device->m_hrOpen : E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: HrOpen = 0x%08x", "FirstOpen", unsigned(hrOpen));
    // With the store's updatefw set, set-up ends here: no versions are read, no stored sizes
    // applied and the pipeline is not prepared.
    if (m_store && m_store->updatefw())
        return;
    if (hrOpen < 0)
        return;
    // The version queries serve the log only, so the device is not asked when normal logging is
    // off.
    if (processState().flags.load() & kLogNormalMask) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: revision = %hu", "FirstOpen", m_device->GetRevision());
        char text[32] = {};
        HRESULT hr = m_device->GetHwVersion(text);
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%08x, hwver = %s", "FirstOpen", unsigned(hr), text);
        std::memset(text, 0, sizeof text);
        hr = m_device->GetFwVersion(text);
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%08x, fwver = %s", "FirstOpen", unsigned(hr), text);
        if (m_usb) {
            std::uint16_t v = 0;
            hr = m_usb->GetFpgaVersion(&v);
            if (hr != E_NOTIMPL) {
                char fpga[16];
                // High byte, then low byte: 0x0102 is logged as 1.2.
                std::snprintf(fpga, sizeof fpga, "%hu.%hu", std::uint16_t(v >> 8), std::uint16_t(v & 0xFF));
                ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%08x, fpgaver = %s", "FirstOpen", unsigned(hr), fpga);
            }
        }
    }
    if (flags() & MF_ACCESSORY)
        return;
    if (m_store && m_store->tree()) {
        const std::uint32_t videos = videoResCount();
        if (videos > 1) {
            // The current value is the fallback, and the clamp keeps a stored index within the
            // model's list. A model with a single size skips the store, matching the condition
            // under which stop() writes these keys.
            m_resolution = m_store->GetU32Clamped("PreviewSize", m_resolution, 0, videos - 1);
            if (stillResCount() > 1)
                m_stillResolution = m_store->GetU32Clamped("StillSize", m_stillResolution, 0, stillResCount() - 1);
        }
    }
    m_pipeline->resolution = std::uint8_t(m_resolution);
    m_pipeline->First(std::uint8_t(m_resolution));
    RestoreStoredRoi();
}

// ---- events ----------------------------------------------------------------

void BaseImpl::EvtCallback(std::uint32_t code)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%x", "EvtCallback", code);
    // Codes above 24 bits are internal and do not reach the application. One of them marks the
    // device as failed.
    if (code > 0xFFFFFF) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%x", "PrivateEvent", code);
        if (code == 0x8007001Fu)
            m_deviceFailed = true;
        return;
    }
    // With a callback thread the code is queued and this call returns at once. Without one the
    // application's callback runs on whichever thread raised the event.
    if (m_callbackThread && m_callbackWake) {
        {
            std::lock_guard<std::mutex> lock(m_eventMutex);
            m_eventCodes.push_back(code);
        }
        // Woken after the push and outside the lock, so the thread finds the code in the queue and
        // need not wait for the mutex.
        m_callbackWake->set();
        return;
    }
    if (m_eventCallback)
        m_eventCallback(code, m_eventContext);
}

namespace {

// The window forwarder: context is the camera object.
void windowForwarder(unsigned code, void *context)
{
    auto *self = static_cast<BaseImpl *>(context);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%x", "HWND_CALLBACK", code);
    if (code < 0x1000000)
        Win::PostMessageW(self->m_window, self->m_message, code, 0);
    else
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%x", "PrivateEvent", code);
}

} // namespace

// Takes one code at a time, in order of arrival, and waits only once the queue is empty. A code
// taken while no callback is set is dropped.
void BaseImpl::threadCallback()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "thread_callback");
    while (m_callbackRun) {
        std::uint32_t code = 0;
        bool got = false;
        {
            // The lock covers just the queue access. Holding it during the callback would deadlock
            // as soon as the callback raised another event.
            std::lock_guard<std::mutex> lock(m_eventMutex);
            if (!m_eventCodes.empty()) {
                code = m_eventCodes.front();
                m_eventCodes.pop_front();
                got = true;
            }
        }
        if (got) {
            if (m_eventCallback) {
                // close() sets this flag when called from inside the callback, which deletes the
                // object. It is thread-local, so it can still be read afterwards, whereas testing
                // m_callbackRun again would touch freed memory.
                t_closedInCallback = false;
                m_eventCallback(code, m_eventContext);
                if (t_closedInCallback)
                    return; // the object is gone
            }
        } else {
            m_callbackWake->wait(-1);
        }
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "thread_callback");
}

void BaseImpl::OnExposure()
{
    // The general event goes out first, then the dedicated callback. The latter always runs on the
    // raising thread, even when the event itself was queued. The handlers below follow the same
    // pattern.
    EvtCallback(ORVIKCAM_EVENT_EXPOSURE);
    if (m_exposureCallback)
        m_exposureCallback(m_exposureContext);
}

void BaseImpl::OnTempTint(int temperature, int tint)
{
    EvtCallback(ORVIKCAM_EVENT_TEMPTINT);
    if (m_tempTintCallback)
        m_tempTintCallback(temperature, tint, m_tempTintContext);
}

void BaseImpl::OnWbGain(const int gains[3])
{
    EvtCallback(ORVIKCAM_EVENT_WBGAIN);
    if (m_wbGainCallback)
        m_wbGainCallback(gains, m_wbGainContext);
}

void BaseImpl::OnChrome()
{
    EvtCallback(ORVIKCAM_EVENT_CHROME);
    if (m_chromeCallback)
        m_chromeCallback(m_chromeContext);
}

void BaseImpl::OnBlack(const std::uint16_t levels[3])
{
    EvtCallback(ORVIKCAM_EVENT_BLACK);
    if (m_blackCallback)
        m_blackCallback(levels, m_blackContext);
}

void BaseImpl::OnFfc() { EvtCallback(ORVIKCAM_EVENT_FFC); }
void BaseImpl::OnDfc() { EvtCallback(ORVIKCAM_EVENT_DFC); }

void BaseImpl::installHooks()
{
    // The hooks capture this object and must not be called once it is deleted. Those for FFC and
    // DFC drop their three numbers and pass on only the event.
    if (!m_pipeline)
        return;
    m_pipeline->exposureHook = [this] { OnExposure(); };
    m_pipeline->chromeHook = [this] { OnChrome(); };
    m_pipeline->ffcHook = [this](int, int, int) { OnFfc(); };
    m_pipeline->dfcHook = [this](int, int, int) { OnDfc(); };
    m_pipeline->eventHook = [this](const std::uint32_t *code) {
        if (code)
            EvtCallback(*code);
    };
    if (m_device)
        m_device->m_eventCallback = [this](std::int32_t code) { EvtCallback(std::uint32_t(code)); };
}

// ---- life cycle --------------------------------------------------------------

HRESULT BaseImpl::start(OrvikcamDataCallback v1, OrvikcamDataCallback v2, OrvikcamDataCallback v4, void *extended,
                        void *provider, void *context, OrvikcamEventCallback event, void *eventContext,
                        void *window, std::uint32_t message)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "start");
    if (flags() & MF_ACCESSORY)
        return S_FALSE;
    if (m_started) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: already start", "start");
        return E_UNEXPECTED;
    }
    const HRESULT hrOpen = m_device ? m_device->m_hrOpen : E_UNEXPECTED;
    // A missing device yields E_UNEXPECTED, which is let through here, so an object without a
    // device can still start. Other open failures end the start before any state changes.
    if (hrOpen < 0 && hrOpen != E_UNEXPECTED) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: HrOpen = 0x%08x", "start", unsigned(hrOpen));
        return hrOpen;
    }
    {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        m_stats.clear();
    }
    m_grabOk = m_grabRetry = m_grabError = m_sequenceGap = 0;
    m_lastSequence = 0xFFFFFFFFu;
    // Set before the threads and buffers exist, because stop() does nothing without it and the
    // failure path below depends on stop() to clean up.
    m_started = true;
    m_deviceFailed = false;
    m_v1 = v1;
    m_v2 = v2;
    m_v4 = v4;
    m_extended = extended;
    m_provider = provider;
    m_context = context;
    m_tempTintCallback = nullptr;
    m_tempTintContext = nullptr;
    m_wbGainCallback = nullptr;
    m_wbGainContext = nullptr;
    // An event callback takes precedence over a window. Both are stored in the same callback and
    // context pair, so the event code needs no case for windows.
    if (event) {
        m_eventCallback = event;
        m_eventContext = eventContext;
        m_window = nullptr;
        m_message = 0;
    } else if (window) {
        m_eventCallback = windowForwarder;
        m_eventContext = this;
        m_window = window;
        m_message = message;
    } else {
        m_eventCallback = nullptr;
        m_eventContext = nullptr;
        m_window = nullptr;
        m_message = 0;
    }
    if (pullMode()) {
        m_exposureCallback = nullptr;
        m_exposureContext = nullptr;
        m_chromeCallback = nullptr;
        m_chromeContext = nullptr;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: backend = %d", "start", int(m_backLength));
        std::uint32_t w = 0, h = 0;
        resolutionSize(m_resolution, w, h);
        const int bits = rgbOptionBits(m_pipeline->rgbMode);
        // Sized for the larger of the two orientations, since row padding makes them differ. At 24
        // bits, 101 x 50 takes 15200 bytes but 50 x 101 takes 15352.
        const std::size_t bytes = std::max(paddedImageBytes(bits, w, h), paddedImageBytes(bits, h, w));
        std::lock_guard<std::mutex> lock(m_backMutex);
        for (std::uint32_t i = 0; i < m_backLength; ++i) {
            BackRecord r;
            r.data = alignedBlock(bytes, false);
            m_backFree.push_back(r);
        }
    }
    if (m_pipeline && m_pipeline->hasProcessor())
        onProc(*m_pipeline, [](auto &p) { return p.showAeRegion = false; });
    installHooks();
    const HRESULT hr = startStep(true);
    if (hr < 0) {
        // Each thread that exists is resumed before stop() is called, since a suspended thread
        // could never run to its end.
        for (auto *t : {m_grabThread.get(), m_pipelineThread.get(), m_callbackThread.get()})
            if (t)
                t->resume();
        stop();
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: failed, hr = 0x%08x", "start", unsigned(hr));
    } else {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: ok, hr = 0x%08x", "start", unsigned(hr));
    }
    return hr;
}

void BaseImpl::freeQueues()
{
    std::lock_guard<std::mutex> lock(m_backMutex);
    // The records hold plain pointers, so the blocks must be freed before the lists are cleared.
    for (auto *q : {&m_backFree, &m_backReady, &m_backStill})
        for (BackRecord &r : *q)
            freeBlock(r.data);
    m_backFree.clear();
    m_backReady.clear();
    m_backStill.clear();
    for (std::uint8_t *p : m_spare)
        freeBlock(p);
    m_spare.clear();
    freeBlock(m_pushOut);
    // stop() and the destructor both come through here. Resetting the pointer and clearing the
    // lists makes the second pass harmless.
    m_pushOut = nullptr;
    m_pushOutBytes = 0;
}

void BaseImpl::stop()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "stop");
    // A second stop, or one without a start, only logs. close() and the failure path of start()
    // can therefore call this freely.
    if (!(flags() & MF_ACCESSORY) && m_started) {
        // This step comes first and the queues are freed near the end, so the buffers outlast the
        // pipeline and camera shutdown in between.
        stopStep();
        cpuPolicyStop(flags());
        if (m_store && m_store->tree() && videoResCount() > 1) {
            m_store->PutU32("PreviewSize", m_resolution);
            if (stillResCount() > 1)
                m_store->PutU32("StillSize", m_stillResolution);
        }
        if (m_pipeline) {
            // Settings are flushed while the pipeline still has its processor, and before the
            // optional dump of the store.
            m_pipeline->FlushCfg();
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "Fini");
            m_pipeline->started = false;
            if (flags() & MF_ISP)
                m_pipeline->ispModel = false;
            if (flags() & MF_PRECISE_FRAMERATE)
                m_pipeline->precise = 0;
            m_pipeline->StopProcessor();
        }
        if (m_dumpAtStop && m_store && m_store->tree())
            m_store->dump(nullptr);
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: StopCamera", "stop");
        StopCamera();
        if (m_usb) {
            // Revisions below 256 switch off the fan and cooler and close USB here. Later ones get
            // a single vendor request and stay open until close(), which tests the same limit.
            if (m_usb->m_revision < 256) {
                if (flags() & MF_FAN)
                    m_usb->SetFan(0);
                if ((flags() & MF_TEC_ONOFF) && (flags() & MF_TEC))
                    m_usb->SetTec(false);
                m_usb->CloseUSB();
            } else {
                ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "bNewStop");
                SetupRecord s{};
                s.direction = 0;
                s.request = 0x8B;
                m_usb->VenReq(s, nullptr, 0, nullptr, true);
            }
        }
        freeQueues();
        {
            std::lock_guard<std::mutex> lock(m_snapMutex);
            m_snaps.clear();
        }
        m_snapPending = false;
        // Cleared last, so the object counts as started, and refuses another start, until its
        // queues are gone.
        m_started = false;
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "stop");
}

void BaseImpl::close()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "close");
    // Closed from this object's callback thread: that thread leaves its loop without touching the object.
    if (onThread(2))
        t_closedInCallback = true;
    if (flags() & MF_ACCESSORY) {
        if (m_usb)
            m_usb->CloseUSB();
    } else {
        stop();
    }
    // stop() must run before this, because it still sends requests to the device. The handle is
    // deleted after USB is closed, whichever of the two functions closed it.
    if (m_usb) {
        if (m_usb->m_revision >= 256)
            m_usb->CloseUSB();
        m_usb->DelHandle();
    } else if (m_device) {
        m_device->close();
    }
    // No member may be used past this point. The log line that follows needs only constants.
    delete this;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "close");
}

HRESULT BaseImpl::pause(bool on)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "pause", int(on));
    if (!m_started)
        return E_UNEXPECTED;
    if (m_paused == on)
        return S_FALSE;
    if (m_device)
        m_device->Pause(on);
    // The grab thread may pause from within a callback and must not interrupt itself. For other
    // callers the state below changes between the two interrupt calls.
    const bool onGrab = onThread(0);
    if (!onGrab)
        interrupt_grab(true);
    m_paused = on;
    m_lastAttemptTick = 0;
    m_lastGoodTick = 0;
    if (!onGrab)
        interrupt_grab(false);
    return S_OK;
}

HRESULT BaseImpl::trigger(std::uint16_t n)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu", "trigger", n);
    if ((flags() & MF_TRIGGER_SINGLE) && n > 1)
        return E_INVALIDARG;
    if (!m_started)
        return E_UNEXPECTED;
    // Outside trigger mode the call is refused. Models with a trigger of their own then hand the
    // count to the device, and the rest emulate it below.
    if (!inTriggerMode()) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: trigger must trigger mode", "trigger");
        return E_UNEXPECTED;
    }
    if (flags() & (MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL))
        return m_device->Trigger(n);
    // Earlier frames are flushed before the countdown is set, so they are not taken for triggered
    // ones.
    flushFrames(3);
    // 0xFFFF asks for continuous triggering and becomes 2147483647 frames, in practice endless.
    // Other values are used as they are, so 0 leaves nothing to deliver.
    m_triggerCountdown = n == 0xFFFF ? 0x7FFFFFFF : std::int32_t(n);
    if (m_softTrigger)
        m_softTrigger->set();
    return S_OK;
}

HRESULT BaseImpl::snap(std::uint32_t r, std::uint32_t count, bool raw, std::uint64_t tag)
{
    if (count == 0)
        return E_INVALIDARG;
    if (!m_started)
        return E_UNEXPECTED;
    if (inTriggerMode()) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: cannot snap in trigger mode", "snap");
        return E_UNEXPECTED;
    }
    // Two special values pick a size: all F means the current resolution, all E the still
    // resolution, or the current one on models without stills. An explicit index equal to the
    // current resolution works on every model, while others need still support and must lie within
    // its list.
    if (r == 0xFFFFFFFFu)
        r = m_resolution;
    else if (r == 0xEEEEEEEEu)
        r = stillResCount() ? m_stillResolution : m_resolution;
    else if (r != m_resolution) {
        if (!stillResCount())
            return E_NOTIMPL;
        if (r >= stillResCount())
            return E_INVALIDARG;
    }
    {
        std::lock_guard<std::mutex> lock(m_snapMutex);
        m_snaps.push_back(SnapRequest{r, count, tag, raw});
    }
    // Raised after the request is in the list, so whoever sees the flag finds something to take.
    m_snapPending = true;
    return S_OK;
}

void BaseImpl::Binning(void *data, std::uint32_t &width, std::uint32_t &height, std::uint8_t factor,
                       std::uint8_t mode, std::uint8_t pixelFormat) const
{
    if (factor < 2 || factor > 8)
        return;
    // The size changes only if binFrame succeeded, so after a refusal width and height still
    // describe the data.
    if (binFrame(data, width, height, factor, mode, pixelFormat, !(flags() & MF_MONO))) {
        // The division comes before the mask, which rounds down to an even number: 1001 / 3 is
        // 333, stored as 332.
        width = width / factor & ~1u;
        height = height / factor & ~1u;
    }
}

} // namespace orvikcam
