/*
 * Drives Lumenera cameras through the Lucam API and pushes their frames to the host as RGB. Open
 * makes a record per camera; Play reads the stream's size into it and registers streamingCallback,
 * which mirrors and flips each buffer in place, widens it and delivers it. Property getters and
 * setters convert between host scales and the camera's own ranges. Those ranges, the frame size
 * and the brightness target are held once per plug-in, the ranges and size being rewritten by each
 * successful Open, while the algorithm object and the mirror and flip switches are shared
 * library-wide.
 */
#include "lumeneraplugin.h"

#include "graytorgb.h"
#include "kxdata.h"
#include "lucamapi.h"
#include "lumeneradeviceparam.h"
#include "orvikalgorithm.h"

#include <QDebug>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace ORVIK {
namespace PLUGIN {

using ORVIK::GENERAL::KxData;

namespace {

// Library-wide: the algorithm object (made at load, destroyed at unload) and
// the mirror and flip switches that apply to every camera.
struct LibraryState
{
    LibraryState()
    {
        void *object = nullptr;
        // Needs both a zero result and a non-null object; otherwise the pointer stays null and
        // streamingCallback drops every frame.
        if (OrvikLiteExport(&object) == 0 && object)
            algorithm.reset(static_cast<COrvikAlgorithmDllLite *>(object));
        else
            qWarning("lumenera_source: no algorithm object; frames cannot be flipped");
    }
    std::unique_ptr<COrvikAlgorithmDllLite> algorithm;
    std::mutex algorithmMutex; // one call at a time on the object
    // Atomic, since SetMirror and SetFlip may write these while a streaming thread reads them for
    // its next frame.
    std::atomic<bool> mirror{false};
    std::atomic<bool> flip{false};
};

LibraryState &library()
{
    static LibraryState state;
    return state;
}

// Loaded with the library.
const bool kLibraryReady = (library(), true);

const QString kPrefix = QStringLiteral("Lumenera_");

LUCAM_HANDLE toLucam(LumeneraPlugin::DeviceHandle handle)
{
    // Undoes the cast in Open, where the API handle's pointer value became the DeviceHandle that
    // keys m_devices.
    return reinterpret_cast<LUCAM_HANDLE>(uintptr_t(handle));
}

uint32_t clampArea(int v)
{
    // Negative values become 0, because a bare cast would wrap -1, the width of a default QSize,
    // to 4294967295.
    return v < 0 ? 0u : uint32_t(v);
}

uint8_t targetByte(int target)
{
    // Clamps before narrowing: 300 gives 255, where a plain cast would give 44.
    return uint8_t(target < 0 ? 0 : (target > 255 ? 255 : target));
}

} // namespace

LumeneraPlugin::LumeneraPlugin()
{
    Q_UNUSED(kLibraryReady);
}

LumeneraPlugin::~LumeneraPlugin()
{
    // Iterates over a copy of the keys, because Close removes entries from m_devices.
    const QList<DeviceHandle> handles = m_devices.keys();
    for (DeviceHandle h : handles)
        Close(h);
}

QString LumeneraPlugin::GetName()
{
    return QStringLiteral("Lumenera");
}

int LumeneraPlugin::ValidDeviceCount()
{
    return LucamNumCameras();
}

QString LumeneraPlugin::GetDeviceName(int index)
{
    return kPrefix + QString::number(index);
}

QList<int> LumeneraPlugin::GetSupportedModes()
{
    return {1, 2};
}

LumeneraDeviceParam *LumeneraPlugin::record(DeviceHandle handle) const
{
    return m_devices.value(handle, nullptr);
}

QList<QSize> LumeneraPlugin::PreviewList(DeviceHandle handle)
{
    if (!record(handle))
        return {};
    float width = 0, height = 0;
    int32_t flags = 0;
    LucamGetProperty(toLucam(handle), LUCAM_PROP_MAX_WIDTH, &width, &flags);
    qDebug() << "PreviewList LUCAM_PROP_MAX_WIDTH" << width << flags;
    LucamGetProperty(toLucam(handle), LUCAM_PROP_MAX_HEIGHT, &height, &flags);
    qDebug() << "PreviewList LUCAM_PROP_MAX_HEIGHT" << height << flags;
    // One size is offered, the camera's maximum; the flags are only logged.
    return {QSize(int(width), int(height))};
}

QList<QSize> LumeneraPlugin::CaptureList(DeviceHandle handle)
{
    return PreviewList(handle);
}

LumeneraPlugin::DeviceHandle LumeneraPlugin::Open(const QString &deviceName)
{
    if (!deviceName.startsWith(kPrefix, Qt::CaseSensitive))
        return 0;
    const int index = deviceName.mid(kPrefix.size()).toInt(); // no number reads 0
    // Device names count from 0 but the API counts cameras from 1, so "Lumenera_0" opens camera 1.
    LUCAM_HANDLE lucam = LucamCameraOpen(uint32_t(index + 1));
    if (!lucam)
        return 0;
    const DeviceHandle handle = DeviceHandle(reinterpret_cast<uintptr_t>(lucam));
    auto *p = new LumeneraDeviceParam;
    p->handle = lucam;
    // Inserted before PreviewList is called, since that looks the record up by handle and would
    // otherwise return an empty list.
    m_devices.insert(handle, p);

    const QList<QSize> sizes = PreviewList(handle);
    if (!sizes.isEmpty())
        m_frameSize = sizes.first();

    // Keeps the whole-number part of the limits and only logs the default. The scaled getters and
    // setters convert against the ranges stored here.
    auto readRange = [lucam](uint32_t property, const char *name, IntRange *range) {
        float min = 0, max = 0, def = 0;
        int32_t flags = 0;
        LucamPropertyRange(lucam, property, &min, &max, &def, &flags);
        qDebug() << name << min << max << def << flags;
        range->min = int(min);
        range->max = int(max);
    };
    readRange(LUCAM_PROP_EXPOSURE, "LUCAM_PROP_EXPOSURE ", &m_exposure);
    readRange(LUCAM_PROP_GAMMA, "LUCAM_PROP_GAMMA ", &m_gamma);
    readRange(LUCAM_PROP_GAIN, "LUCAM_PROP_GAIN ", &m_gain);
    return handle;
}

bool LumeneraPlugin::Play(DeviceHandle handle)
{
    LumeneraDeviceParam *p = record(handle);
    if (!p)
        return false;
    LUCAM_FRAME_FORMAT format;
    float rate = 0;
    // Must precede the start of streaming, because streamingCallback checks every buffer against
    // this size. If the call fails the earlier size stays, which is 0 x 0 on a first Play and
    // causes frames to be dropped.
    if (LucamGetFormat(p->handle, &format, &rate)) {
        p->frameWidth = int(format.width);
        p->frameHeight = int(format.height);
    }
    float exposure = 0;
    int32_t flags = 0;
    LucamGetProperty(p->handle, LUCAM_PROP_EXPOSURE, &exposure, &flags);
    qDebug() << "LUCAM_PROP_EXPOSURE" << exposure << flags;
    LucamStreamVideoControl(p->handle, LUCAM_START_STREAMING, nullptr);
    // One registration per open camera, kept across Pause and Stop so that playing again does not
    // add a second one. A negative result leaves the flag false, and the next Play tries again.
    if (!p->callbackRegistered)
        p->callbackRegistered =
            LucamAddStreamingCallback(p->handle, &LumeneraPlugin::streamingCallback, p) >= 0;
    p->deviceStatus = 2;
    return true;
}

bool LumeneraPlugin::Pause(DeviceHandle handle)
{
    LumeneraDeviceParam *p = record(handle);
    // Pause and Stop make the same API call and differ in the status they leave, 3 here and 0
    // there. If the API refuses, the status stays as it was.
    if (!p || !LucamStreamVideoControl(p->handle, LUCAM_STOP_STREAMING, nullptr))
        return false;
    p->deviceStatus = 3;
    return true;
}

void LumeneraPlugin::Stop(DeviceHandle handle)
{
    LumeneraDeviceParam *p = record(handle);
    if (p && LucamStreamVideoControl(p->handle, LUCAM_STOP_STREAMING, nullptr))
        p->deviceStatus = 0;
}

void LumeneraPlugin::Close(DeviceHandle handle)
{
    // Once LucamCameraClose has returned no streaming callback runs, so the
    // record (its live frame, its callbacks) may go.
    LucamCameraClose(toLucam(handle));
    delete m_devices.take(handle);
}

int LumeneraPlugin::GetDeviceStatus(DeviceHandle handle)
{
    LumeneraDeviceParam *p = record(handle);
    return p ? p->deviceStatus : 0;
}

bool LumeneraPlugin::SetTriggerMode(DeviceHandle handle, int mode)
{
    LumeneraDeviceParam *p = record(handle);
    if (!p)
        return false;
    p->triggerMode = mode;
    // Mode 2 alone switches the API's trigger mode on; any other value is stored for
    // GetTriggerMode and switches it off.
    LucamSetTriggerMode(p->handle, mode == 2);
    return true;
}

int LumeneraPlugin::GetTriggerMode(DeviceHandle handle)
{
    LumeneraDeviceParam *p = record(handle);
    return p ? p->triggerMode : 0;
}

QSize LumeneraPlugin::GetCurrentPreviewIndex(DeviceHandle handle)
{
    return record(handle) ? m_frameSize : QSize();
}

QSize LumeneraPlugin::GetCurrentCaptureIndex(DeviceHandle handle)
{
    return record(handle) ? m_frameSize : QSize();
}

bool LumeneraPlugin::IsAutoExpose(DeviceHandle handle)
{
    LumeneraDeviceParam *p = record(handle);
    return p && p->autoExposure;
}

bool LumeneraPlugin::SetAutoExpose(DeviceHandle handle, bool enable)
{
    LumeneraDeviceParam *p = record(handle);
    if (!p)
        return false;
    if (enable) {
        // The area is the whole frame from 0,0. The flag changes only when the API accepts the
        // call.
        if (LucamContinuousAutoExposureEnable(p->handle, targetByte(m_targetBrightness), 0, 0,
                                              clampArea(m_frameSize.width()),
                                              clampArea(m_frameSize.height()), 0.0f))
            p->autoExposure = true;
    } else if (LucamContinuousAutoExposureDisable(p->handle)) {
        p->autoExposure = false;
    }
    return true;
}

double LumeneraPlugin::GetExposeValue(DeviceHandle handle)
{
    LumeneraDeviceParam *p = record(handle);
    float v = 0;
    int32_t flags = 0;
    if (!p || !LucamGetProperty(p->handle, LUCAM_PROP_EXPOSURE, &v, &flags) ||
        m_exposure.max == m_exposure.min)
        return 0.0;
    // Maps the camera's value onto 0 to 1024 and adds a half: in a range of 0 to 1000, 500 gives
    // 512.5. Equal limits are turned away above because they would divide by zero.
    const float r = (v - float(m_exposure.min)) / float(m_exposure.max - m_exposure.min) * 1024.0f +
                    0.5f;
    return std::isfinite(r) ? double(r) : 0.0;
}

bool LumeneraPlugin::SetExposeValue(DeviceHandle handle, double x)
{
    LumeneraDeviceParam *p = record(handle);
    if (!p)
        return false;
    double value = m_exposure.min;
    // An empty range or an x that is not finite sends the minimum. Otherwise, in a range of 0 to
    // 1000, an x of 512 gives 0.9765625 x 512 = 500.
    if (m_exposure.max != m_exposure.min && std::isfinite(x)) {
        const float step = float(m_exposure.max - m_exposure.min) / 1024.0f;
        value = double(step) * x + double(m_exposure.min);
    }
    return LucamSetProperty(p->handle, LUCAM_PROP_EXPOSURE, float(value), 0) != 0;
}

QPair<double, double> LumeneraPlugin::GetExposeRange(DeviceHandle handle)
{
    // The scale GetExposeValue and SetExposeValue work on.
    return record(handle) ? QPair<double, double>(0.0, 1024.0) : QPair<double, double>(0.0, 0.0);
}

bool LumeneraPlugin::SetTargetBrightness(DeviceHandle handle, int target)
{
    if (!record(handle))
        return false;
    // Stored as given and clamped by targetByte only when sent, so GetTargetBrightness returns the
    // host's own number. The target reaches the camera only as an argument of the enable call,
    // hence auto exposure is switched on here.
    m_targetBrightness = target;
    return SetAutoExpose(handle, true);
}

int LumeneraPlugin::GetTargetBrightness(DeviceHandle handle)
{
    return record(handle) ? m_targetBrightness : 0;
}

int LumeneraPlugin::scaledProperty(DeviceHandle handle, uint32_t property, const IntRange &range,
                                   float scale) const
{
    LumeneraDeviceParam *p = record(handle);
    float v = 0;
    int32_t flags = 0;
    if (!p || !LucamGetProperty(p->handle, property, &v, &flags) || range.max == range.min)
        return 0;
    // The half makes the truncation round positive results to the nearest integer. With a range of
    // 1 to 5 and a scale of 100, a value of 3 gives 2 / 4 x 100 + 0.5 = 50.5, so 50.
    const float r = (v - float(range.min)) / float(range.max - range.min) * scale + 0.5f;
    return std::isfinite(r) ? int(std::trunc(r)) : 0;
}

bool LumeneraPlugin::setScaledProperty(DeviceHandle handle, uint32_t property,
                                       const IntRange &range, int value, float scale)
{
    LumeneraDeviceParam *p = record(handle);
    if (!p)
        return false;
    float v = float(range.min);
    // Inverse of scaledProperty: with a range of 1 to 5 and a scale of 100, 50 gives 0.04 x 50 + 1
    // = 3. Equal limits send the minimum.
    if (range.max != range.min)
        v = float(range.max - range.min) / scale * float(value) + float(range.min);
    return LucamSetProperty(p->handle, property, v, 0) != 0;
}

bool LumeneraPlugin::SetGain(DeviceHandle handle, int gain)
{
    return setScaledProperty(handle, LUCAM_PROP_GAIN, m_gain, gain, 255.0f);
}

int LumeneraPlugin::GetGain(DeviceHandle handle)
{
    return scaledProperty(handle, LUCAM_PROP_GAIN, m_gain, 255.0f);
}

int LumeneraPlugin::GetGammaValue(DeviceHandle handle)
{
    return scaledProperty(handle, LUCAM_PROP_GAMMA, m_gamma, 100.0f);
}

bool LumeneraPlugin::SetGammaValue(DeviceHandle handle, int value)
{
    return setScaledProperty(handle, LUCAM_PROP_GAMMA, m_gamma, value, 100.0f);
}

bool LumeneraPlugin::SetAutoWhiteBalance(DeviceHandle handle, bool enable)
{
    LumeneraDeviceParam *p = record(handle);
    // White balance is a one-shot run over the whole frame, so there is no lasting state to switch
    // off and disabling answers false.
    if (!p || !enable)
        return false;
    return LucamOneShotAutoWhiteBalance(p->handle, 0, 0, clampArea(m_frameSize.width()),
                                        clampArea(m_frameSize.height())) != 0;
}

bool LumeneraPlugin::SetWhiteBalanceRect(DeviceHandle handle, int x, int y, int w, int h)
{
    LumeneraDeviceParam *p = record(handle);
    return p && LucamDigitalWhiteBalance(p->handle, clampArea(x), clampArea(y), clampArea(w),
                                         clampArea(h)) != 0;
}

void LumeneraPlugin::SetAWBAuxRect(DeviceHandle handle, const QRect &rect)
{
    SetWhiteBalanceRect(handle, rect.x(), rect.y(), rect.width(), rect.height());
}

void LumeneraPlugin::SetAEAuxRect(DeviceHandle handle, const QRect &rect)
{
    LumeneraDeviceParam *p = record(handle);
    if (!p)
        return;
    // The area travels only with the enable call, so a new rectangle means issuing that call again
    // with the stored target.
    LucamContinuousAutoExposureEnable(p->handle, targetByte(m_targetBrightness),
                                      clampArea(rect.x()), clampArea(rect.y()),
                                      clampArea(rect.width()), clampArea(rect.height()), 0.0f);
}

void LumeneraPlugin::SetMirror(DeviceHandle handle, bool enable)
{
    // The handle only has to be open; the switch then applies to the frames of every camera.
    if (record(handle))
        library().mirror = enable;
}

void LumeneraPlugin::SetFlip(DeviceHandle handle, bool enable)
{
    if (record(handle))
        library().flip = enable;
}

void LumeneraPlugin::SetCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    if (LumeneraDeviceParam *p = record(handle))
        p->liveCallback.set(context, callback);
}

