/*
 * Adapts the orvikcamera SDK to the host's CameraPlugin interface. Open makes a record for the SDK
 * handle, keeps it in m_devices and gives its address to the SDK as callback context. Frames then
 * come back on the SDK's thread through the static callbacks, which copy the pixels into a KxData
 * and pass it to the host callback stored in the record. Methods that need the record look it up
 * by handle first; plain setters send the handle straight to the SDK and report its result code.
 * The host opens a camera, sets callbacks and sizes, plays, and closes it before the plug-in is
 * destroyed.
 */
#include "orvikcameraplugin.h"

#include "cameramodelini.h"
#include "framecallbackslot.h"
#include "framecopy.h"
#include "kxdata.h"
#include "orvikcamera.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace ORVIK {
namespace PLUGIN {

using ORVIK::GENERAL::KxData;

// One opened camera. Made by Open, deleted by Close after Orvikcam_Close
// returned (the SDK's frame thread is joined then). The frame thread reads
// the sizes and callbacks while the GUI thread may set them.
struct AvocetDeviceRecord
{
    int triggerMode = 1;
    // 1 after Open, 2 once Play has started the stream, 0 after Stop. Stop reaches the SDK only
    // from 2.
    int status = 1;
    OrvikcamHandle handle = nullptr;
    // Index into the SDK's resolution list. It starts at 0, so the first entry counts as the
    // choice until SetCurrentCaptureSize finds another.
    int captureIndex = 0;
    std::atomic<int> liveWidth{0};
    std::atomic<int> liveHeight{0};
    std::atomic<int> captureWidth{0};
    std::atomic<int> captureHeight{0};
    FrameCallbackSlot frameCallback;
    FrameCallbackSlot captureCallback;
    std::atomic<bool> lost{false}; // a transfer failed since the stream started
    // The SDK may report the failure from another thread than its frames:
    // deliveries go one at a time, so none follows the loss report.
    std::mutex delivery;
};

namespace {

constexpr uint16_t kVendorId = 0x04B4;
constexpr uint16_t kProductId = 0x00F1;
constexpr int kSuperSpeed = 3;
// The SDK's frame buffers: 3840 x 2160 x 3 bytes whatever the size.
constexpr int kMaxWidth = 3840;
constexpr int kMaxHeight = 2160;
// 24,883,200 bytes. The size_t cast comes first so the product is formed in size_t. Both frame
// callbacks pass this as the source length for their copy.
constexpr size_t kSdkBufferBytes = size_t(kMaxWidth) * kMaxHeight * 3;

// The one live frame of the process, made with the first frame and never
// freed (the host may hold it to the end). Written on the SDK's frame thread.
KxData *s_liveFrame = nullptr;

OrvikcamHandle toSdk(OrvikCameraPlugin::DeviceHandle handle)
{
    // The host's handle is the SDK pointer as an integer; uintptr_t brings it to pointer width
    // before the cast back. Open does the reverse.
    return reinterpret_cast<OrvikcamHandle>(uintptr_t(handle));
}

// Every non-zero code of orvikcamera is a failure (1 null handle, 2 no
// device, 7 closed or streaming, -1 bad argument).
bool ok(int result)
{
    return result == ORVIK_OK;
}

// Open registers these two because it installs every callback before use; the values they report
// are dropped.
void ignoreRegisters(int *, int *, int *, void *) {}
void ignoreColourTemperature(int *, void *) {}

// Bytes of a width x height RGB frame the SDK's buffer holds; 0 when it does not.
size_t frameBytes(int width, int height)
{
    // Negative sizes must go before the casts below, which would turn them into huge unsigned
    // numbers.
    if (width <= 0 || height <= 0)
        return 0;
    // Only the total counts, not each side: 1920 x 1080 gives 6,220,800 and fits, 4096 x 2160
    // gives 26,542,080 and yields 0.
    const size_t bytes = size_t(width) * size_t(height) * 3;
    return bytes <= kSdkBufferBytes ? bytes : 0;
}

} // namespace

void OrvikCameraPlugin::liveFrameCallback(const unsigned char *data, int bytes, int, int, void *context)
{
    // The context is the record Open registered, so the record has to outlive the SDK handle.
    auto *r = static_cast<AvocetDeviceRecord *>(context);
    if (!r)
        return;
    // The caller is the SDK's thread, so no exception may leave this function; a frame that fails
    // is dropped and the stream goes on.
    try {
        // Held while the host's callback runs too, so a loss report waits until the frame before
        // it has been handled. A slow host callback therefore delays the next delivery.
        std::lock_guard<std::mutex> lock(r->delivery);
        // A length of -1 marks a failed transfer, and null data is treated alike. exchange returns
        // the earlier value: the first failure finds false and reports null to the host, a second
        // finds true and stays silent.
        if (bytes == -1 || !data) {
            // The transfer failed: the camera is gone, once; nothing more
            // goes to the host until the stream starts again.
            if (!r->lost.exchange(true))
                r->frameCallback.call(nullptr);
            return;
        }
        // Late frames after a failure end here until Play clears the flag.
        if (r->lost)
            return;
        if (!s_liveFrame)
            s_liveFrame = new KxData(kMaxWidth, kMaxHeight, GENERAL::IMAGE_RGB24);
        // The record's live size decides, within the SDK's buffer.
        const int width = r->liveWidth;
        // Both sizes are loaded once into locals, so the copy and the log line use the same
        // numbers even if the GUI thread stores a new size meanwhile. The width and height the SDK
        // passes are not used.
        const int height = r->liveHeight;
        if (!copyRgbIntoFrame(s_liveFrame, data, kSdkBufferBytes, width, height)) {
            qDebug() << "OrvikCameraPlugin: frame of" << width << "x" << height << "dropped";
            return;
        }
        // Each call hands over the same object, so the next frame overwrites these pixels. A
        // receiver that needs them longer has to copy them before it returns.
        r->frameCallback.call(s_liveFrame);
    } catch (const std::bad_alloc &) {
        qWarning("OrvikCameraPlugin: out of memory; frame dropped");
    } catch (...) {
        qWarning("OrvikCameraPlugin: frame dropped after an error");
    }
}

void OrvikCameraPlugin::captureFrameCallback(const unsigned char *data, int bytes, int, int, void *context)
{
    auto *r = static_cast<AvocetDeviceRecord *>(context);
    // Failures end silently here; reporting the loss to the host is left to liveFrameCallback.
    if (!r || bytes == -1 || !data || r->lost)
        return;
    try {
        // The capture size decides (0 x 0 before one was chosen), within the SDK's buffer.
        const int width = r->captureWidth;
        const int height = r->captureHeight;
        // With no size chosen the host still gets a still: an object made with those dimensions,
        // into which no pixels are copied.
        const bool none = width == 0 || height == 0;
        // Checked before the allocation, so a size beyond the SDK's buffer costs no memory: 4096 x
        // 2160 is dropped here.
        if (!none && frameBytes(width, height) == 0) {
            qDebug() << "OrvikCameraPlugin: still of" << width << "x" << height << "dropped";
            return;
        }
        // A new object for each still, unlike the reused live frame, because the host takes
        // ownership. Until then the unique_ptr frees it on every early return or exception.
        std::unique_ptr<KxData> still(new KxData(width, height, GENERAL::IMAGE_RGB24));
        if (!none && !copyRgbIntoFrame(still.get(), data, kSdkBufferBytes, width, height))
            return;
        // Tested before release(): with no callback set, the unique_ptr keeps the still and
        // deletes it. Releasing first would leave it without an owner.
        if (r->captureCallback.isSet())
            r->captureCallback.call(still.release()); // the host's from now on
    } catch (const std::bad_alloc &) {
        qWarning("OrvikCameraPlugin: out of memory; still dropped");
    } catch (...) {
        qWarning("OrvikCameraPlugin: still dropped after an error");
    }
}

void OrvikCameraPlugin::usbExceptionCallback(unsigned int *errorCode, void *context)
{
    // Here the context is the plug-in itself, not a record, because this callback is registered
    // without a handle.
    auto *plugin = static_cast<OrvikCameraPlugin *>(context);
    if (!plugin)
        return;
    const unsigned code = errorCode ? *errorCode : 0u;
    qDebug("USBcallback start");
    qDebug() << "error_code: " << code;
    // Emitted on the SDK's thread; receivers in the GUI thread run queued.
    emit plugin->signal_exInfo(int(code));
}

// The trailing () value-initialises the entries, so GetDeviceName can read entry 0 before the
// first enumeration.
OrvikCameraPlugin::OrvikCameraPlugin() : m_list(new OrvikcamDeviceEntry[kMaxDevices]()) {}

OrvikCameraPlugin::~OrvikCameraPlugin()
{
    // Open cameras are not closed here; the host closes them first.
    delete[] m_list;
}

AvocetDeviceRecord *OrvikCameraPlugin::record(DeviceHandle handle) const
{
    // Null for a handle that was never opened or is already closed, so callers test the result
    // before using it.
    return m_devices.value(handle, nullptr);
}

QString OrvikCameraPlugin::GetName()
{
    return QStringLiteral("Avocet");
}

int OrvikCameraPlugin::ValidDeviceCount()
{
    qDebug("ValidDeviceCountAvocet start");
    // The SDK's result is held to 0..128: a negative code counts as no camera, and a larger count
    // never exceeds the room in m_list. int(kMaxDevices) makes a temporary, because std::min takes
    // references and before C++17 that would need a separate definition of the constant.
    m_deviceCount = std::max(0, std::min(Orvikcam_Enum(m_list), int(kMaxDevices)));
    qDebug() << "device_count:" << m_deviceCount;
    return m_deviceCount;
}

QString OrvikCameraPlugin::GetDeviceName(int)
{
    // The index is ignored: the answer comes from entry 0 of the last enumeration, and any speed
    // other than kSuperSpeed gets the USB2.0 name.
    return m_list[0].usbKind == kSuperSpeed ? QStringLiteral("Avocet") : QStringLiteral("Avocet(USB2.0)");
}

QList<int> OrvikCameraPlugin::GetSupportedModes()
{
    return {1, 2};
}

// A registration failed: nothing of the camera is kept.
OrvikCameraPlugin::DeviceHandle OrvikCameraPlugin::closeFailedOpen(DeviceHandle handle, const char *why)
{
    // Same order as Close: the SDK handle goes first because its callbacks hold the record's
    // address. take() then removes the record from the map and returns it for deletion. The 0
    // returned is what Open gives its caller on failure.
    qDebug("%s", why);
    Orvikcam_Close(toSdk(handle));
    delete m_devices.take(handle);
    return 0;
}

OrvikCameraPlugin::DeviceHandle OrvikCameraPlugin::Open(const QString &)
{
    qDebug("OrvikCamera Open ");
    // The count starts at 1, so Open also works before any enumeration; only an enumeration that
    // found nothing stops it.
    if (m_deviceCount <= 0)
        return 0;
    m_modelName = QStringLiteral("Avocet");
    OrvikcamHandle h = Orvikcam_Open(kVendorId, kProductId);
    // This integer is both the host's handle and the key of m_devices.
    const DeviceHandle handle = DeviceHandle(reinterpret_cast<uintptr_t>(h));
    m_lastHandle = handle;
    if (!h) {
        // Emitted besides returning 0, so a receiver of signal_exInfo learns of the failed open
        // too.
        emit signal_exInfo(-1);
        return 0;
    }
    CameraModelIni ini(m_modelName);
    const CameraModelSettings settings = ini.read();
    qDebug() << "OrvikPlugin configcam" << settings.maxExposureUs << settings.maxGainPercent;
    auto *r = new AvocetDeviceRecord;
    r->handle = h;
    // Inserted before the registrations, because closeFailedOpen finds the record to delete
    // through the map.
    m_devices.insert(handle, r);
    ini.write("setup/maxExpotime", settings.maxExposureUs);
    ini.write("setup/maxAgain", settings.maxGainPercent);

    // The callbacks are registered before Play can start the stream, so the first frame already
    // has a receiver. Any refusal undoes the whole open.
    if (!ok(Orvikcam_SetCallback(h, &OrvikCameraPlugin::liveFrameCallback, r)))
        return closeFailedOpen(handle, "注册预览图像回调失败!");
    if (!ok(Orvikcam_SetCatureCallback(h, &OrvikCameraPlugin::captureFrameCallback, r)))
        return closeFailedOpen(handle, "注册静态图像回调失败!");
    if (!ok(Orvikcam_SetBBLRegisterUpdateCallback(h, ignoreRegisters, r)))
        return closeFailedOpen(handle, "注册黑平衡回调函数失败!");
    if (!ok(Orvikcam_SetColorTempUpdateCallback(h, ignoreColourTemperature, r)))
        return closeFailedOpen(handle, "注册色温回调函数失败!");
    // Takes no handle, so the plug-in is the context and the signal does not say which camera
    // failed.
    if (!ok(Orvikcam_SetUSBExcetionCallback(&OrvikCameraPlugin::usbExceptionCallback, this)))
        return closeFailedOpen(handle, "相机断线重连回调函数失败!");

    // Start values for a newly opened camera. Their results are not checked, so a refused setting
    // does not fail Open. Gamma 1.0 is 50 on the host's scale, as GetGammaValue reports it.
    Orvikcam_put_Gamma(h, 1.0f);
    Orvikcam_Set_denoise(h, 0);
    // The braces initialise the fields not set below, so the SDK gets no indeterminate values.
    OrvikcamSharpenParam sharpen{};
    sharpen.enable = 1;
    sharpen.strength = 20;
    Orvikcam_put_Sharpen(h, sharpen);
    Orvikcam_put_AutoExpoEnable(h, 1);
    ini.sync();
    return handle;
}

bool OrvikCameraPlugin::Play(DeviceHandle handle)
{
    AvocetDeviceRecord *r = record(handle);
    if (!r)
        return false;
    QElapsedTimer timer;
    timer.start();
    qDebug("Orvikcam_Start");
    uint32_t width = 0, height = 0;
    // The size is stored before the start, since liveFrameCallback needs it for the very first
    // frame.
    Orvikcam_get_Size(r->handle, &width, &height);
    r->liveWidth = int(width);
    r->liveHeight = int(height);
    // Cleared before the start: clearing it afterwards could wipe out a failure the new stream has
    // already reported.
    r->lost = false;
    const int result = Orvikcam_Start(r->handle);
    qDebug() << "play time: " << timer.elapsed();
    if (!ok(result))
        return false;
    // Set only after a successful start. After a refused one the old status stays.
    r->status = 2;
    return true;
}

bool OrvikCameraPlugin::Pause(DeviceHandle)
{
    return false;
}

void OrvikCameraPlugin::Stop(DeviceHandle handle)
{
    QElapsedTimer timer;
    timer.start();
    AvocetDeviceRecord *r = record(handle);
    // A second Stop, or one without a Play, does not reach the SDK. The handle stays open, so Play
    // can start it again.
    if (r && r->status == 2) {
        Orvikcam_Stop(r->handle);
        r->status = 0;
    }
    qDebug() << "Stop time: " << timer.elapsed();
}

void OrvikCameraPlugin::Close(DeviceHandle handle)
{
    QElapsedTimer timer;
    timer.start();
    try {
        qDebug("stop end");
        // The SDK is called even for a handle without a record. take() then returns null, and
        // deleting null does nothing.
        Orvikcam_Close(toSdk(handle));
        qDebug("close end");
        qDebug() << "close time: " << timer.elapsed();
        delete m_devices.take(handle);
    } catch (...) {
        qDebug("Avocet Close Failed...");
    }
}

bool OrvikCameraPlugin::EnableMaxBitDepth(DeviceHandle, bool)
{
    return true;
}

bool OrvikCameraPlugin::EnableGrayMode(DeviceHandle, bool)
{
    return true;
}

bool OrvikCameraPlugin::EnableEnhanceMode(DeviceHandle, bool)
{
    return true;
}

int OrvikCameraPlugin::GetDeviceStatus(DeviceHandle handle)
{
    AvocetDeviceRecord *r = record(handle);
    return r ? r->status : 0;
}

// The host's trigger-mode slot switches the SDK's log here.
bool OrvikCameraPlugin::SetTriggerMode(DeviceHandle, int mode)
{
    qDebug() << "Orvikcam_Log_Enable:" << mode;
    // Any non-zero mode turns the log on. The record's triggerMode is not touched, so
    // GetTriggerMode answers the same afterwards.
    Orvikcam_Log_Enable(mode != 0 ? 1 : 0);
    return true;
}

int OrvikCameraPlugin::GetTriggerMode(DeviceHandle handle)
{
    AvocetDeviceRecord *r = record(handle);
    return r ? r->triggerMode : 0;
}

QList<QSize> OrvikCameraPlugin::PreviewList(DeviceHandle handle)
{
    if (!record(handle))
        return {};
    QElapsedTimer timer;
    timer.start();
    QList<QSize> sizes;
    OrvikcamHandle h = toSdk(handle);
    uint32_t count = 0;
    // On failure the count is reset, so the list comes back empty whatever the call left in it.
    if (!ok(Orvikcam_Get_ResolutionNumber(h, &count)))
        count = 0;
    // The limit of 64 bounds the loop whatever count the SDK reports.
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        uint32_t width = 0, height = 0;
        Orvikcam_Get_Resolution(h, i, &width, &height);
        sizes.append(QSize(int(width), int(height)));
    }
    qDebug() << "PreviewList time: " << timer.elapsed();
    return sizes;
}

