#include "fakecamera.h"

#include "fakepattern.h"
#include "kxdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <new>
#include <thread>

#include <dlfcn.h>

using ORVIK::GENERAL::KxData;

namespace {

void libraryAnchor() {}

QString ownLibraryPath()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&libraryAnchor), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

KxData *newFrame(const QSize &size, ORVIK::GENERAL::image_type type)
{
    try {
        return new KxData(size.width(), size.height(), type);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

const double kExposeMin = 0.1;   // milliseconds
const double kExposeMax = 1000.0;

} // namespace

struct FakeCamera::Device
{
    QString name;
    DeviceHandle handle = 0;

    bool open = false;
    bool playing = false;
    bool paused = false;
    bool unplugged = false;
    bool resized = false;

    QSize previewSize;
    QSize captureSize;
    bool autoExpose = false;
    double exposure = 10.0;
    int targetBrightness = 128;
    int gain = 0;
    bool autoWhiteBalance = false;
    bool autoBlackBalance = false;
    int whiteBalance = 5000;
    QRect whiteBalanceRect;
    int gamma = 100;
    bool mirror = false;
    bool flip = false;
    bool maxBitDepth = false;
    bool grayMode = false;
    bool enhance = false;
    int triggerMode = 0;
    QRect awbAuxRect;
    QRect aeAuxRect;

    FrameCallback liveCallback = nullptr;
    void *liveContext = nullptr;
    FrameCallback stillCallback = nullptr;
    void *stillContext = nullptr;

    KxData *live = nullptr;    // refilled for every live frame
    KxData *retired = nullptr; // pull mode: the previous live object after a size change
    int64_t sent = 0;          // live frames delivered since Open
    int64_t stills = 0;
    int pendingStills = 0;

    std::thread worker;
    bool stop = false;
    bool closing = false; // finishWorker is joining the worker
    std::condition_variable wake;
};

FakeCamera::FakeCamera()
{
    const QString library = ownLibraryPath();
    const QFileInfo info(library);
    const QString folder = library.isEmpty() ? QDir::currentPath() : info.absolutePath();
    QString path = QDir(folder).filePath(info.completeBaseName() + QStringLiteral(".json"));
    if (library.isEmpty() || !QFileInfo::exists(path))
        path = QDir(folder).filePath(QStringLiteral("fakecam.json"));
    m_configPath = path;
    m_config = FakeCamConfig::load(path, folder);
    if (library.isEmpty())
        m_config.problems.prepend(QStringLiteral("cannot find the plug-in's own file"));
    for (const QString &problem : m_config.problems)
        qWarning("fakecam: %s", qPrintable(problem));

    for (int i = 0; i < m_config.devices.size(); ++i) {
        auto device = std::make_unique<Device>();
        device->name = m_config.devices.at(i);
        device->handle = DeviceHandle(i + 1);
        m_devices.push_back(std::move(device));
    }
}

FakeCamera::~FakeCamera()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto &device : m_devices) {
        device->stop = true;
        device->open = false;
        device->wake.notify_all();
        if (device->worker.get_id() == std::this_thread::get_id())
            device->worker.detach();
        finishWorker(*device, lock);
    }
    lock.unlock();
    log(QStringLiteral("Destroyed"));
}

QStringList FakeCamera::callLog() const
{
    std::lock_guard<std::mutex> guard(m_logMutex);
    return m_log;
}

