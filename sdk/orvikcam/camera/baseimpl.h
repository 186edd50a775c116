#pragma once

// The camera object behind every handle: its interfaces, the front buffer
// between the grab and pipeline threads, the back-end queues of pull mode,
// the event dispatch and the life-cycle operations. A model's instance class
// (ImplUsb, implusb.h) derives from it and from the model's device class and
// supplies the four model operations at the end.
//
// Threads: start, stop and close are for one controlling thread; the pull
// operations, pause, trigger, flush and snap may run on any thread. The front
// lists have their mutex, the statistics theirs, the back-end queues share one
// mutex and condition variable, snap requests and event codes have their own.

#include "autoresetevent.h"
#include "frontbuffer.h"
#include "hresult.h"
#include "icam.h"
#include "manualresetevent.h"
#include "orvikcam.h"
#include "plbase.h"
#include "winthread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

class Implcfg;

namespace orvikcam {

struct ModelRecord;
class CUsb;
class BaseImpl;

// The frame record as the exports hand it out (the same 40-byte layout).
inline OrvikcamFrameInfo PublicFrameInfo(const FrameInfo &in)
{
    static_assert(sizeof(OrvikcamFrameInfo) == sizeof(FrameInfo));
    OrvikcamFrameInfo out;
    std::memcpy(&out, &in, sizeof out);
    return out;
}

// Interface identifiers of QueryInterface, in table order.
extern const GUID kIidUnknown;
extern const GUID kIidZIvoduze;
extern const GUID kIidStillImage;
extern const GUID kIidSerialNumber;
extern const GUID kIidInternal;
extern const GUID kIidPreset;
extern const GUID kIidVersion;
extern const GUID kIidST4;
extern const GUID kIidUpdate;

class IUnknownLike
{
public:
    virtual HRESULT QueryInterface(const GUID &iid, void **out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknownLike() = default;
};

// The handle's interface: the camera operations the exports forward to.
class ZIvoduze : public IUnknownLike
{
public:
    virtual HRESULT start(OrvikcamDataCallback v1, OrvikcamDataCallback v2, OrvikcamDataCallback v4,
                          void *extended, void *provider, void *context, OrvikcamEventCallback event,
                          void *eventContext, void *window, std::uint32_t message) = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual HRESULT pause(bool on) = 0;
    virtual HRESULT trigger(std::uint16_t count) = 0;
    virtual HRESULT triggersync(std::uint32_t timeoutMs, void *buffer, int bits, int rowPitch,
                                OrvikcamFrameInfo *info) = 0;
    virtual HRESULT flush() = 0;
    virtual HRESULT snap(std::uint32_t resolution, std::uint32_t count, bool raw, std::uint64_t tag) = 0;
    virtual HRESULT PullImageV2(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info) = 0;
    virtual HRESULT PullStillImageV2(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info) = 0;
    virtual HRESULT PullImageV3(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info) = 0;
    virtual HRESULT PullStillImageV3(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info) = 0;

protected:
    ~ZIvoduze() = default;
};

// A sibling interface: its IUnknown forwards to the object's.
class SiblingInterface : public IUnknownLike
{
public:
    explicit SiblingInterface(BaseImpl *owner) : m_owner(owner) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override;
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 2; }

protected:
    ~SiblingInterface() = default;
    BaseImpl *m_owner;
};
class ZIvoduzeStillImage : public SiblingInterface { using SiblingInterface::SiblingInterface; };
class ZIvoduzeSerialNumber : public SiblingInterface { using SiblingInterface::SiblingInterface; };
class ZIvoduzeInternal : public SiblingInterface { using SiblingInterface::SiblingInterface; };
class ZIvoduzePreset : public SiblingInterface { using SiblingInterface::SiblingInterface; };
class ZIvoduzeVersion : public SiblingInterface { using SiblingInterface::SiblingInterface; };
class ZIvoduzeST4 : public SiblingInterface { using SiblingInterface::SiblingInterface; };
class ZIvoduzeUpdate : public SiblingInterface { using SiblingInterface::SiblingInterface; };

// The pipeline's reports: each raises its event, then calls the user's callback.
class VyracamImplCallback
{
public:
    virtual void OnExposure() = 0;
    virtual void OnTempTint(int temperature, int tint) = 0;
    virtual void OnWbGain(const int gains[3]) = 0;
    virtual void OnChrome() = 0;
    virtual void OnBlack(const std::uint16_t levels[3]) = 0;
    virtual void OnFfc() = 0;
    virtual void OnDfc() = 0;

protected:
    ~VyracamImplCallback() = default;
};

// One front buffer.
struct FrontNode {
    FrameRecord record;        // buffer, format, region, readout window, info
    std::uint8_t *base = nullptr; // 256-byte aligned block of the front buffer size
    std::uint8_t binMode = 0;
    std::uint8_t binFactor = 1;
    std::uint32_t lineOffset = 0;
};

// Frame-rate limiter over 10 ms slots (statistics mutex held by the caller).
struct FrameRateLimiter {
    bool bypass = false;
    std::uint32_t target = 0;   // frames per second, 0 no limit
    std::uint32_t interval = 0; // slots between frames
    std::uint32_t lastSlot = 0;
    std::uint64_t history = 0;  // bit n: a frame passed n slots before lastSlot

