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

// The frame record as the exports hand it out: the device values each at
// the offset its flag names (0x20 at 24, 0x4 at 28, 0x8 at 32, 0x10 at 34).
static_assert(sizeof(OrvikcamFrameInfo) == 40);
static_assert(offsetof(OrvikcamFrameInfo, width) == 0 && offsetof(OrvikcamFrameInfo, height) == 4);
static_assert(offsetof(OrvikcamFrameInfo, flag) == 8 && offsetof(OrvikcamFrameInfo, seq) == 12);
static_assert(offsetof(OrvikcamFrameInfo, timestamp) == 16);
static_assert(offsetof(OrvikcamFrameInfo, value24) == 24 && offsetof(OrvikcamFrameInfo, value28) == 28);
static_assert(offsetof(OrvikcamFrameInfo, value32) == 32 && offsetof(OrvikcamFrameInfo, value34) == 34);
static_assert(offsetof(OrvikcamFrameInfo, reserved) == 36);
static_assert(sizeof(OrvikcamFrameInfoV2) == 24);

inline OrvikcamFrameInfo PublicFrameInfo(const FrameInfo &in)
{
    OrvikcamFrameInfo out{};
    out.width = in.width;
    out.height = in.height;
    out.flag = in.flags;
    out.seq = in.sequence;
    out.timestamp = in.timestamp;
    out.value24 = std::uint32_t(in.averageBrightness); // kFrameInfoValue5
    out.value28 = in.exposureTime;                     // kFrameInfoExposureTime
    out.value32 = in.gain;                             // kFrameInfoGain
    out.value34 = in.blackLevel;                       // kFrameInfoBlackLevel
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

    // Option table (options.cpp).
    HRESULT put_Option(std::uint32_t code, std::int32_t value);
    HRESULT get_Option(std::uint32_t code, std::int32_t *out);
    HRESULT putOption(std::uint32_t code, std::int32_t value);
    HRESULT getOption(std::uint32_t code, std::int32_t *out);
    HRESULT putAccessoryOption(std::uint32_t code, std::int32_t value);
    // The restart around a change of frame shape: wrong-thread check, stopStep,
    // change(started), startStep(0); S_OK or RPC_E_WRONG_THREAD.
    template <typename Change>
    HRESULT restartAround(Change change)
    {
        const HRESULT hr = CheckWrongThread();
        if (hr < 0)
            return hr;
        const bool started = m_started;
        if (started)
            stopStep();
        change(started);
        if (started)
            startStep(false);
        return S_OK;
    }
    std::uint64_t modelFlags() const { return flags(); }
    std::uint32_t m_testPattern = 0;
    std::vector<std::uint16_t> m_sequencerGains; // entries 1 .. n - 1

    // Links, set by the instance class.
    const ModelRecord *m_model;
    std::unique_ptr<Implcfg> m_store;
    ICam *m_device = nullptr;
    CUsb *m_usb = nullptr;
    PlBase *m_pipeline = nullptr;
    void *m_io = nullptr;
    void *m_accessory = nullptr;

    // Image and exposure properties (properties*.cpp). Each checks its
    // arguments and the model, then reads or writes the processor's settings
    // or calls a PlBase setter. Null outs give E_POINTER unless the model is
    // tested first; no processor gives E_UNEXPECTED (some getters write a
    // fallback first). Rectangles are output pixels, right and bottom
    // exclusive.
    HRESULT get_AutoExpoEnable(int *mode);
    HRESULT put_AutoExpoEnable(int mode);
    HRESULT get_AutoExpoTarget(std::uint16_t *target);
    HRESULT put_AutoExpoTarget(std::uint16_t target); // low byte 16..220
    HRESULT get_ExpoTime(std::uint32_t *microseconds);
    HRESULT put_ExpoTime(std::uint32_t microseconds);
    HRESULT get_RealExpoTime(std::uint32_t *microseconds);
    HRESULT get_ExpoAGain(std::uint16_t *percent);
    HRESULT put_ExpoAGain(std::uint16_t percent);
    // Time up to 5000000 us, gain up to 5000; 0 maxima mean 350000 and 500.
    HRESULT put_AutoExpoRange(std::uint32_t maxTime, std::uint32_t minTime, std::uint16_t maxGain,
                              std::uint16_t minGain);
    HRESULT get_AutoExpoRange(std::uint32_t *maxTime, std::uint32_t *minTime, std::uint16_t *maxGain,
                              std::uint16_t *minGain); // each may be null
    HRESULT put_MaxAutoExpoTimeAGain(std::uint32_t time, std::uint16_t gain);
    HRESULT get_MaxAutoExpoTimeAGain(std::uint32_t *time, std::uint16_t *gain);
    HRESULT put_MinAutoExpoTimeAGain(std::uint32_t time, std::uint16_t gain);
    HRESULT get_MinAutoExpoTimeAGain(std::uint32_t *time, std::uint16_t *gain);
    HRESULT put_AEAuxRect(const RoiRect *rect);
    HRESULT get_AEAuxRect(RoiRect *rect);
    HRESULT put_AllAuxRect(const RoiRect *rect);
    HRESULT put_AEAuxRectShow(int show);
    HRESULT get_AEAuxRectShow(int *show);
    HRESULT put_TempTint(int temperature, int tint); // 2000..15000, 200..2500
    HRESULT get_TempTint(int *temperature, int *tint);
    HRESULT put_WhiteBalanceGain(const int gains[3]); // -127..127
    HRESULT get_WhiteBalanceGain(int gains[3]);
    HRESULT put_AWBAuxRect(const RoiRect *rect);
    HRESULT get_AWBAuxRect(RoiRect *rect);
    HRESULT get_AWBAuxRectV2(RoiRect *rect);
    HRESULT put_ABBAuxRect(const RoiRect *rect);
    HRESULT get_ABBAuxRect(RoiRect *rect);
    HRESULT put_BlackBalance(const std::uint16_t levels[3]);
    HRESULT get_BlackBalance(std::uint16_t levels[3]);
    HRESULT put_InitWBGain(const std::uint16_t gains[3]);
    HRESULT put_ColorMatrix(const double matrix[9]); // null: the model's matrix
    void get_ModelColorMatrix(double matrix[9]) const;
    void get_ModelDoubles(double values[2]) const;
    HRESULT put_Hue(int hue);               // -180..180
    HRESULT get_Hue(int *hue);
    HRESULT put_Saturation(int saturation); // 0..255
    HRESULT get_Saturation(int *saturation);
    HRESULT put_Brightness(int brightness); // -64..64
    HRESULT get_Brightness(int *brightness);
    HRESULT put_Contrast(int contrast);     // -100..100
    HRESULT get_Contrast(int *contrast);
    HRESULT put_Gamma(int gamma);           // 20..180
    HRESULT get_Gamma(int *gamma);
    HRESULT put_Chrome(int monochrome);
    HRESULT get_Chrome(int *monochrome);    // monochrome models: 1, S_FALSE
    HRESULT put_Negative(int on);
    HRESULT get_Negative(int *on);
    // Four values each (red, green, blue, grey), the low byte used.
    HRESULT put_LevelRange(const std::uint16_t low[4], const std::uint16_t high[4]);
    HRESULT get_LevelRange(std::uint16_t low[4], std::uint16_t high[4]);
    HRESULT put_LevelRangeV2(std::uint16_t mode, const RoiRect *rect, const std::uint16_t low[4],
                             const std::uint16_t high[4]);
    HRESULT get_LevelRangeV2(std::uint16_t *mode, RoiRect *rect, std::uint16_t low[4], std::uint16_t high[4]);
    HRESULT LevelRangeAuto();
    // The tables (256 bytes, 65536 words) are copied: the caller may change or
    // free its own at once; a change takes effect with the next put. Models
    // deeper than 8 bits need both or neither.
    HRESULT put_Linear(const std::uint8_t *table8, const std::uint16_t *table16);
    HRESULT put_Curve(const std::uint8_t *table8, const std::uint16_t *table16);
    HRESULT put_HZ(int mode); // 0..2
    HRESULT get_HZ(int *mode);
    HRESULT put_Mode(int skip);
    HRESULT get_Mode(int *skip);
    HRESULT put_VFlip(int on);
    HRESULT get_VFlip(int *on);
    HRESULT put_HFlip(int on);
    HRESULT get_HFlip(int *on);
    HRESULT put_Fan(int speed);
    HRESULT put_Tec(int on);
    HRESULT put_TecTarget(int tenthsCelsius);
    HRESULT put_Speed(std::uint16_t level); // limited to the model's maximum
    HRESULT get_Speed(std::uint16_t *level);
    HRESULT get_WideOutput(int *wide);
    HRESULT get_PixelFormat(int *format);
    HRESULT get_ModelFlags(std::uint64_t *flags);
    HRESULT get_RawFormat(std::uint32_t *fourCC, std::uint32_t *bits); // each may be null
    // The raw FourCC of a frame whose region starts at (x, y); 0 none.
    std::uint32_t RawFourCC(int x, int y) const;
    HRESULT get_PixelSize(std::uint32_t resolution, float *x, float *y); // micrometres
    HRESULT put_FfcStatus(int status);
    HRESULT get_FfcStatus(int *status);
    HRESULT put_DfcStatus(int status);
    HRESULT get_DfcStatus(int *status);
    using HistogramCallback = void (*)(const float *tables, void *context);
    HRESULT GetHistogram(HistogramCallback callback, void *context);
    HRESULT put_RealTime(int value); // -2..2
    HRESULT get_RealTime(int *value);
    // ZIvoduzeInternal.
    std::uint32_t GetResolutionValue() const;
    std::uint32_t GetResolutionValueAt(std::uint32_t resolution) const;
    HRESULT GetHistogramMode(HistogramCallback callback, void *context, std::uint32_t mode);
    HRESULT put_ModeExpoTime(int trigger, std::uint32_t microseconds);
    HRESULT get_ModeExpoTime(int trigger, std::uint32_t *microseconds);
    HRESULT put_ProcessorSwitches(int switches);
    HRESULT get_ProcessorSwitches(int *switches);
    // The HISTOGRAM option: GetHistogram asks for every frame (mode 3), else once.
    std::atomic<bool> m_histogramContinuous{false};

private:
    bool isMono() const;
    bool tempTintStore() const;
    std::uint32_t blackBalanceLimit() const;
    HRESULT getRegion(int which, RoiRect *rect); // 0 AE, 1 white, 2 black balance
    HRESULT setHsb(int which, int value);        // 0 hue, 1 saturation, 2 brightness
    // which: hue, saturation, brightness, contrast, gamma.
    HRESULT getColourValue(int which, int fallback, bool colourOnly, int *out);
    HRESULT setContrastGamma(int contrast, int gamma, bool contrastGiven);
    HRESULT setProcessorFlag(std::uint32_t bit, bool on);
    HRESULT setMirrorBit(std::uint8_t bit, bool on);
    HRESULT getMirrorBit(std::uint8_t bit, int *on);
    HRESULT checkTablePair(const std::uint8_t *table8, const std::uint16_t *table16) const;
    HRESULT getFieldStatus(bool flat, int *status);
    // The DDR real-time switch of a started DDR model from m_realTime.
    HRESULT applyDdrRealtime();

public:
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

    // Resolution, region of interest and small camera properties (resolution.cpp).
    HRESULT put_Size(std::uint32_t width, std::uint32_t height);
    HRESULT get_Size(int *width, int *height);
    HRESULT put_eSize(std::uint32_t index);
    HRESULT get_eSize(std::uint32_t *index);
    HRESULT get_Resolution(std::uint32_t index, int *width, int *height);
    HRESULT get_ResolutionRatio(std::uint32_t index, int *numerator, int *denominator);
    HRESULT get_FinalSize(int *width, int *height);
    HRESULT put_Roi(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    HRESULT get_Roi(std::uint32_t *x, std::uint32_t *y, std::uint32_t *width, std::uint32_t *height);
    HRESULT put_RoiN(const std::uint32_t *xs, const std::uint32_t *ys, const std::uint32_t *widths,
                     const std::uint32_t *heights, std::uint32_t count);
    HRESULT put_ExpoCallback(void (*callback)(void *), void *context);
    HRESULT put_ChromeCallback(void (*callback)(void *), void *context);
    HRESULT get_ExpTimeRange(std::uint32_t *minimum, std::uint32_t *maximum, std::uint32_t *defaultValue);
    HRESULT get_ExpoAGainRange(std::uint16_t *minimum, std::uint16_t *maximum, std::uint16_t *defaultValue);
    HRESULT get_MonoMode() const;
    int get_MaxBitDepth() const;
    HRESULT get_Temperature(std::int16_t *temperature);
    HRESULT put_Temperature(std::int16_t target);
    int get_Field();
    HRESULT get_FanMaxSpeed() const;
    HRESULT get_FrameRate(std::uint32_t *frames, std::uint32_t *milliseconds, std::uint32_t *total);
    // get_FrameRate plus the frames delivered over the same window and in all.
    HRESULT get_FrameRateEx(std::uint32_t *frames, std::uint32_t *milliseconds, std::uint32_t *total,
                            std::uint32_t *delivered, std::uint32_t *deliveredTotal);
    // Frames pass the frame-rate limiter unchecked while on.
    void put_FrameRateBypass(bool on);
    HRESULT get_FanSpeed(std::uint32_t *level) const;
    HRESULT get_TecState(std::uint32_t *on) const;
    HRESULT get_TecTarget(std::int32_t *target);
    // ZIvoduzeStillImage.
    HRESULT put_StillSize(std::uint32_t width, std::uint32_t height);
    HRESULT get_StillSize(int *width, int *height);
    HRESULT put_eStillSize(std::uint32_t index);
    HRESULT get_eStillSize(std::uint32_t *index);
    HRESULT get_StillResolution(std::uint32_t index, int *width, int *height);
    // The region stored for the current resolution, through put_Roi's checks.
    void RestoreStoredRoi();
    // The first entry of the resolution table matching the look-up rule; -1 none.
    int findResolution(std::uint32_t width, std::uint32_t height) const;
    // Model with a real-size table whose current entry differs from the nominal one.
    bool realSizeDiffers() const;
    std::uint32_t m_lastTemperatureTick = 0;

    // Signals.
    Win::ManualResetEvent m_deviceEvent;
    Win::ManualResetEvent m_grabInterrupt;
    std::unique_ptr<Win::AutoResetEvent> m_softTrigger;
    std::unique_ptr<Win::AutoResetEvent> m_triggerSync;
    Win::AutoResetEvent m_bufferFree{true};
    Win::AutoResetEvent m_frameReady{false};

    // Device access, identity, presets and I/O control (deviceaccess.cpp, presets.cpp).
    HRESULT read_EEPROM(std::int32_t address, std::uint8_t *buffer, std::uint32_t length);
    HRESULT write_EEPROM(std::int32_t address, const std::uint8_t *data, std::uint32_t length);
    HRESULT get_EEPROMSize();
    // The checks and open step of an EEPROM transfer; the device's address.
    HRESULT eepromStep(const void *buffer, std::int32_t address, std::uint32_t length, std::uint32_t &deviceAddress);
    HRESULT rwc_Flash(std::uint32_t action, std::uint32_t address, std::uint32_t length, void *buffer);
    HRESULT read_Pipe(std::uint32_t pipe, void *buffer, std::uint32_t length);
    HRESULT write_Pipe(std::uint32_t pipe, const void *buffer, std::uint32_t length);
    HRESULT feed_Pipe(std::uint32_t pipe);
    HRESULT read_UART(std::uint8_t *buffer, std::uint16_t length);
    HRESULT write_UART(const std::uint8_t *data, std::uint16_t length);
    HRESULT put_LEDState(std::uint16_t index, std::uint16_t state, std::uint16_t period);
    HRESULT ST4PlusGuide(std::uint32_t direction, std::uint32_t duration);
    HRESULT ST4PlusGuideState();
    HRESULT VenReq(bool scramble, std::uint8_t request, std::uint8_t direction, std::uint16_t index,
                   std::uint16_t value, void *buffer, std::uint32_t length, std::uint32_t *transferred);
    HRESULT set_Name(const char *name);
    HRESULT query_Name(char name[64]);
    HRESULT GigeWrite(char area, std::uint32_t length, const void *data);
    HRESULT GigeRead(char area, std::uint32_t length, void *buffer);
    HRESULT WriteDefect(std::uint32_t length, const void *buffer);
    HRESULT ReadDefect(std::uint32_t length, void *buffer);
    HRESULT ResetDefect();
    HRESULT IspEnable(std::int32_t value);
    HRESULT WriteAdOffset(std::int16_t offset);
    HRESULT HasDeviceSharpening();
    // S_OK when the device answers the capability for the three values, else S_FALSE.
    HRESULT QueryDeviceFeature(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    HRESULT UpdateCommand(const char *text);
    // The 28-byte focus record; E_NOTIMPL without a focus motor.
    HRESULT get_AfParam(void *out);
    // The autofocus accessory; E_NOTIMPL without one.
    HRESULT AAF(std::int32_t action, std::int32_t value, std::int32_t *out);
    void GetTriggerWaitParameters(int *percent, int *extraMs, int *third);
    DeviceCounters GetStatistics();
    HRESULT get_UsbIds(std::uint16_t *vendorId, std::uint16_t *productId);
    HRESULT DumpConfig(const char *text);
    HRESULT IoControl(std::uint32_t line, std::uint32_t type, std::int32_t value, std::int32_t *out);
    // ZIvoduzeSerialNumber. get_ModelName writes at most 64 bytes, NUL included.
    HRESULT get_SerialNumber(char out[32]);
    HRESULT get_ModelName(char *out);
    // ZIvoduzeVersion.
    HRESULT get_FwVersion(char *text);
    HRESULT get_HwVersion(char *text);
    HRESULT get_ProductionDate(char *text);
    HRESULT get_FpgaVersion(char *text);
    HRESULT get_Revision(std::uint16_t *revision);
    // ZIvoduzeST4: the device's guide port without the checks.
    HRESULT ST4PlusGuideRaw(std::uint32_t direction, std::uint32_t duration);
    std::int32_t ST4PlusGuideStateRaw();
    // ZIvoduzePreset.
    std::uint32_t GetPresetCount();
    HRESULT GetPresetStoreName(char16_t *out, std::size_t units);
    HRESULT GetPreset(std::uint32_t index, PresetRecord *out);
    int AddPreset(const char16_t *name);
    int LoadPreset(std::int32_t index);
    int UpdatePreset(std::uint32_t index);
    int ReplacePresets(const PresetRecord *records, std::uint32_t count);
    // The settings reset of FACTORY and LoadPreset(-1); raises 0x8001.
    void ResetSettings();

    // Threads.
    std::unique_ptr<Win::Thread> m_grabThread, m_pipelineThread, m_eventThread, m_callbackThread;
    std::atomic<std::uint32_t> m_threadIds[4] = {};
    std::uint32_t m_threadPriority = 1;
    std::atomic<std::int32_t> m_grabState{0};
    std::atomic<std::int32_t> m_pipelineState{0};

    // Firmware and flash update (update.cpp): the ZIvoduzeUpdate operations and the image writers.
    using UpdateProgress = void (*)(int percent, void *context);
    struct UpdateProgressState {
        double value = 0;
        double scale = 0;
        UpdateProgress callback = nullptr;
        void *context = nullptr;
        void add(double amount); // reports the value truncated and capped at 100
    };
    HRESULT WriteBlock(const std::uint8_t *data, std::uint32_t length, std::uint32_t address);
    HRESULT IsBusy(); // USB: E_PENDING while busy; others the flash status (RPC_E_TIMEOUT while busy)
    HRESULT SelectArea(std::uint32_t area);
    HRESULT ResetDevice();
    HRESULT Commit();
    std::int32_t ReadBlock(std::uint8_t *buffer, std::uint32_t length, std::uint32_t address);
    HRESULT Erase(std::uint32_t sector);
    std::int32_t FwWrite(std::uint32_t length, const std::uint8_t *data);
    std::int32_t FwRead(std::uint32_t length, std::uint8_t *buffer);
    HRESULT UsbFlashUpdate(std::uint8_t kind, const std::uint8_t *data, std::size_t length, UpdateProgress callback,
                           void *context);
    HRESULT WriteBlockImage(const std::uint8_t *data, std::uint32_t length, UpdateProgressState &progress);
    HRESULT WriteGigeImage(const std::uint8_t *data, std::uint32_t length, UpdateProgressState &progress);
    HRESULT WriteIicImage(const std::uint8_t *data, std::uint32_t length, UpdateProgressState &progress);
    // Waits in 10 ms steps while the flash is busy; RPC_E_TIMEOUT after 10 s.
    HRESULT WaitFlashReady();
    // Erase (0) once, then once per 64 KiB of an image of length bytes, adding each share.
    HRESULT EraseForImage(std::uint32_t length, UpdateProgressState &progress);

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

    // Frame delivery: prepared frames, the extended callback and the buffer provider, raw stills.
    // start's `extended` and `provider` arguments are these function pointers.
    using ExtendedCallback = void (*)(const void *image, const OrvikcamBitmapHeader *header, int isSnap,
                                      void *rawCopy, void *second, const OrvikcamFrameInfo *info,
                                      std::uint8_t pixelFormat, std::uint32_t fourCC, std::uint64_t tag,
                                      void *context);
    // kind 0 video, 1 still; each out pointer may be left null.
    using BufferProvider = void (*)(int kind, void **buffer, void **rawCopy, void **second, void *context);
    struct PreparedFrame {
        std::uint32_t width = 0, height = 0;
        bool hasRegion = false;
        RoiRect region{}; // as handed to the pipeline (flipped for bottom-up storage)
        std::uint8_t pixelFormat = 0;
        bool raw = false; // the output holds raw samples
        std::uint32_t fourCC = 0;
        OrvikcamBitmapHeader header{};
    };
    struct ProvidedBuffers {
        std::uint8_t *buffer = nullptr;
        void *rawCopy = nullptr, *second = nullptr;
    };
    // Geometry, complementary colours, crop or raw copy, binning and, with process, the pipeline into out.
    void prepareFrame(FrontNode &node, std::uint8_t *out, bool still, bool process, PreparedFrame &frame,
                      void *rawCopy = nullptr);
    // The bitmap header of a frame (raw: the pixel format's depth, FourCC and packed size).
    OrvikcamBitmapHeader frameHeader(std::uint32_t width, std::uint32_t height, bool raw, std::uint8_t pixelFormat,
                                     std::uint32_t fourCC) const;
    // FourCC of the raw frame whose first sample sits at (x, y) of the sensor.
    std::uint32_t rawFrameFourCC(int x, int y) const;
    ExtendedCallback extendedCallback() const { return reinterpret_cast<ExtendedCallback>(m_extended); }
    ProvidedBuffers provideBuffers(int kind) const;
    // The first set push callback; false when none is set.
    bool handOff(const void *image, const OrvikcamBitmapHeader &header, int isSnap, const ProvidedBuffers &targets,
                 const OrvikcamFrameInfo &info, std::uint8_t pixelFormat, std::uint32_t fourCC, std::uint64_t tag);
    // A raw still served from the video stream.
    void deliverRawStill(FrontNode &node);
    // The raw-frame callback: each frame after crop and binning, before processing (no export sets it).
    using RawFrameCallback = void (*)(const void *data, const RoiRect *region, std::uint8_t pixelFormat,
                                      void *context);
    RawFrameCallback m_rawFrameCallback = nullptr;
    void *m_rawFrameContext = nullptr;
    // A frame the limiter stopped: prepared, then the raw-frame callback only.
    void rawFrameOnly(FrontNode &node);
    // Bytes of a spare still buffer at the still resolution.
    std::size_t spareStillBytes(std::uint32_t resolution) const;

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

    // One-push balance, flat and dark field, vignetting (onepush.cpp).
    HRESULT AwbOnce(void (*callback)(int, int, void *), void *context);
    HRESULT AwbInit(void (*callback)(const int *, void *), void *context);
    HRESULT AbbOnce(void (*callback)(const std::uint16_t *, void *), void *context);
    HRESULT FfcOnce();
    HRESULT DfcOnce();
    HRESULT FfcExport(const char16_t *path);
    HRESULT FfcImport(const char16_t *path);
    HRESULT DfcExport(const char16_t *path);
    HRESULT DfcImport(const char16_t *path);
    HRESULT put_VignetEnable(int on);
    HRESULT get_VignetEnable(int *on);
    HRESULT put_VignetAmount(double amount);
    HRESULT get_VignetAmount(double *amount);
    HRESULT put_VignetMidPoint(double midPoint);
    HRESULT get_VignetMidPoint(double *midPoint);
    HRESULT put_VignetAmountInt(int amount);
    HRESULT get_VignetAmountInt(int *amount);
    HRESULT put_VignetMidPointInt(int midPoint);
    HRESULT get_VignetMidPointInt(int *midPoint);

    // The caller's demosaic in place of the SDK's, and the full-depth
    // histogram of every frame: kept in the pipeline (copied into each new
    // processor) and set in the current processor.
    HRESULT put_Demosaic(void (*callback)(std::uint32_t fourCC, int width, int height, const void *raw, void *out,
                                          std::uint8_t bits, void *context),
                         void *context);
    HRESULT GetHistogramV2(void (*callback)(const void *counts, void *context), void *context);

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
    bool pushMode() const { return m_v1 || m_v2 || m_v4 || m_extended || !m_eventCallback; }
    bool pullMode() const { return !(m_v1 || m_v2 || m_v4 || m_extended) && m_eventCallback; }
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