QList<QSize> OrvikCameraPlugin::CaptureList(DeviceHandle handle)
{
    return PreviewList(handle);
}

bool OrvikCameraPlugin::SetCurrentPreviewSize(DeviceHandle handle, const QSize &size)
{
    AvocetDeviceRecord *r = record(handle);
    // Negative sides would wrap in the casts below: -1 would be sent as 4294967295.
    if (!r || size.width() < 0 || size.height() < 0)
        return false;
    if (!ok(Orvikcam_set_Size(r->handle, uint32_t(size.width()), uint32_t(size.height()))))
        return false;
    // The size is read back instead of copied from the request, so liveFrameCallback works with
    // what the SDK reports. A refused size leaves the stored one alone.
    uint32_t width = 0, height = 0;
    Orvikcam_get_Size(r->handle, &width, &height);
    r->liveWidth = int(width);
    r->liveHeight = int(height);
    return true;
}

bool OrvikCameraPlugin::SetCurrentCaptureSize(DeviceHandle handle, const QSize &size)
{
    AvocetDeviceRecord *r = record(handle);
    // The result is true for an unknown handle as well, and also when no listed size matches; the
    // earlier choice then stays.
    if (!r)
        return true;
    uint32_t count = 0;
    Orvikcam_Get_ResolutionNumber(r->handle, &count);
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        uint32_t width = 0, height = 0;
        Orvikcam_Get_Resolution(r->handle, i, &width, &height);
        // Only an exact match counts. Index and size are stored together, the index for
        // GetCurrentCaptureIndex and the size for captureFrameCallback.
        if (QSize(int(width), int(height)) == size) {
            r->captureIndex = int(i);
            r->captureWidth = int(width);
            r->captureHeight = int(height);
            break;
        }
    }
    return true;
}