    void setTarget(std::uint32_t fps);
    bool pass(bool force, std::uint32_t tick);
};

// 20-sample statistics ring: a sample at most every 200 ms.
struct FrameStatistics {
    struct Sample {
        std::uint32_t tick, grabbed, delivered;
    };
    std::uint32_t startTick = 0;
    std::uint32_t grabbed = 0;
    std::uint32_t delivered = 0;
    Sample ring[20] = {};
    std::uint32_t oldest = 0, next = 0, count = 0;

    void clear() { *this = FrameStatistics{}; }
    void add(std::uint32_t tick);
};

// A pull-mode frame.
struct BackRecord {
    std::uint8_t *data = nullptr;
    OrvikcamFrameInfo info{};
    std::uint8_t pixelFormat = 0;
    bool spare = false;
    bool raw = false;
};

struct SnapRequest {
    std::uint32_t resolution = 0;
    std::uint32_t count = 0;
    std::uint64_t tag = 0;
    bool raw = false;
};

// Test seam of the construction order: called with the step's number (1
// camera object, 2 device and pipeline, 8 links, 9 first open) when set.
using ConstructionProbe = void (*)(int step);
void setConstructionProbe(ConstructionProbe probe);
void constructionStep(int step);

// 256-byte aligned blocks of the camera object.
std::uint8_t *alignedBlock(std::size_t bytes, bool zero);
void freeBlock(void *block);

// Thread states.
constexpr std::int32_t kThreadStopped = 0;
constexpr std::int32_t kThreadInterrupt = 1;
constexpr std::int32_t kThreadParked = 2;
constexpr std::int32_t kThreadRunning = 3;

// Bits per pixel of the RGB options 0..5.
int rgbOptionBits(std::uint32_t option);
// Padded image bytes of an option at a size.
std::size_t paddedImageBytes(int bits, std::uint32_t width, std::uint32_t height);

// CheckBits: the caller's bit count against the RGB option.
HRESULT CheckBits(int bits, std::uint32_t option);
// The copy of one queued frame (width x height in the option's layout) into
// the caller's buffer at the requested bits and row pitch.
HRESULT CopyPulledFrame(const std::uint8_t *source, std::uint32_t width, std::uint32_t height,
                        std::uint32_t option, void *buffer, int bits, std::uint32_t rowPitch);
// Whether a caller's row pitch holds a row (0 and 0xFFFFFFFF always do);
// rawBytesPerPixel 0: the row of bits per pixel.
bool RowPitchFits(std::uint32_t width, int bits, std::uint32_t rowPitch, int rawBytesPerPixel);
// Packed raw rows of bytesPerPixel at the row pitch (0 and 0xFFFFFFFF packed).
HRESULT CopyRawFrame(const std::uint8_t *source, std::uint32_t width, std::uint32_t height, int bytesPerPixel,
                     void *buffer, std::uint32_t rowPitch);

class BaseImpl : public ZIvoduze,
                 public ZIvoduzeStillImage,
                 public ZIvoduzeSerialNumber,
                 public ZIvoduzeInternal,
                 public ZIvoduzePreset,
                 public VyracamImplCallback,
                 public ZIvoduzeVersion,
                 public ZIvoduzeST4,
                 public ZIvoduzeUpdate
{
public:
    // Takes the settings store over (deleted with the object, or when this
    // constructor throws).
    BaseImpl(std::uint32_t frontBufferBytes, const ModelRecord *record, Implcfg *store);
    BaseImpl(const BaseImpl &) = delete;
    BaseImpl &operator=(const BaseImpl &) = delete;
    virtual ~BaseImpl();

    // The handle this object is known by.
    ZIvoduze *handle() { return this; }
    static BaseImpl *fromHandle(ZIvoduze *h) { return static_cast<BaseImpl *>(h); }

    // IUnknown.
    HRESULT QueryInterface(const GUID &iid, void **out) override;
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 2; }

