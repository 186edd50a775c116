/*
 * Connects the host's camera plug-in calls to the Orvikcam SDK. Open looks up a listed device by
 * its display name, applies the settings from its model's INI file and files a record under the
 * handle; Close saves the current settings and deletes that record. After Play the SDK raises
 * events on its own thread, and eventCallback pulls live frames into one frame shared by all
 * cameras and stills into new objects. Trigger and Capture only ask for a picture, which arrives
 * later through a callback. The optional enhancement measures a level range on a live frame and
 * sends it to the camera.
 */
#include "vyraplugin.h"

#include "cameramodelini.h"
#include "framecallbackslot.h"
#include "kxdata.h"
#include "orvikalgorithm.h"
#include "orvikcam.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

namespace ORVIK {
namespace PLUGIN {

using ORVIK::GENERAL::KxData;

// One opened camera. Made by Open, deleted by Close after Orvikcam_Close
// returned (no event handler runs then). The handler reads the sizes and
// callbacks on the SDK's thread while the GUI thread may set them.
struct VyraDeviceRecord
{
    int triggerMode = 1;
    // 1 from Open on, 2 once Play has succeeded; GetDeviceStatus answers 0 for a handle without a
    // record.
    int status = 1;
    HOrvikcam handle = nullptr;
    // Index into the SDK's resolution list, which Capture passes to the snap call;
    // SetCurrentCaptureSize chooses it.
    int captureIndex = 0;
    int liveWidth = 0;
    int liveHeight = 0;
    std::atomic<int> captureWidth{0};
    std::atomic<int> captureHeight{0};
    FrameCallbackSlot frameCallback;
    FrameCallbackSlot captureCallback;
    // Copied at Open, because the device list is overwritten by each later enumeration.
    uint64_t modelFlags = 0;
    QString modelName; // names the INI file Close writes
    std::atomic<bool> lossReported{false}; // since the stream started
};

namespace {

// Bit 0 of a model's flags: the model takes a software trigger.
constexpr uint64_t kSoftwareTriggerFlag = 0x1;
// The live frame's room: frames up to this many pixels a side fit.
constexpr int kLiveSide = 10000;
// Handed to the algorithm as its two double parameters, the low ratio first.
const double kLowRatio = 0.002;
const double kHighRatio = 0.004;

// Process-wide state, shared by every camera of the plug-in: the algorithm
// object (made at load, destroyed at unload), its record, the one live frame
// and the level range. Callback threads of two cameras take the frame lock
// one after another; the flags are also written from the GUI thread.
struct LibraryState
{
    // The export function hands the object back through a void pointer, which must point to
    // exactly the type it is cast to. Without an object the plug-in still delivers pictures, but
    // measure then always fails.
    LibraryState()
    {
        void *object = nullptr;
        if (OrvikLiteExport(&object) == 0 && object)
            algorithm.reset(static_cast<COrvikAlgorithmDllLite *>(object));
        else
            qWarning("VyraCamera: no algorithm object; enhancement cannot measure");
    }
    std::unique_ptr<COrvikAlgorithmDllLite> algorithm;
    OrvikSignal signal;
    std::mutex frameMutex; // the live frame, the algorithm and its record
    KxData *liveFrame = nullptr; // never freed: the host may hold it to the end
    std::atomic<bool> enhance{false};
    // Set when enhancement is switched on and cleared by the first successful measurement, so one
    // frame sets the range for those that follow.
    std::atomic<bool> measurePending{false};
    // Starts true, so no range is sent with live frames until enhancement has been used.
    std::atomic<bool> neutralSent{true};
    std::atomic<int> levelLow{0};
    std::atomic<int> levelHigh{0};
};

// The state is made on the first call, and the language guarantees that this happens once even if
// several threads call together.
LibraryState &library()
{
    static LibraryState state;
    return state;
}

// Calls library() while the plug-in is being loaded, so the algorithm object exists before any
// camera is opened. The comma expression drops the reference and yields true.
const bool kLibraryReady = (library(), true);

// An HRESULT that is not negative: S_OK, S_FALSE.
bool succeeded(HRESULT hr)
{
    return hr >= 0;
}

// Only changes the type and looks nothing up, so methods that use it pass a handle without a
// record on to the SDK, unlike those that go through record().
HOrvikcam toSdk(VyraPlugin::DeviceHandle handle)
{
    return reinterpret_cast<HOrvikcam>(uintptr_t(handle));
}

QString displayName(const OrvikcamDevice &d)
{
    // Stops at 64 characters in case the name fills its array without a terminator; the length is
    // then passed on, so fromUtf16 does not search for one.
    int n = 0;
    while (n < 64 && d.displayName[n])
        ++n;
    return QString::fromUtf16(d.displayName, n);
}

// Sends one range to all four channels, so the levels change brightness and contrast without
// favouring a colour.
void sendLevelRange(HOrvikcam h, int low, int high)
{
    const unsigned short lo = (unsigned short)low;
    const unsigned short hi = (unsigned short)high;
    const unsigned short lows[4] = {lo, lo, lo, lo};
    const unsigned short highs[4] = {hi, hi, hi, hi};
    Orvikcam_put_LevelRange(h, lows, highs);
}

// Used after a still, without the frame lock; it reads only the atomic members.
void sendCurrentRange(HOrvikcam h)
{
    LibraryState &lib = library();
    if (lib.enhance)
        sendLevelRange(h, lib.levelLow, lib.levelHigh);
    else
        sendLevelRange(h, 0, 255);
}

// Measures the range of the frame; false when the library failed.
bool measure(LibraryState &lib, KxData *frame)
{
    // The caller must hold frameMutex: the record is reused for each measurement and points at the
    // live frame's own pixels.
    OrvikSignal &r = lib.signal;
    r.inputs.assign(1, frame->GetData());
    r.height = frame->m_height;
    r.width = frame->m_width;
    r.inChannels = 1;
    r.inCount = 1;
    r.flag = 0;
    // The record keeps its contents between calls, so without the clear each measurement would add
    // two more parameters.
    r.doubleParams.clear();
    r.doubleParams.push_back(kLowRatio);
    r.doubleParams.push_back(kHighRatio);
    // Here 1 means success, whereas OrvikLiteExport reports it with 0. A missing algorithm object
    // counts as a failure.
    const int result = lib.algorithm ? lib.algorithm->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_AUTO_LEVEL) : 0;
    // Both results must be present before they are indexed; on failure the earlier levels stay as
    // they were.
    if (result != 1 || r.intResults.size() < 2)
        return false;
    lib.levelLow = r.intResults[0];
    lib.levelHigh = r.intResults[1];
    return true;
}

void onVideoFrame(VyraDeviceRecord *r)
{
    // The lock is held until the host's callback returns, so a second camera cannot overwrite the
    // shared frame while the host reads it. A slow callback therefore also delays the other
    // cameras.
    LibraryState &lib = library();
    std::lock_guard<std::mutex> lock(lib.frameMutex);
    // Made on the first frame with its full room, 10000 x 10000 pixels of 3 bytes, or 300 million
    // bytes. If that fails, eventCallback catches the exception and the next frame tries again.
    if (!lib.liveFrame)
        lib.liveFrame = new KxData(kLiveSide, kLiveSide, GENERAL::IMAGE_RGB24);
    KxData *frame = lib.liveFrame;
    // The frame is taken only once its size fits the live frame's room.
    unsigned width = 0, height = 0;
    // With a null buffer the call only reports the size of the waiting frame.
    if (!succeeded(Orvikcam_PullImageWithRowPitch(r->handle, nullptr, 24, -1, &width, &height)))
        return;
    // The limits are compared as unsigned values before the conversion to int, so a huge size
    // cannot turn into a negative one.
    if (width == 0 || height == 0 || width > unsigned(kLiveSide) || height > unsigned(kLiveSide) ||
        !frame->Resize(int(width), int(height))) {
        qDebug() << "VyraCamera: frame of" << width << "x" << height << "skipped";
        return;
    }
    unsigned pulledWidth = 0, pulledHeight = 0;
    // The size can change between the two calls, so a frame is accepted only if the second pull
    // reports the size the buffer was set up for.
    if (!succeeded(Orvikcam_PullImageWithRowPitch(r->handle, frame->GetData(), 24, -1, &pulledWidth, &pulledHeight)) ||
        pulledWidth != width || pulledHeight != height)
        return; // the size a failed pull reports cannot be trusted
    if (lib.enhance) {
        if (lib.measurePending) {
            // A frame that cannot be measured is not delivered. The pending flag stays set, so the
            // next frame is measured instead.
            if (!measure(lib, frame)) {
                qDebug("OrvikAlogrithmLiteProcess _KXImageAutoAjustUseRatio failed!");
                return;
            }
            lib.measurePending = false;
        }
        // Sent again with each frame while enhancement is on; clearing neutralSent notes that the
        // full range has to be restored later.
        sendLevelRange(r->handle, lib.levelLow, lib.levelHigh);
        lib.neutralSent = false;
    } else if (!lib.neutralSent) {
        // The first frame after enhancement is switched off restores 0 to 255; later frames skip
        // this until enhancement has been on again.
        sendLevelRange(r->handle, 0, 255);
        lib.neutralSent = true;
    }
    // The host gets the shared frame itself, not a copy; the next frame of any camera overwrites
    // it.
    r->frameCallback.call(frame);
}

// Works in the same two steps as onVideoFrame, first the size and then the pixels, but into a new
// object for each still, so it needs no frame lock.
void onStillImage(VyraDeviceRecord *r)
{
    unsigned width = 0, height = 0;
    if (!succeeded(Orvikcam_PullStillImageWithRowPitch(r->handle, nullptr, 24, -1, &width, &height)) || width == 0 ||
        height == 0 || width > unsigned(kLiveSide) || height > unsigned(kLiveSide)) {
        qDebug() << "VyraCamera: still of" << width << "x" << height << "skipped";
        return;
    }
    // The smart pointer frees the still on each early return and if an exception is thrown.
    std::unique_ptr<KxData> still(new KxData(int(width), int(height), GENERAL::IMAGE_RGB24));
    unsigned pulledWidth = 0, pulledHeight = 0;
    if (!succeeded(Orvikcam_PullStillImageWithRowPitch(r->handle, still->GetData(), 24, -1, &pulledWidth,
                                                   &pulledHeight)) ||
        pulledWidth != width || pulledHeight != height) {
        qDebug("VyraCamera: still pull failed; skipped");
        return;
    }
    sendCurrentRange(r->handle);
    // Ownership is released only when a receiver is set; otherwise the still is freed at the end
    // of this function.
    if (r->captureCallback.isSet())
        r->captureCallback.call(still.release()); // the host's from now on
}

} // namespace

// The SDK calls this with the record that startStreaming gave it as context, so the record has to
// live until the camera is closed.
void VyraPlugin::eventCallback(unsigned event, void *context)
{
    auto *r = static_cast<VyraDeviceRecord *>(context);
    if (!r)
        return;
    // Nothing may leave the SDK's thread: a frame that fails is dropped.
    try {
        switch (event) {
        case ORVIKCAM_EVENT_IMAGE:
            onVideoFrame(r);
            break;
        case ORVIKCAM_EVENT_STILLIMAGE:
            onStillImage(r);
            break;
        case ORVIKCAM_EVENT_ERROR:
        case ORVIKCAM_EVENT_DISCONNECTED:
            // One loss, one report: the SDK may raise both events for it.
            if (!r->lossReported.exchange(true))
                r->frameCallback.call(nullptr);
            qDebug("Orvikcam_EVENT_DISCONNECTED");
            break;
        default:
            break;
        }
    } catch (const std::bad_alloc &) {
        // Covers, among others, a live frame or a still that could not be allocated; the stream
        // itself goes on.
        qWarning("VyraCamera: out of memory; frame dropped");
    } catch (...) {
        qWarning("VyraCamera: frame dropped after an error");
    }
}

// Fills the device list once, so Open can find a camera even if the host has not asked for the
// device count. The stored enhancement setting is applied here as well, and it holds for every
// camera.
VyraPlugin::VyraPlugin() : m_list(new OrvikcamDevice[kMaxDevices]())
{
    Q_UNUSED(kLibraryReady);
    QElapsedTimer timer;
    timer.start();
    m_deviceCount = enumerate();
    qDebug() << "Orvikcam_EnumV2 time:" << timer.elapsed();
    const bool enhance =
        QSettings(QStringLiteral("Talmer"), QStringLiteral("OrvikDesk")).value(QStringLiteral("camera/use_enhance_image"), false).toBool();
    if (enhance)
        EnableEnhanceMode(0, true);
}

VyraPlugin::~VyraPlugin()
{
    // Open cameras are not closed here; the host closes them first.
    delete[] m_list;
}

int VyraPlugin::enumerate()
{
    // The result is limited to 0..kMaxDevices, so a negative answer counts as no devices and loops
    // up to the count stay inside the list.
    const int n = Orvikcam_EnumV2(m_list);
    return std::max(0, std::min(n, int(kMaxDevices)));
}

// Returns null for a handle that was never opened or is already closed; callers have to test for
// it.
VyraDeviceRecord *VyraPlugin::record(DeviceHandle handle) const
{
    return m_devices.value(handle, nullptr);
}

QString VyraPlugin::GetName()
{
    return QStringLiteral("VyraCam");
}

// Rebuilds the device list, so an index for GetDeviceName counts only until the next call of this
// method.
int VyraPlugin::ValidDeviceCount()
{
    m_deviceCount = enumerate();
    qDebug().noquote() << QStringLiteral("VyraPlugin ValidDeviceCount\uFF1A") << m_deviceCount;
    return m_deviceCount;
}

QString VyraPlugin::GetDeviceName(int index)
{
    if (index < 0 || index >= m_deviceCount)
        return QString();
    return displayName(m_list[index]);
}

QList<int> VyraPlugin::GetSupportedModes()
{
    // The same list for every camera; SetTriggerMode still refuses 2 for a model without a
    // software trigger.
    return {1, 2};
}

// Searches the list of the last enumeration and does not refresh it. The result is 0 when the name
// is not listed or the SDK cannot open the camera; if two devices share a name, the first one is
// taken.
VyraPlugin::DeviceHandle VyraPlugin::Open(const QString &deviceName)
{
    int found = -1;
    for (int i = 0; i < m_deviceCount; ++i) {
        m_modelName = displayName(m_list[i]);
        if (m_modelName == deviceName) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return 0;
    QElapsedTimer timer;
    timer.start();
    HOrvikcam h = Orvikcam_Open(m_list[found].id);
    qDebug() << "Orvikcam_Open time:" << timer.elapsed();
    if (!h)
        return 0;
    // The handle is the SDK pointer as a number, which toSdk turns back into the pointer.
    const DeviceHandle handle = DeviceHandle(reinterpret_cast<uintptr_t>(h));

    CameraModelIni ini(m_modelName);
    const CameraModelSettings settings = ini.read();
    qDebug() << "VyraPlugin configcam" << settings.maxExposureUs << settings.maxGainPercent;
    timer.restart();
    Orvikcam_put_Option(h, ORVIKCAM_OPTION_BYTEORDER, 0);
    // Rows top first, as KxData keeps them.
    Orvikcam_put_Option(h, ORVIKCAM_OPTION_UPSIDE_DOWN, 0);
    qDebug() << "Orvikcam_put_Option time:" << timer.elapsed();

    auto *r = new VyraDeviceRecord;
    r->handle = h;
    // The list may hold no model description; the flags are then 0 and the software trigger is
    // refused.
    r->modelFlags = m_list[found].model ? m_list[found].model->flags : 0;
    r->modelName = m_modelName;
    m_devices.insert(handle, r);

    // Writes back the values just read, so the file also holds these two keys when they came from
    // the defaults.
    ini.write("setup/maxExpotime", settings.maxExposureUs);
    ini.write("setup/maxAgain", settings.maxGainPercent);
    timer.restart();
    Orvikcam_put_MaxAutoExpoTimeAGain(h, unsigned(settings.maxExposureUs), (unsigned short)settings.maxGainPercent);
    qDebug() << "Orvikcam_put_MaxAutoExpoTimeAGain time:" << timer.elapsed();
    timer.restart();
    Orvikcam_put_WhiteBalanceGain(h, settings.gains);
    qDebug() << "Orvikcam_put_WhiteBalanceGain time:" << timer.elapsed();
    timer.restart();
    Orvikcam_put_TempTint(h, settings.temperature, settings.tint);
    qDebug() << "Orvikcam_put_TempTint time:" << timer.elapsed();
    ini.sync();
    return handle;
}

bool VyraPlugin::startStreaming(VyraDeviceRecord *r)
{
    // Cleared before the start, because events can arrive as soon as the SDK is running; clearing
    // it later could wipe out a loss already reported.
    r->lossReported = false;
    return succeeded(Orvikcam_StartPullModeWithCallback(r->handle, &VyraPlugin::eventCallback, r));
}

// Notes the size the SDK reports and then starts the pull mode. The status changes to 2 only if
// the start succeeds.
bool VyraPlugin::Play(DeviceHandle handle)
{
    VyraDeviceRecord *r = record(handle);
    if (!r)
        return false;
    QElapsedTimer timer;
    timer.start();
    int width = 0, height = 0;
    Orvikcam_get_Size(r->handle, &width, &height);
    r->liveWidth = width;
    r->liveHeight = height;
    Orvikcam_put_RealTime(r->handle, 1);
    const bool started = startStreaming(r);
    qDebug() << "Play time:" << timer.elapsed();
    if (!started)
        return false;
    r->status = 2;
    return true;
}

bool VyraPlugin::Pause(DeviceHandle handle)
{
    QElapsedTimer timer;
    timer.start();
    const HRESULT hr = Orvikcam_Pause(toSdk(handle), 1);
    qDebug() << "Pause time:" << timer.elapsed();
    return succeeded(hr);
}

// Ends the stream only; the camera stays open and keeps its record, callbacks and capture size
// until Close.
void VyraPlugin::Stop(DeviceHandle handle)
{
    QElapsedTimer timer;
    timer.start();
    Orvikcam_Stop(toSdk(handle));
    qDebug() << "Stop time:" << timer.elapsed();
}

// The settings have to be read from the camera before Orvikcam_Close, since the SDK handle cannot
// be used afterwards. The record is deleted last, because an event handler may use it until that
// call returns.
void VyraPlugin::Close(DeviceHandle handle)
{
    QElapsedTimer timer;
    timer.start();
    VyraDeviceRecord *r = record(handle);
    HOrvikcam h = toSdk(handle);
    {
        // The record's own name is used because m_modelName changes with each Open; with two
        // cameras open it would name the wrong file for one of them.
        CameraModelIni ini(r ? r->modelName : m_modelName);
        // A value whose getter fails (a monochrome model's balance) keeps
        // what the file held, or its default.
        const CameraModelSettings kept = ini.read();
        int gains[3] = {kept.gains[0], kept.gains[1], kept.gains[2]};
        // A getter that fails may already have changed some of the values, so all three are put
        // back. The getters below are handled the same way.
        if (!succeeded(Orvikcam_get_WhiteBalanceGain(h, gains)))
            std::copy(kept.gains, kept.gains + 3, gains);
        int temperature = kept.temperature, tint = kept.tint;
        if (!succeeded(Orvikcam_get_TempTint(h, &temperature, &tint))) {
            temperature = kept.temperature;
            tint = kept.tint;
        }
        unsigned time = unsigned(kept.maxExposureUs);
        unsigned short gain = (unsigned short)kept.maxGainPercent;
        if (!succeeded(Orvikcam_get_MaxAutoExpoTimeAGain(h, &time, &gain))) {
            time = unsigned(kept.maxExposureUs);
            gain = (unsigned short)kept.maxGainPercent;
        }
        ini.write("setup/maxExpotime", time);
        ini.write("setup/maxAgain", gain);
        ini.write("setup/gain_0", gains[0]);
        ini.write("setup/gain_1", gains[1]);
        ini.write("setup/gain_2", gains[2]);
        ini.write("setup/temperature", temperature);
        ini.write("setup/tint", tint);
    }
    Orvikcam_Close(h);
    QThread::msleep(100);
    if (r) {
        // take removes the entry as well, so later calls with this handle find no record.
        delete m_devices.take(handle);
        qDebug() << "close time:" << timer.elapsed();
    }
}

// The SDK's answer is not passed on; the result is true in any case. EnableGrayMode does the same.
bool VyraPlugin::EnableMaxBitDepth(DeviceHandle handle, bool enable)
{
    QElapsedTimer timer;
    timer.start();
    Orvikcam_put_Option(toSdk(handle), ORVIKCAM_OPTION_BITDEPTH, enable ? 1 : 0);
    qDebug() << "EnableMaxBitDepth time:" << timer.elapsed();
    return true;
}

bool VyraPlugin::EnableGrayMode(DeviceHandle handle, bool enable)
{
    QElapsedTimer timer;
    timer.start();
    Orvikcam_put_Option(toSdk(handle), ORVIKCAM_OPTION_RGB, enable ? 4 : 0);
    qDebug() << "EnableGrayMode time:" << timer.elapsed();
    return true;
}

// The handle is ignored, because the switch and the range belong to all cameras of the plug-in.
bool VyraPlugin::EnableEnhanceMode(DeviceHandle, bool enable)
{
    LibraryState &lib = library();
    // Set before enhance, so a callback that sees enhancement switched on also sees that a
    // measurement is due and does not send an old range. Enabling it again while it is on asks for
    // a new measurement.
    lib.measurePending = enable;
    lib.enhance = enable;
    return true;
}

int VyraPlugin::GetDeviceStatus(DeviceHandle handle)
{
    VyraDeviceRecord *r = record(handle);
    return r ? r->status : 0;
}

// Mode 2 is the software trigger; any other value switches the trigger off and is stored as given.
// Trigger checks the stored mode.
bool VyraPlugin::SetTriggerMode(DeviceHandle handle, int mode)
{
    VyraDeviceRecord *r = record(handle);
    if (!r)
        return false;
    if (mode == 2) {
        // Tests bit 0 alone: flags of 0x5 pass, since 0x5 & 0x1 is 1, while 0x4 gives 0 and is
        // refused.
        if (!(r->modelFlags & kSoftwareTriggerFlag)) {
            qDebug() << "set trigger mode failed" << qint64(r->modelFlags);
            return false;
        }
        r->triggerMode = 2;
        Orvikcam_put_Option(r->handle, ORVIKCAM_OPTION_TRIGGER, 1);
        qDebug("set trigger mode");
        return true;
    }
    Orvikcam_put_Option(r->handle, ORVIKCAM_OPTION_TRIGGER, 0);
    r->triggerMode = mode;
    return true;
}

int VyraPlugin::GetTriggerMode(DeviceHandle handle)
{
    VyraDeviceRecord *r = record(handle);
    return r ? r->triggerMode : 0;
}

// Keeps the SDK's order, so a position in the list is also the SDK's resolution index. If the
// count is zero or negative the loop does not run and the list is empty.
QList<QSize> VyraPlugin::PreviewList(DeviceHandle handle)
{
    QList<QSize> sizes;
    HOrvikcam h = toSdk(handle);
    QElapsedTimer timer;
    timer.start();
    const int count = Orvikcam_get_ResolutionNumber(h);
    qDebug() << "Orvikcam_get_ResolutionNumber time:" << timer.elapsed();
    for (int i = 0; i < count; ++i) {
        timer.restart();
        int width = 0, height = 0;
        Orvikcam_get_Resolution(h, unsigned(i), &width, &height);
        qDebug() << "Orvikcam_get_Resolution time:" << timer.elapsed();
        sizes.append(QSize(width, height));
    }
    return sizes;
}

// Stills are offered in the same sizes as the preview, the list that SetCurrentCaptureSize
// searches.
QList<QSize> VyraPlugin::CaptureList(DeviceHandle handle)
{
    return PreviewList(handle);
}

bool VyraPlugin::SetCurrentPreviewSize(DeviceHandle handle, const QSize &size)
{
    VyraDeviceRecord *r = record(handle);
    if (!r)
        return false;
    QElapsedTimer timer;
    timer.start();
    // The stream is stopped before the size is changed and started again at the end, whether or
    // not it was running before.
    Orvikcam_Stop(r->handle);
    if (!succeeded(Orvikcam_put_Size(r->handle, size.width(), size.height())))
        return false; // stopped until the host starts it again
    int width = 0, height = 0;
    // Read back, so the record holds the size the camera really uses.
    Orvikcam_get_Size(r->handle, &width, &height);
    r->liveWidth = width;
    r->liveHeight = height;
    const bool started = startStreaming(r);
    qDebug() << "SetCurrentPreviewSize time:" << timer.elapsed();
    return started;
}

// Looks for an exact match and keeps its index for Capture. A size that is not in the list leaves
// the earlier choice in place, and the result is true all the same.
bool VyraPlugin::SetCurrentCaptureSize(DeviceHandle handle, const QSize &size)
{
    VyraDeviceRecord *r = record(handle);
    if (!r)
        return true;
    QElapsedTimer timer;
    timer.start();
    const int count = Orvikcam_get_ResolutionNumber(r->handle);
    for (int i = 0; i < count; ++i) {
        int width = 0, height = 0;
        Orvikcam_get_Resolution(r->handle, unsigned(i), &width, &height);
        if (QSize(width, height) == size) {
            r->captureIndex = i;
            r->captureWidth = width;
            r->captureHeight = height;
            break;
        }
    }
    qDebug() << "SetCurrentCaptureSize time:" << timer.elapsed();
    return true;
}

QSize VyraPlugin::GetCurrentPreviewIndex(DeviceHandle handle)
{
    QElapsedTimer timer;
    timer.start();
    int width = 0, height = 0;
    const HRESULT hr = Orvikcam_get_Size(toSdk(handle), &width, &height);
    qDebug() << "GetCurrentPreviewIndex time:" << timer.elapsed();
    // A failed query gives an invalid QSize, which the host can tell from a real size with
    // isValid().
    return succeeded(hr) ? QSize(width, height) : QSize();
}

QSize VyraPlugin::GetCurrentCaptureIndex(DeviceHandle handle)
{
    VyraDeviceRecord *r = record(handle);
    if (!r)
        return QSize();
    QElapsedTimer timer;
    timer.start();
    int width = 0, height = 0;
    // Asks for the size from the stored index, so before any choice was made it answers with the
    // first resolution.
    Orvikcam_get_Resolution(r->handle, unsigned(r->captureIndex), &width, &height);
    r->captureWidth = width;
    r->captureHeight = height;
    qDebug() << "GetCurrentCaptureIndex time:" << timer.elapsed();
    return QSize(width, height);
}

bool VyraPlugin::IsAutoExpose(DeviceHandle handle)
{
    QElapsedTimer timer;
    timer.start();
    int on = 0;
    const HRESULT hr = Orvikcam_get_AutoExpoEnable(toSdk(handle), &on);
    qDebug() << "IsAutoExpose time:" << timer.elapsed();
    return succeeded(hr) && on != 0;
}

bool VyraPlugin::SetAutoExpose(DeviceHandle handle, bool enable)
{
    QElapsedTimer timer;
    timer.start();
    const HRESULT hr = Orvikcam_put_AutoExpoEnable(toSdk(handle), enable ? 1 : 0);
    qDebug() << "SetAutoExpose time:" << timer.elapsed();
    return succeeded(hr);
}

double VyraPlugin::GetExposeValue(DeviceHandle handle)
{
    unsigned us = 0;
    Orvikcam_get_ExpoTime(toSdk(handle), &us);
    // The SDK counts microseconds and the host milliseconds: 20000 becomes 20.0.
    return double(us) / 1000.0;
}

bool VyraPlugin::SetExposeValue(DeviceHandle handle, double milliseconds)
{
    const double us = milliseconds * 1000.0;
    // Tested before the conversion, because turning NaN, a negative value or one above the largest
    // 32-bit number into unsigned is undefined. The conversion drops fractions: 0.0125 ms is 12.5
    // microseconds and is sent as 12.
    if (!std::isfinite(us) || us < 0.0 || us > 4294967295.0)
        return false;
    return succeeded(Orvikcam_put_ExpoTime(toSdk(handle), unsigned(us)));
}

QPair<double, double> VyraPlugin::GetExposeRange(DeviceHandle handle)
{
    unsigned minimum = 0, maximum = 0, def = 0;
    if (!succeeded(Orvikcam_get_ExpTimeRange(toSdk(handle), &minimum, &maximum, &def)))
        return {0.0, 1024.0};
    return {double(minimum) / 1000.0, double(maximum) / 1000.0};
}

bool VyraPlugin::SetTargetBrightness(DeviceHandle handle, int target)
{
    QElapsedTimer timer;
    timer.start();
    const HRESULT hr = Orvikcam_put_AutoExpoTarget(toSdk(handle), (unsigned short)target);
    qDebug() << "SetTargetBrightness time:" << timer.elapsed();
    return succeeded(hr);
}

int VyraPlugin::GetTargetBrightness(DeviceHandle handle)
{
    QElapsedTimer timer;
    timer.start();
    unsigned short target = 0;
    Orvikcam_get_AutoExpoTarget(toSdk(handle), &target);
    qDebug() << "GetTargetBrightness time:" << timer.elapsed();
    return target;
}

// The host's gain scale 0..255 spans the model's range min..max.
bool VyraPlugin::SetGain(DeviceHandle handle, int gain)
{
    HOrvikcam h = toSdk(handle);
    QElapsedTimer timer;
    timer.start();
    unsigned short minimum = 0, maximum = 0, def = 0;
    Orvikcam_get_ExpoAGainRange(h, &minimum, &maximum, &def);
    // With a model range of 100 to 1375 the step is 1275 / 255 = 5, so gain 51 gives 100 + 51 x 5
    // = 355. The clamp below keeps the conversion to unsigned short defined; it does not hold the
    // value to the model's range.
    const float step = float(int(maximum) - int(minimum)) / 255.0f;
    const float v = float(minimum) + step * float(gain);
    const unsigned short sent = (unsigned short)(v < 0.0f ? 0.0f : (v > 65535.0f ? 65535.0f : v));
    const HRESULT hr = Orvikcam_put_ExpoAGain(h, sent);
    qDebug() << "VyraPlugin::GetGain min,max,def,gain" << minimum << maximum << def << sent;
    qDebug() << "SetGain time:" << timer.elapsed();
    return succeeded(hr);
}

int VyraPlugin::GetGain(DeviceHandle handle)
{
    HOrvikcam h = toSdk(handle);
    unsigned short minimum = 0, maximum = 0, def = 0;
    Orvikcam_get_ExpoAGainRange(h, &minimum, &maximum, &def);
    unsigned short gain = 0;
    Orvikcam_get_ExpoAGain(h, &gain);
    // Equal limits would lead to a division by zero below; that is also the case when the range
    // query leaves both at 0.
    if (maximum == minimum)
        return 0;
    // Reverses SetGain but rounds down, so a value can come back one lower: with a range of 100 to
    // 300, gain 128 is sent as 200 and read back as 127.
    return int(float(int(gain) - int(minimum)) / float(int(maximum) - int(minimum)) * 255.0f);
}

bool VyraPlugin::IsAutoWhiteBalance(DeviceHandle)
{
    // White balance here is a single adjustment started on request, so there is no lasting
    // automatic mode to report.
    return false;
}

// Enabling starts one adjustment and returns without reporting its outcome; disabling has nothing
// to undo. The region is read only for the log.
bool VyraPlugin::SetAutoWhiteBalance(DeviceHandle handle, bool enable)
{
    if (!enable)
        return true;
    HOrvikcam h = toSdk(handle);
    OrvikcamRect region{};
    Orvikcam_get_AWBAuxRect(h, &region);
    qDebug() << "VyraPlugin:: SetAWBAuxRect SetAutoWhiteBalance" << region.left << region.top << region.right
             << region.bottom;
    Orvikcam_AwbOnePush(h, nullptr, nullptr);
    return true;
}

// Works like SetAutoWhiteBalance: one adjustment on enable, nothing on disable.
bool VyraPlugin::SetAutoBlackBalance(DeviceHandle handle, bool enable)
{
    if (!enable)
        return true;
    HOrvikcam h = toSdk(handle);
    QElapsedTimer timer;
    timer.start();
    OrvikcamRect region{};
    Orvikcam_get_ABBAuxRect(h, &region);
    qDebug() << "VyraPlugin:: SetAWBAuxRect SetAutoBlackBalance" << region.left << region.top << region.right
             << region.bottom;
    Orvikcam_AbbOnePush(h, nullptr, nullptr);
    qDebug() << "SetAutoBlackBalance time:" << timer.elapsed();
    return true;
}

// Colour temperature = value x 1.3 + 2000, the tint kept.
bool VyraPlugin::SetWhiteBalance(DeviceHandle handle, int value)
{
    HOrvikcam h = toSdk(handle);
    QElapsedTimer timer;
    timer.start();
    int temperature = 0, tint = 0;
    // The SDK sets temperature and tint together, so the tint is read first and sent back. A value
    // of 1000 gives 1000 x 1.3 + 2000 = 3300.
    Orvikcam_get_TempTint(h, &temperature, &tint);
    const HRESULT hr = Orvikcam_put_TempTint(h, int(float(value) * 1.3f + 2000.0f), tint);
    qDebug() << "SetWhiteBalance time:" << timer.elapsed();
    return succeeded(hr);
}

int VyraPlugin::GetWhiteBalance(DeviceHandle handle)
{
    QElapsedTimer timer;
    timer.start();
    int temperature = 0, tint = 0;
    Orvikcam_get_TempTint(toSdk(handle), &temperature, &tint);
    qDebug() << "GetWhiteBalance time:" << timer.elapsed();
    // The factor is 1 / 1.3, the reverse of SetWhiteBalance: 3300 gives 1300 x 0.7692308, or 1000.
    // Temperatures below 2000 give negative values.
    return int(float(temperature - 2000) * 0.7692308f);
}

bool VyraPlugin::SetWhiteBalanceRect(DeviceHandle handle, int x, int y, int w, int h)
{
    QElapsedTimer timer;
    timer.start();
    // The SDK takes edges instead of a width and height: x 10 with w 100 becomes left 10 and right
    // 110. GetWhiteBalanceRect turns the edges back.
    const OrvikcamRect region{x, y, x + w, y + h};
    const HRESULT hr = Orvikcam_put_AWBAuxRect(toSdk(handle), &region);
    qDebug() << "SetWhiteBalanceRect time:" << timer.elapsed();
    return succeeded(hr);
}

bool VyraPlugin::GetWhiteBalanceRect(DeviceHandle handle, int *x, int *y, int *w, int *h)
{
    QElapsedTimer timer;
    timer.start();
    OrvikcamRect region{};
    const HRESULT hr = Orvikcam_get_AWBAuxRect(toSdk(handle), &region);
    qDebug() << "GetWhiteBalanceRect time:" << timer.elapsed();
    if (!succeeded(hr))
        return false;
    // Each output pointer may be null if the caller does not need that value; after a failed query
    // none of them is written.
    if (x)
        *x = region.left;
    if (y)
        *y = region.top;
    if (w)
        *w = region.right - region.left;
    if (h)
        *h = region.bottom - region.top;
    return true;
}

// SDK gamma = value x 1.6 + 20.
int VyraPlugin::GetGammaValue(DeviceHandle handle)
{
    QElapsedTimer timer;
    timer.start();
    int gamma = 0;
    Orvikcam_get_Gamma(toSdk(handle), &gamma);
    qDebug() << "GetGammaValue time:" << timer.elapsed();
    // Adding 0.5 rounds to the nearest value and makes up for the fraction SetGammaValue drops: 51
    // is sent as 101, which gives 81 x 0.625 = 50.625 and, with the half added, 51 again.
    return int(float(gamma - 20) * 0.625f + 0.5f);
}

bool VyraPlugin::SetGammaValue(DeviceHandle handle, int value)
{
    QElapsedTimer timer;
    timer.start();
    const HRESULT hr = Orvikcam_put_Gamma(toSdk(handle), int(float(value) * 1.6f + 20.0f));
    qDebug() << "SetGammaValue time:" << timer.elapsed();
    return succeeded(hr);
}

void VyraPlugin::SetMirror(DeviceHandle handle, bool enable)
{
    QElapsedTimer timer;
    timer.start();
    Orvikcam_put_HFlip(toSdk(handle), enable ? 1 : 0);
    qDebug() << "SetMirror time:" << timer.elapsed();
}

void VyraPlugin::SetFlip(DeviceHandle handle, bool enable)
{
    QElapsedTimer timer;
    timer.start();
    Orvikcam_put_VFlip(toSdk(handle), enable ? 1 : 0);
    qDebug() << "SetFlip time:" << timer.elapsed();
}

// Asks for one picture if the camera is in mode 2 and otherwise does nothing. The result is always
// null; the picture comes through the event callback.
KxData *VyraPlugin::Trigger(DeviceHandle handle)
{
    VyraDeviceRecord *r = record(handle);
    if (r && r->triggerMode == 2)
        Orvikcam_Trigger(r->handle, 1);
    return nullptr;
}

// Requests a still at the chosen resolution and returns null at once; the second argument is not
// used. The still arrives as an event and goes to the capture callback, which then owns it.
KxData *VyraPlugin::Capture(DeviceHandle handle, int)
{
    VyraDeviceRecord *r = record(handle);
    if (!r)
        return nullptr;
    qDebug() << "Capture index" << r->captureIndex;
    Orvikcam_Snap(r->handle, unsigned(r->captureIndex));
    return nullptr;
}

void VyraPlugin::ShowPropertyDlg(QWidget *) {}

bool VyraPlugin::HasExtendedSettings()
{
    return false;
}

// The callback is kept in the camera's record, so it can be set only after Open; a call with an
// unknown handle is ignored. The receiver must also accept a null frame, which reports the loss of
// the camera.
void VyraPlugin::SetCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    if (VyraDeviceRecord *r = record(handle))
        r->frameCallback.set(context, callback);
}

// A receiver set here must free each still it gets, whereas live frames stay with the plug-in.
void VyraPlugin::SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    if (VyraDeviceRecord *r = record(handle))
        r->captureCallback.set(context, callback);
}