QSize OrvikCameraPlugin::GetCurrentPreviewIndex(DeviceHandle handle)
{
    uint32_t width = 0, height = 0;
    // A default QSize is -1 x -1 and invalid, so the host can tell a failure from a size of 0 x 0.
    if (!ok(Orvikcam_get_Size(toSdk(handle), &width, &height)))
        return QSize();
    return QSize(int(width), int(height));
}

QSize OrvikCameraPlugin::GetCurrentCaptureIndex(DeviceHandle handle)
{
    AvocetDeviceRecord *r = record(handle);
    if (!r)
        return QSize();
    uint32_t width = 0, height = 0;
    // This getter also stores what it reads. Called after Open with nothing chosen, it makes
    // resolution 0 the capture size, and stills then carry pixels instead of being empty.
    Orvikcam_Get_Resolution(r->handle, uint32_t(r->captureIndex), &width, &height);
    r->captureWidth = int(width);
    r->captureHeight = int(height);
    return QSize(int(width), int(height));
}

bool OrvikCameraPlugin::IsAutoExpose(DeviceHandle handle)
{
    uint32_t on = 0;
    Orvikcam_get_AutoExpoEnable(toSdk(handle), &on);
    qDebug() << "OrvikCameraPlugin::IsAutoExpose:" << on;
    return on != 0;
}