    // Life cycle.
    HRESULT start(OrvikcamDataCallback v1, OrvikcamDataCallback v2, OrvikcamDataCallback v4, void *extended,
                  void *provider, void *context, OrvikcamEventCallback event, void *eventContext, void *window,
                  std::uint32_t message) override;
    void stop() override;
    void close() override;
    HRESULT pause(bool on) override;
    HRESULT trigger(std::uint16_t count) override;
    HRESULT triggersync(std::uint32_t timeoutMs, void *buffer, int bits, int rowPitch,
                        OrvikcamFrameInfo *info) override;
    HRESULT flush() override { return HRESULT(flushFrames(3)); }
    HRESULT snap(std::uint32_t resolution, std::uint32_t count, bool raw, std::uint64_t tag) override;
    HRESULT PullImageV2(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info) override;
    HRESULT PullStillImageV2(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info) override;
    HRESULT PullImageV3(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info) override;
    HRESULT PullStillImageV3(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info) override;

    // VyracamImplCallback.
    void OnExposure() override;
    void OnTempTint(int temperature, int tint) override;
    void OnWbGain(const int gains[3]) override;
    void OnChrome() override;
    void OnBlack(const std::uint16_t levels[3]) override;
    void OnFfc() override;
    void OnDfc() override;

    // The model's operations (instance class).
    virtual HRESULT StartCamera(std::uint32_t resolution, HRESULT openResult) = 0;
    virtual void StopCamera() = 0;
    virtual void SwitchStill(std::uint32_t resolution, bool still, std::uint32_t extra) = 0;
    virtual GrabResult *GrabFrame(GrabResult *result, void *image, void *rawCopy, int outputBits,
                                  Win::ManualResetEvent *abortEvent, std::uint32_t resolution) = 0;

    // Called once by the instance class after construction.
    void FirstOpen();
    // The device open step of the operations that need the device; the
    // stored open status when that is a failure.
    HRESULT EnsureDeviceOpen();
    // RPC_E_WRONG_THREAD on one of the object's threads while started.
    HRESULT CheckWrongThread() const;

    // Threads and front buffer.
    HRESULT startStep(bool startCamera);
    void stopStep();
    void stopThread();
    bool interrupt_grab(bool park);
    void interrupt_pipeline(bool park);
    void init_frontbuffer(std::uint32_t resolution, std::uint8_t pixelFormat);
    void fini_frontbuffer();
    // Synchronous reads for callers that run no pipeline thread: the oldest
    // front frame as 24-bit (or raw) into buffer; S_FALSE after waiting when
    // none was ready (the wait ends with a frame, a stop or callerEvent).
    HRESULT pullax(void *buffer, std::uint32_t length, Win::ManualResetEvent *callerEvent, std::uint64_t *timestamp);
    // One still into buffer through the model's grab at the still index.
    HRESULT pullaxstill(void *buffer, Win::ManualResetEvent *callerEvent);
    // Frames moved (bit 1 queues, bit 0 device memory), or a negative device error.
    std::int32_t flushFrames(std::uint32_t flags);
    void EvtCallback(std::uint32_t code);
    void putFrameRate(std::uint32_t fps);
    void putNoFrameTimeout(std::uint32_t ms) { m_noFrameTimeout = ms; }
    // The effective no-frame time-out in ms (0 off).
    std::uint32_t noFrameTimeoutMs() const;