// A QRect's right and bottom are its last pixel inside: the region is one
// short of x + width and y + height, as the host has always sent it.
void VyraPlugin::SetAWBAuxRect(DeviceHandle handle, const QRect &rect)
{
    HOrvikcam h = toSdk(handle);
    QElapsedTimer timer;
    timer.start();
    qDebug() << "VyraPlugin:: SetAWBAuxRect pAuxRect" << rect.topLeft() << rect.bottomRight();
    // QRect(10, 20, 100, 50) gives right 109 and bottom 69, where SetWhiteBalanceRect would send
    // 110 and 70.
    const OrvikcamRect region{rect.left(), rect.top(), rect.right(), rect.bottom()};
    Orvikcam_put_AWBAuxRect(h, &region);
    // Started after the region is set, so the adjustment measures the new region.
    Orvikcam_AwbOnePush(h, nullptr, nullptr);
    qDebug() << "SetAWBAuxRect time:" << timer.elapsed();
}

void VyraPlugin::SetAEAuxRect(DeviceHandle handle, const QRect &rect)
{
    // Uses the same QRect edges as SetAWBAuxRect, but only sets the region and starts no
    // adjustment.
    const OrvikcamRect region{rect.left(), rect.top(), rect.right(), rect.bottom()};
    Orvikcam_put_AEAuxRect(toSdk(handle), &region);
}

} // namespace PLUGIN
} // namespace ORVIK