bool OrvikCameraPlugin::SetAutoExpose(DeviceHandle handle, bool enable)
{
    qDebug() << "OrvikCameraPlugin::SetAutoExpose:" << enable;
    return ok(Orvikcam_put_AutoExpoEnable(toSdk(handle), enable ? 1 : 0));
}

double OrvikCameraPlugin::GetExposeValue(DeviceHandle handle)
{
    float time = 0;
    Orvikcam_get_ExpoTime(toSdk(handle), &time);
    return double(time);
}

bool OrvikCameraPlugin::SetExposeValue(DeviceHandle handle, double value)
{
    qDebug() << "OrvikCameraPlugin::SetExposeValue:" << value;
    return ok(Orvikcam_Set_Exptime(toSdk(handle), float(value)));
}

QPair<double, double> OrvikCameraPlugin::GetExposeRange(DeviceHandle handle)
{
    float minimum = 0, maximum = 0, def = 0;
    Orvikcam_get_ExpTimeRange(toSdk(handle), &minimum, &maximum, &def);
    // The SDK's default exposure is read because the call returns it, but only the limits go to
    // the host.
    return {double(minimum), double(maximum)};
}

bool OrvikCameraPlugin::SetTargetBrightness(DeviceHandle, int target)
{
    qDebug() << "OrvikCameraPlugin::SetTargetBrightness:" << target;
    // No handle is passed, so the setting is not tied to one camera. A negative target is sent as
    // 0 rather than wrapping.
    return ok(Orvikcam_MicroscopicScene_Mode(0, uint32_t(std::max(0, target))));
}