    // Complementary-colour raw data to primary colours in place (models with
    // those flags; format 10 the 12-bit form).
    void ConvertComplementary(void *data, std::uint32_t width, std::uint32_t height, std::uint8_t format);
    // Binning of a raw frame in place; width and height become the binned ones.
    void Binning(void *data, std::uint32_t &width, std::uint32_t &height, std::uint8_t factor, std::uint8_t mode,
                 std::uint8_t pixelFormat) const;

    // Links, set by the instance class.
    const ModelRecord *m_model;
    std::unique_ptr<Implcfg> m_store;
    ICam *m_device = nullptr;
    CUsb *m_usb = nullptr;
    PlBase *m_pipeline = nullptr;
    void *m_io = nullptr;
    void *m_accessory = nullptr;

    // State.
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_callbackRun{false};
    std::atomic<bool> m_eventRun{false};
    std::atomic<bool> m_paused{false};
    std::atomic<std::int32_t> m_triggerCountdown{0};
    std::atomic<bool> m_deviceFailed{false};
    std::atomic<bool> m_triggerSyncWaiting{false};
    bool m_callbackThreadWanted = false;
    bool m_hardwareEvents = false;
    bool m_dumpAtStop = true;
    std::uint32_t m_ddrDepth = 0;
    std::atomic<std::uint32_t> m_noFrameTimeout{0};
    std::atomic<std::int32_t> m_realTime{0};
    std::atomic<std::int32_t> m_status{1};
    std::uint32_t m_resolution = 0;
    std::uint32_t m_stillResolution = 0;

    // Signals.
    Win::ManualResetEvent m_deviceEvent;
    Win::ManualResetEvent m_grabInterrupt;
    std::unique_ptr<Win::AutoResetEvent> m_softTrigger;
    std::unique_ptr<Win::AutoResetEvent> m_triggerSync;
    Win::AutoResetEvent m_bufferFree{true};
    Win::AutoResetEvent m_frameReady{false};

    // Threads.
    std::unique_ptr<Win::Thread> m_grabThread, m_pipelineThread, m_eventThread, m_callbackThread;
    std::atomic<std::uint32_t> m_threadIds[4] = {};
    std::uint32_t m_threadPriority = 1;
    std::atomic<std::int32_t> m_grabState{0};
    std::atomic<std::int32_t> m_pipelineState{0};

    // Front buffer.
    std::mutex m_statsMutex;
    FrameStatistics m_stats;
    FrameRateLimiter m_limiter;
    std::uint32_t m_frontBytes;
    bool m_realSizeTable = false;
    std::uint32_t m_frontCount = 4;
    std::mutex m_frontMutex;
    std::unique_ptr<FrontNode[]> m_nodes;
    std::deque<FrontNode *> m_freeNodes, m_readyNodes;
    std::atomic<std::uint32_t> m_lastAttemptTick{0}, m_lastGoodTick{0};

    // Front nodes taken outside the grab loop: network frame hooks (GigE models).
    // The hooks handed to the device's open: null for other models.
    FrontBufferHooks *networkHooks();
    // The first free node, null when none; a taken node's fields as a grab starts them.
    FrontNode *popFreeNode();
    void resetFrontNode(FrontNode &node);
    // A free node as the grab thread prepares it; null when none is free.
    FrontBuffer *takeNetworkNode();
    // A filled node enters the ready list; a failed one goes back to the front of the free list.
    void giveNetworkNode(FrontBuffer *buffer, bool ok);
    FrontBufferHooks m_networkHooks;
    std::unique_ptr<FrontBuffer[]> m_networkBuffers; // one per front node, same index
    std::uint32_t m_frontNodeBytes = 0;              // block size of each front node