void LumeneraPlugin::SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    if (LumeneraDeviceParam *p = record(handle))
        p->stillCallback.set(context, callback);
}

void LumeneraPlugin::streamingCallback(void *context, uint8_t *data, uint32_t length)
{
    auto *p = static_cast<LumeneraDeviceParam *>(context);
    if (!p || !data)
        return;
    // The stream's own format, read by Play: the buffer holds width x height
    // bytes, whatever the sensor maximum.
    const int width = p->frameWidth.load();
    const int height = p->frameHeight.load();
    // Multiplied in 64 bits, as two large int dimensions could overflow; a negative one counts as
    // 0. A 640 x 480 stream needs 307200 bytes, and a longer buffer is accepted with its excess
    // ignored.
    const uint64_t pixels = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0);
    if (pixels == 0 || uint64_t(length) < pixels) {
        // fetch_add returns the count before the addition, so only a camera's first dropped frame
        // is logged.
        if (p->droppedFrames.fetch_add(1) == 0)
            qDebug("lumenera_source: dropping a frame of %u bytes for %dx%d", length, width, height);
        return;
    }
    LibraryState &lib = library();
    OrvikSignal &r = p->flipRecord;
    // Input and output are the same buffer, so the result replaces the API's data and grayToRgb
    // below reads the flipped pixels.
    r.inputs.assign(1, data);
    r.outputs.assign(1, data);
    r.height = height;
    r.width = width;
    r.inChannels = 1;
    r.inCount = 1;
    r.outChannels = 1;
    r.outCount = 1;
    r.flag = 0;
    // The order matters: mirror first, then flip.
    r.intParams = {lib.mirror.load() ? 1 : 0, lib.flip.load() ? 1 : 0};
    // Stays 0 when there is no algorithm object, so the test for 1 below drops the frame.
    int result = 0;
    if (lib.algorithm) {
        // Cameras share one algorithm object, so their streaming threads take turns; the lock ends
        // before the widening, which works on per-camera data.
        std::lock_guard<std::mutex> lock(lib.algorithmMutex);
        result = lib.algorithm->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_MIRROR_FLIP);
    }
    if (result != 1) {
        qDebug("OrvikAlogrithmLiteProcess _ImageFlip failed!");
        return;
    }
    KxData *frame = p->liveFrame.frameFor(width, height);
    if (!frame)
        return;
    // The frame must be filled before deliver hands it to the callback. It receives three bytes a
    // pixel, 921600 for 640 x 480.
    grayToRgb(data, size_t(pixels), frame->GetData());
    p->liveFrame.deliver(p->liveCallback);
}

} // namespace PLUGIN
} // namespace ORVIK