int OrvikCameraPlugin::GetTargetBrightness(DeviceHandle)
{
    uint32_t mode = 0, target = 0;
    if (!ok(Orvikcam_Get_MicroscopicScene_Mode(&mode, &target)))
        return 1;
    return int(target);
}

// The host's gain scale 0..255 spans the camera's range min..max.
bool OrvikCameraPlugin::SetGain(DeviceHandle handle, int gain)
{
    OrvikcamHandle h = toSdk(handle);
    qDebug() << "OrvikCameraPlugin::SetGain:" << gain;
    uint16_t minimum = 0, maximum = 0, def = 0;
    Orvikcam_get_ExpoAGainRange(h, &minimum, &maximum, &def);
    // For a range of 10..520 the step is 510 / 255 = 2, so a host gain of 100 becomes 10 + 200 =
    // 210. The difference is taken in int before the float division.
    const float step = float(int(maximum) - int(minimum)) / 255.0f;
    const float v = float(minimum) + step * float(gain);
    // Converting a float outside 0..65535 to uint16_t is undefined, so it is clamped first; the
    // fraction is cut off.
    const uint16_t sent = uint16_t(v < 0.0f ? 0.0f : (v > 65535.0f ? 65535.0f : v));
    return ok(Orvikcam_put_ExpoAGain(h, sent));
}