    // Back end.
    std::mutex m_backMutex;
    std::condition_variable m_backCv;
    std::uint32_t m_backLength = 3;
    std::deque<BackRecord> m_backFree, m_backReady, m_backStill;
    std::deque<std::uint8_t *> m_spare;
    std::mutex m_snapMutex;
    std::deque<SnapRequest> m_snaps;
    std::atomic<bool> m_snapPending{false};
    std::uint8_t *m_pushOut = nullptr;
    std::size_t m_pushOutBytes = 0;
    std::uint8_t *m_complementary = nullptr;

    // Callbacks.
    OrvikcamDataCallback m_v1 = nullptr, m_v2 = nullptr, m_v4 = nullptr;
    void *m_extended = nullptr, *m_provider = nullptr;
    void *m_context = nullptr;
    OrvikcamEventCallback m_eventCallback = nullptr;
    void *m_eventContext = nullptr;
    void *m_window = nullptr;
    std::uint32_t m_message = 0;
    void (*m_exposureCallback)(void *) = nullptr;
    void *m_exposureContext = nullptr;
    void (*m_chromeCallback)(void *) = nullptr;
    void *m_chromeContext = nullptr;
    void (*m_tempTintCallback)(int, int, void *) = nullptr;
    void *m_tempTintContext = nullptr;
    void (*m_wbGainCallback)(const int *, void *) = nullptr;
    void *m_wbGainContext = nullptr;
    void (*m_blackCallback)(const std::uint16_t *, void *) = nullptr;
    void *m_blackContext = nullptr;
    std::mutex m_eventMutex;
    std::deque<std::uint32_t> m_eventCodes;
    std::unique_ptr<Win::AutoResetEvent> m_callbackWake;

    // Counters.
    std::atomic<std::uint32_t> m_grabOk{0}, m_grabRetry{0}, m_grabError{0}, m_sequenceGap{0};
    std::atomic<std::uint32_t> m_lastSequence{0xFFFFFFFFu};
    std::atomic<std::uint32_t> m_pullOk{0}, m_frontWaits{0}, m_backWaits{0}, m_pipelineFrames{0};
    std::int16_t m_lastTemperature = 1001;
    std::uint16_t m_lastFocus = 0;

protected:
    bool isUsb() const { return m_usb != nullptr; }
    std::uint64_t flags() const;
    bool inTriggerMode() const { return m_device && m_device->m_triggerMode != 0; }
    bool pushMode() const { return m_v1 || m_v2 || m_v4 || !m_eventCallback; }
    bool pullMode() const { return !(m_v1 || m_v2 || m_v4) && m_eventCallback; }
    std::uint32_t videoResCount() const;
    std::uint32_t stillResCount() const;
    bool resolutionSize(std::uint32_t resolution, std::uint32_t &width, std::uint32_t &height) const;

private:
    void threadGrab();
    void threadPipeline();
    void threadEvent();
    void threadCallback();
    std::int32_t PriPreviewFrame(FrontNode &node);
    void enterReady(FrontNode *node, bool drop);
    void returnFree(FrontNode *node, bool front = false);
    void recordSample(bool delivered);
    void deliverFrame(FrontNode &node, std::uint8_t *out, bool still, bool draining = false);
    bool processInto(FrontNode &node, std::uint8_t *out, std::uint32_t &width, std::uint32_t &height, bool still);
    void pipelineEndStep();
    void still_grab(const SnapRequest &request);
    void end_to_still_grab(bool flushMemory);
    HRESULT pullbuffer(std::deque<BackRecord> &queue, bool still, void *buffer, int bits, int rowPitch,
                       OrvikcamFrameInfo *info);
    HRESULT pullFrom(bool still, void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info);
    void callPush(const void *image, const OrvikcamBitmapHeader *header, const OrvikcamFrameInfo *info, int isSnap,
                  bool force = false);
    void installHooks();
    void freeQueues();
    bool onOwnThread() const;
    bool onThread(int index) const;
};

} // namespace orvikcam