void FakeCamera::log(const QString &line) const
{
    std::lock_guard<std::mutex> guard(m_logMutex);
    m_log.append(line);
    if (m_config.logPath.isEmpty())
        return;
    QFile file(m_config.logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

FakeCamera::Device *FakeCamera::openDevice(DeviceHandle handle)
{
    if (handle == 0 || handle > m_devices.size())
        return nullptr;
    Device *device = m_devices[size_t(handle - 1)].get();
    return device->open ? device : nullptr;
}

bool FakeCamera::isLiveDue(const Device &d) const
{
    return m_config.isPush() && d.playing && !d.paused && !d.unplugged && d.liveCallback &&
           (m_config.frames < 0 || d.sent < m_config.frames);
}

void FakeCamera::fill(KxData *frame, int64_t frameIndex) const
{
    const ORVIK::GENERAL::image_type type = frame->m_type;
    const bool wide = type == ORVIK::GENERAL::IMAGE_GRAY16 || type == ORVIK::GENERAL::IMAGE_RGB48;
    const int bytes = KxData::BytesPerPixel(type);
    const int channels = wide ? bytes / 2 : bytes;
    unsigned char *p = frame->GetData();
    if (!p)
        return;
    for (int y = 0; y < frame->m_height; ++y) {
        for (int x = 0; x < frame->m_width; ++x) {
            for (int c = 0; c < channels; ++c) {
                if (wide) {
                    const uint16_t v = FakeCam::pattern16(x, y, c, frameIndex, m_config.seed);
                    *p++ = uint8_t(v & 0xff); // little-endian samples
                    *p++ = uint8_t(v >> 8);
                } else {
                    *p++ = FakeCam::pattern8(x, y, c, frameIndex, m_config.seed);
                }
            }
        }
    }
}

KxData *FakeCamera::newStill(Device &device)
{
    KxData *still = newFrame(device.captureSize, m_config.type);
    if (still)
        fill(still, device.stills);
    ++device.stills;
    return still;
}

void FakeCamera::finishWorker(Device &device, std::unique_lock<std::mutex> &lock)
{
    // The worker may be inside a callback with the live frame: free the
    // frames only after it has ended.
    std::thread worker = std::move(device.worker);
    KxData *live = device.live;
    KxData *retired = device.retired;
    device.live = nullptr;
    device.retired = nullptr;
    device.liveCallback = nullptr;
    device.stillCallback = nullptr;
    device.closing = true;
    lock.unlock();
    if (worker.joinable())
        worker.join();
    delete live;
    delete retired;
    lock.lock();
    device.closing = false;
}

void FakeCamera::runWorker(Device *d)
{
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(m_config.intervalMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    bool wasDue = false;
    Clock::time_point next = Clock::now();

    while (!d->stop) {
        if (d->pendingStills > 0) {
            --d->pendingStills;
            const int64_t number = d->stills;
            KxData *still = newStill(*d);
            const FrameCallback callback = d->stillCallback;
            void *const context = d->stillContext;
            const DeviceHandle handle = d->handle;
            lock.unlock();
            if (still && callback) {
                log(QStringLiteral("~still %1 %2").arg(handle).arg(number));
                callback(context, still); // the still is the host's now
            } else {
                log(QStringLiteral("~still %1 %2 dropped").arg(handle).arg(number));
                delete still;
            }
            lock.lock();
            continue;
        }

        const bool due = isLiveDue(*d);
        if (due && !wasDue)
            next = Clock::now();
        wasDue = due;
        if (!due) {
            d->wake.wait(lock, [&] { return d->stop || d->pendingStills > 0 || isLiveDue(*d); });
            continue;
        }
        if (Clock::now() < next) {
            d->wake.wait_until(lock, next, [&] {
                return d->stop || d->pendingStills > 0 || !isLiveDue(*d);
            });
            continue;
        }
        next = Clock::now() + interval;

        const FrameCallback callback = d->liveCallback;
        void *const context = d->liveContext;
        const DeviceHandle handle = d->handle;

        if (m_config.unplugAfter >= 0 && d->sent >= m_config.unplugAfter) {
            d->unplugged = true;
            lock.unlock();
            log(QStringLiteral("~unplug %1").arg(handle));
            callback(context, nullptr);
            lock.lock();
            continue;
        }
        if (m_config.resizeAfter >= 0 && !d->resized && d->sent >= m_config.resizeAfter) {
            d->resized = true;
            d->previewSize = m_config.resizeTo;
        }
        KxData *old = nullptr;
        if (QSize(d->live->m_width, d->live->m_height) != d->previewSize) {
            if (KxData *fresh = newFrame(d->previewSize, m_config.type)) {
                old = d->live;
                d->live = fresh;
            }
        }
        KxData *const frame = d->live;
        const int64_t index = d->sent++;
        fill(frame, index);
        lock.unlock();
        if (m_config.logFrames)
            log(QStringLiteral("~live %1 %2 %3").arg(handle).arg(index).arg(sizeText(
                QSize(frame->m_width, frame->m_height))));
        callback(context, frame);
        // The host has the new object now; the old one is no longer in use.
        delete old;
        lock.lock();
    }
}

QString FakeCamera::GetName()
{
    log(QStringLiteral("GetName"));
    return m_config.family;
}

int FakeCamera::ValidDeviceCount()
{
    log(QStringLiteral("ValidDeviceCount"));
    return int(m_config.devices.size());
}

QString FakeCamera::GetDeviceName(int index)
{
    log(QStringLiteral("GetDeviceName %1").arg(index));
    return m_config.devices.value(index);
}

QList<QSize> FakeCamera::PreviewList(DeviceHandle handle)
{
    log(QStringLiteral("PreviewList %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!openDevice(handle))
        return {};
    QList<QSize> sizes{m_config.size};
    if (m_config.resizeTo.isValid() && m_config.resizeTo != m_config.size)
        sizes.append(m_config.resizeTo);
    return sizes;
}

QList<QSize> FakeCamera::CaptureList(DeviceHandle handle)
{
    log(QStringLiteral("CaptureList %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!openDevice(handle))
        return {};
    QList<QSize> sizes{m_config.stillSize};
    if (m_config.size != m_config.stillSize)
        sizes.append(m_config.size);
    return sizes;
}

QList<int> FakeCamera::GetSupportedModes()
{
    log(QStringLiteral("GetSupportedModes"));
    return QList<int>{m_config.mode};
}

FakeCamera::DeviceHandle FakeCamera::Open(const QString &deviceName)
{
    log(QStringLiteral("Open %1").arg(deviceName));
    std::unique_lock<std::mutex> lock(m_mutex);
    Device *d = nullptr;
    for (auto &device : m_devices) {
        if (device->name == deviceName)
            d = device.get();
    }
    if (!d && m_config.acceptAnyName) {
        auto device = std::make_unique<Device>();
        device->name = deviceName;
        device->handle = DeviceHandle(m_devices.size() + 1);
        d = device.get();
        m_devices.push_back(std::move(device));
    }
    if (!d || d->closing)
        return 0;
    if (d->open)
        return d->handle;
    if (d->worker.get_id() == std::this_thread::get_id())
        return 0; // reopened from its own callback after a Close there
    // A Close made from the device's own callback left the worker to end.
    finishWorker(*d, lock);
    if (d->open || d->closing)
        return d->open ? d->handle : 0;

    KxData *live = newFrame(m_config.size, m_config.type);
    if (!live)
        return 0;
    d->live = live;
    d->open = true;
    d->playing = false;
    d->paused = false;
    d->unplugged = false;
    d->resized = false;
    d->stop = false;
    d->sent = 0;
    d->stills = 0;
    d->pendingStills = 0;
    d->previewSize = m_config.size;
    d->captureSize = m_config.stillSize;
    d->liveCallback = nullptr;
    d->liveContext = nullptr;
    d->stillCallback = nullptr;
    d->stillContext = nullptr;
    d->worker = std::thread(&FakeCamera::runWorker, this, d);
    return d->handle;
}

bool FakeCamera::Play(DeviceHandle handle)
{
    log(QStringLiteral("Play %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || d->unplugged)
        return false;
    d->playing = true;
    d->paused = false;
    d->wake.notify_all();
    return true;
}

bool FakeCamera::Pause(DeviceHandle handle)
{
    log(QStringLiteral("Pause %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || !d->playing)
        return false;
    d->paused = true;
    d->wake.notify_all();
    return true;
}

void FakeCamera::Stop(DeviceHandle handle)
{
    log(QStringLiteral("Stop %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (Device *d = openDevice(handle)) {
        d->playing = false;
        d->paused = false;
        d->wake.notify_all();
    }
}

void FakeCamera::Close(DeviceHandle handle)
{
    log(QStringLiteral("Close %1").arg(handle));
    std::unique_lock<std::mutex> lock(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return;
    d->open = false;
    d->playing = false;
    d->stop = true;
    d->wake.notify_all();
    // Called from this device's own callback: the worker ends when the
    // callback returns and is joined at the next Open or at destruction.
    if (d->worker.get_id() == std::this_thread::get_id())
        return;
    finishWorker(*d, lock);
}

bool FakeCamera::EnableMaxBitDepth(DeviceHandle handle, bool enable)
{
    log(QStringLiteral("EnableMaxBitDepth %1 %2").arg(handle).arg(yesNo(enable)));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return false;
    d->maxBitDepth = enable;
    return true;
}

bool FakeCamera::EnableGrayMode(DeviceHandle handle, bool enable)
{
    log(QStringLiteral("EnableGrayMode %1 %2").arg(handle).arg(yesNo(enable)));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return false;
    d->grayMode = enable;
    return true;
}

bool FakeCamera::EnableEnhanceMode(DeviceHandle handle, bool enable)
{
    log(QStringLiteral("EnableEnhanceMode %1 %2").arg(handle).arg(yesNo(enable)));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return false;
    d->enhance = enable;
    return true;
}

int FakeCamera::GetDeviceStatus(DeviceHandle handle)
{
    log(QStringLiteral("GetDeviceStatus %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    return openDevice(handle) ? 1 : 0;
}

bool FakeCamera::SetTriggerMode(DeviceHandle handle, int mode)
{
    log(QStringLiteral("SetTriggerMode %1 %2").arg(handle).arg(mode));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || mode < 0 || mode > 2)
        return false;
    d->triggerMode = mode;
    return true;
}

int FakeCamera::GetTriggerMode(DeviceHandle handle)
{
    log(QStringLiteral("GetTriggerMode %1").arg(handle));
    return m_config.mode;
}

bool FakeCamera::SetCurrentPreviewSize(DeviceHandle handle, const QSize &size)
{
    log(QStringLiteral("SetCurrentPreviewSize %1 %2").arg(handle).arg(sizeText(size)));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return false;
    if (size != m_config.size && !(m_config.resizeTo.isValid() && size == m_config.resizeTo))
        return false;
    d->previewSize = size; // the next live frame has it
    return true;
}

bool FakeCamera::SetCurrentCaptureSize(DeviceHandle handle, const QSize &size)
{
    log(QStringLiteral("SetCurrentCaptureSize %1 %2").arg(handle).arg(sizeText(size)));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || (size != m_config.stillSize && size != m_config.size))
        return false;
    d->captureSize = size;
    return true;
}

QSize FakeCamera::GetCurrentPreviewIndex(DeviceHandle handle)
{
    log(QStringLiteral("GetCurrentPreviewIndex %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    return d ? d->previewSize : QSize();
}

QSize FakeCamera::GetCurrentCaptureIndex(DeviceHandle handle)
{
    log(QStringLiteral("GetCurrentCaptureIndex %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    return d ? d->captureSize : QSize();
}

bool FakeCamera::IsAutoExpose(DeviceHandle handle)
{
    log(QStringLiteral("IsAutoExpose %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    return d && d->autoExpose;
}

bool FakeCamera::SetAutoExpose(DeviceHandle handle, bool enable)
{
    log(QStringLiteral("SetAutoExpose %1 %2").arg(handle).arg(yesNo(enable)));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return false;
    d->autoExpose = enable;
    return true;
}

double FakeCamera::GetExposeValue(DeviceHandle handle)
{
    log(QStringLiteral("GetExposeValue %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    return d ? d->exposure : 0.0;
}

bool FakeCamera::SetExposeValue(DeviceHandle handle, double value)
{
    log(QStringLiteral("SetExposeValue %1 %2").arg(handle).arg(value));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || !(value >= kExposeMin && value <= kExposeMax))
        return false;
    d->exposure = value;
    return true;
}

QPair<double, double> FakeCamera::GetExposeRange(DeviceHandle handle)
{
    log(QStringLiteral("GetExposeRange %1").arg(handle));
    return qMakePair(kExposeMin, kExposeMax);
}

bool FakeCamera::SetTargetBrightness(DeviceHandle handle, int target)
{
    log(QStringLiteral("SetTargetBrightness %1 %2").arg(handle).arg(target));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || target < 0 || target > 255)
        return false;
    d->targetBrightness = target;
    return true;
}

int FakeCamera::GetTargetBrightness(DeviceHandle handle)
{
    log(QStringLiteral("GetTargetBrightness %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    return d ? d->targetBrightness : 0;
}

bool FakeCamera::SetGain(DeviceHandle handle, int gain)
{
    log(QStringLiteral("SetGain %1 %2").arg(handle).arg(gain));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || gain < 0 || gain > 255)
        return false;
    d->gain = gain;
    return true;
}

int FakeCamera::GetGain(DeviceHandle handle)
{
    log(QStringLiteral("GetGain %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    return d ? d->gain : 0;
}

bool FakeCamera::IsAutoWhiteBalance(DeviceHandle handle)
{
    log(QStringLiteral("IsAutoWhiteBalance %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    return d && d->autoWhiteBalance;
}

bool FakeCamera::SetAutoWhiteBalance(DeviceHandle handle, bool enable)
{
    log(QStringLiteral("SetAutoWhiteBalance %1 %2").arg(handle).arg(yesNo(enable)));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return false;
    d->autoWhiteBalance = enable;
    return true;
}

bool FakeCamera::SetAutoBlackBalance(DeviceHandle handle, bool enable)
{
    log(QStringLiteral("SetAutoBlackBalance %1 %2").arg(handle).arg(yesNo(enable)));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return false;
    d->autoBlackBalance = enable;
    return true;
}

bool FakeCamera::SetWhiteBalance(DeviceHandle handle, int value)
{
    log(QStringLiteral("SetWhiteBalance %1 %2").arg(handle).arg(value));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return false;
    d->whiteBalance = value;
    return true;
}

bool FakeCamera::SetWhiteBalanceRect(DeviceHandle handle, int x, int y, int w, int h)
{
    const QRect rect(x, y, w, h);
    log(QStringLiteral("SetWhiteBalanceRect %1 %2").arg(handle).arg(rectText(rect)));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || w < 0 || h < 0)
        return false;
    d->whiteBalanceRect = rect;
    return true;
}

bool FakeCamera::GetWhiteBalanceRect(DeviceHandle handle, int *x, int *y, int *w, int *h)
{
    log(QStringLiteral("GetWhiteBalanceRect %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || !x || !y || !w || !h)
        return false;
    *x = d->whiteBalanceRect.x();
    *y = d->whiteBalanceRect.y();
    *w = d->whiteBalanceRect.width();
    *h = d->whiteBalanceRect.height();
    return true;
}

int FakeCamera::GetWhiteBalance(DeviceHandle handle)
{
    log(QStringLiteral("GetWhiteBalance %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    return d ? d->whiteBalance : 0;
}

int FakeCamera::GetGammaValue(DeviceHandle handle)
{
    log(QStringLiteral("GetGammaValue %1").arg(handle));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    return d ? d->gamma : 0;
}

bool FakeCamera::SetGammaValue(DeviceHandle handle, int value)
{
    log(QStringLiteral("SetGammaValue %1 %2").arg(handle).arg(value));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return false;
    d->gamma = value;
    return true;
}

void FakeCamera::SetMirror(DeviceHandle handle, bool enable)
{
    log(QStringLiteral("SetMirror %1 %2").arg(handle).arg(yesNo(enable)));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (Device *d = openDevice(handle))
        d->mirror = enable;
}

void FakeCamera::SetFlip(DeviceHandle handle, bool enable)
{
    log(QStringLiteral("SetFlip %1 %2").arg(handle).arg(yesNo(enable)));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (Device *d = openDevice(handle))
        d->flip = enable;
}

KxData *FakeCamera::Trigger(DeviceHandle handle)
{
    log(QStringLiteral("Trigger %1").arg(handle));
    std::unique_lock<std::mutex> lock(m_mutex);
    Device *d = openDevice(handle);
    if (!d || m_config.isPush() || !d->playing || d->paused || d->unplugged)
        return nullptr;
    // The host has had the newer object since the last Trigger.
    delete d->retired;
    d->retired = nullptr;
    if (m_config.frames >= 0 && d->sent >= m_config.frames)
        return nullptr;
    if (m_config.unplugAfter >= 0 && d->sent >= m_config.unplugAfter) {
        d->unplugged = true;
        lock.unlock();
        log(QStringLiteral("~unplug %1").arg(handle));
        return nullptr;
    }
    if (m_config.resizeAfter >= 0 && !d->resized && d->sent >= m_config.resizeAfter) {
        d->resized = true;
        d->previewSize = m_config.resizeTo;
    }
    if (QSize(d->live->m_width, d->live->m_height) != d->previewSize) {
        if (KxData *fresh = newFrame(d->previewSize, m_config.type)) {
            d->retired = d->live;
            d->live = fresh;
        }
    }
    KxData *const frame = d->live;
    const int64_t index = d->sent++;
    fill(frame, index);
    lock.unlock();
    if (m_config.logFrames)
        log(QStringLiteral("~live %1 %2 %3").arg(handle).arg(index).arg(
            sizeText(QSize(frame->m_width, frame->m_height))));
    return frame;
}

KxData *FakeCamera::Capture(DeviceHandle handle, int mode)
{
    log(QStringLiteral("Capture %1 %2").arg(handle).arg(mode));
    std::unique_lock<std::mutex> lock(m_mutex);
    Device *d = openDevice(handle);
    if (!d)
        return nullptr;
    if (m_config.stillByCallback) {
        ++d->pendingStills;
        d->wake.notify_all();
        return nullptr;
    }
    const int64_t number = d->stills;
    KxData *still = newStill(*d);
    lock.unlock();
    if (still)
        log(QStringLiteral("~still %1 %2").arg(handle).arg(number));
    return still;
}

void FakeCamera::ShowPropertyDlg(QWidget *parent)
{
    Q_UNUSED(parent);
    log(QStringLiteral("ShowPropertyDlg"));
}

bool FakeCamera::HasExtendedSettings()
{
    log(QStringLiteral("HasExtendedSettings"));
    return m_config.extendedSettings;
}

void FakeCamera::SetCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    log(QStringLiteral("SetCallback %1%2").arg(handle).arg(callback ? QString() : QStringLiteral(" null")));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (Device *d = openDevice(handle)) {
        d->liveCallback = callback;
        d->liveContext = context;
        d->wake.notify_all();
    }
}

void FakeCamera::SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    log(QStringLiteral("SetCaptureCallback %1%2")
            .arg(handle)
            .arg(callback ? QString() : QStringLiteral(" null")));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (Device *d = openDevice(handle)) {
        d->stillCallback = callback;
        d->stillContext = context;
    }
}

void FakeCamera::SetAWBAuxRect(DeviceHandle handle, const QRect &rect)
{
    log(QStringLiteral("SetAWBAuxRect %1 %2").arg(handle).arg(rectText(rect)));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (Device *d = openDevice(handle))
        d->awbAuxRect = rect;
}

void FakeCamera::Reserved49() { log(QStringLiteral("Reserved49")); }

void FakeCamera::SetAEAuxRect(DeviceHandle handle, const QRect &rect)
{
    log(QStringLiteral("SetAEAuxRect %1 %2").arg(handle).arg(rectText(rect)));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (Device *d = openDevice(handle))
        d->aeAuxRect = rect;
}

void FakeCamera::Reserved51() { log(QStringLiteral("Reserved51")); }