int OrvikCameraPlugin::GetGain(DeviceHandle handle)
{
    OrvikcamHandle h = toSdk(handle);
    uint16_t minimum = 0, maximum = 0, def = 0;
    Orvikcam_get_ExpoAGainRange(h, &minimum, &maximum, &def);
    uint16_t gain = 0;
    Orvikcam_get_ExpoAGain(h, &gain);
    // A range of one value would divide by zero below.
    if (maximum == minimum)
        return 0;
    // The reverse of SetGain, cut off again, so a value may come back lower: in a range of 0..100
    // a host gain of 100 is sent as 39 and read back as 99.
    return int(float(int(gain) - int(minimum)) / float(int(maximum) - int(minimum)) * 255.0f);
}

bool OrvikCameraPlugin::IsAutoWhiteBalance(DeviceHandle)
{
    return false;
}

bool OrvikCameraPlugin::SetAutoWhiteBalance(DeviceHandle handle, bool enable)
{
    qDebug() << "OrvikCameraPlugin::SetAutoWhiteBalance:" << enable;
    // Only enabling calls the SDK; disabling sends nothing and still succeeds. IsAutoWhiteBalance
    // answers false either way.
    if (enable)
        Orvikcam_AwbInit(toSdk(handle), 1);
    return true;
}

bool OrvikCameraPlugin::SetAutoBlackBalance(DeviceHandle handle, bool enable)
{
    AvocetDeviceRecord *r = record(handle);
    if (!r)
        return true;
    // Enabling passes the whole live picture as the area, starting at 0, 0, so the live size must
    // be known from Play or SetCurrentPreviewSize. load() gives plain ints, as std::max cannot
    // deduce one type from an int and an atomic.
    if (enable)
        Orvikcam_Set_BBL(r->handle, 0, 0, uint32_t(std::max(0, r->liveWidth.load())),
                         uint32_t(std::max(0, r->liveHeight.load())));
    else
        Orvikcam_put_BlackBalance(r->handle, 0, 0, 0);
    return true;
}

bool OrvikCameraPlugin::SetWhiteBalance(DeviceHandle, int)
{
    return false;
}

bool OrvikCameraPlugin::SetWhiteBalanceRect(DeviceHandle handle, int x, int y, int w, int h)
{
    qDebug() << "OrvikCameraPlugin::SetWhiteBalanceRect:" << x << y << w << h;
    if (x < 0 || y < 0 || w < 0 || h < 0)
        return false;
    // The SDK takes the size before the position, the reverse of this method's parameters.
    return ok(Orvikcam_Set_WhiteBalancePart(toSdk(handle), uint32_t(w), uint32_t(h), uint32_t(x), uint32_t(y)));
}

bool OrvikCameraPlugin::GetWhiteBalanceRect(DeviceHandle, int *, int *, int *, int *)
{
    return true;
}

int OrvikCameraPlugin::GetWhiteBalance(DeviceHandle)
{
    return 0; // the camera reports no colour temperature
}

int OrvikCameraPlugin::GetGammaValue(DeviceHandle handle)
{
    float gamma = 0;
    Orvikcam_get_Gamma(toSdk(handle), &gamma);
    // The host's scale is 50 times the gamma: 1.5 reads as 75. NaN and infinity are turned into 0,
    // because converting them to int is undefined.
    const float v = gamma * 50.0f;
    return std::isfinite(v) ? int(v) : 0;
}

bool OrvikCameraPlugin::SetGammaValue(DeviceHandle handle, int value)
{
    // The inverse of GetGammaValue: 75 is sent as 1.5.
    return ok(Orvikcam_put_Gamma(toSdk(handle), float(value) / 50.0f));
}

void OrvikCameraPlugin::SetMirror(DeviceHandle handle, bool enable)
{
    Orvikcam_rotate_imageHorizontal(toSdk(handle), enable ? 1 : 0);
}

void OrvikCameraPlugin::SetFlip(DeviceHandle handle, bool enable)
{
    Orvikcam_rotate_imageVertical(toSdk(handle), enable ? 1 : 0);
}

KxData *OrvikCameraPlugin::Trigger(DeviceHandle handle)
{
    AvocetDeviceRecord *r = record(handle);
    if (r && r->triggerMode == 2)
        Orvikcam_Trigger(r->handle);
    return nullptr;
}

// Returns null at once. The still arrives later on the SDK's thread, so SetCaptureCallback must
// come first or captureFrameCallback discards it.
KxData *OrvikCameraPlugin::Capture(DeviceHandle handle, int)
{
    Orvikcam_Trigger(toSdk(handle)); // the next frame goes to the capture callback
    return nullptr;
}

void OrvikCameraPlugin::ShowPropertyDlg(QWidget *) {}

bool OrvikCameraPlugin::HasExtendedSettings()
{
    return false;
}

void OrvikCameraPlugin::SetCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    // The callback lives in the record, so it can be set only after Open and is gone after Close.
    // An unknown handle is ignored.
    if (AvocetDeviceRecord *r = record(handle))
        r->frameCallback.set(context, callback);
}

void OrvikCameraPlugin::SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    if (AvocetDeviceRecord *r = record(handle))
        r->captureCallback.set(context, callback);
}

void OrvikCameraPlugin::SetAWBAuxRect(DeviceHandle handle, const QRect &rect)
{
    QElapsedTimer timer;
    timer.start();
    // Stands for a rectangle with a negative part, so the log shows a failure although the SDK was
    // not called.
    int result = ORVIK_BAD_ARGUMENT;
    if (rect.x() >= 0 && rect.y() >= 0 && rect.width() >= 0 && rect.height() >= 0)
        result = Orvikcam_Set_WhiteBalancePart(toSdk(handle), uint32_t(rect.width()), uint32_t(rect.height()),
                                               uint32_t(rect.x()), uint32_t(rect.y()));
    qDebug() << "Orvikcam_Set_WhiteBalancePart: " << result;
    qDebug() << "SetAWBAuxRect time:" << timer.elapsed();
}

void OrvikCameraPlugin::SetAEAuxRect(DeviceHandle handle, const QRect &rect)
{
    if (rect.x() < 0 || rect.y() < 0 || rect.width() < 0 || rect.height() < 0)
        return;
    // Position first here, unlike Orvikcam_Set_WhiteBalancePart, which takes the size first.
    Orvikcam_AreaExposure(toSdk(handle), uint32_t(rect.x()), uint32_t(rect.y()), uint32_t(rect.width()),
                          uint32_t(rect.height()));
}

void OrvikCameraPlugin::GetParameter(DeviceHandle, const QString &, int *out)
{
    uint32_t rate = 0;
    // The frame rate is the answer for every key and handle; a null out is allowed.
    Orvikcam_GetCameraFPS(&rate);
    if (out)
        *out = int(rate);
}

} // namespace PLUGIN
} // namespace ORVIK
