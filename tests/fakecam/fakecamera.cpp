/*
 * Plays a camera plug-in whose behaviour comes from a JSON file, so a host can be tested without
 * hardware. Open starts one worker thread per device; in the push modes it generates live frames
 * and hands them to the host's callback, and it also delivers stills asked for through Capture. In
 * the other modes the host pulls live frames with Trigger. Device state is guarded by m_mutex,
 * which is released before a callback or signal runs so that the host may call slots from inside
 * it. Slot calls go to the call log, where lines starting with "~" mark events the camera produced
 * itself.
 */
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

// Exists to have an address inside this library, which ownLibraryPath looks up.
void libraryAnchor() {}

// Asks the dynamic loader which loaded file contains libraryAnchor, so the result is the plug-in's
// path and not the host program's. Empty when the loader cannot tell; the constructor then falls
// back to the current directory.
QString ownLibraryPath()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&libraryAnchor), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

// Call-log text of a slot argument.
QString argText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
QString argText(int value) { return QString::number(value); }
// Uses the default format of QString::arg, so 10.0 is logged as 10 and 0.1 as 0.1.
QString argText(double value) { return QStringLiteral("%1").arg(value); }

QString argText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString argText(const QRect &rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Value checks of the setters.
struct AnyValue
{
    template <class T> bool operator()(const T &) const { return true; }
};

// Both ends are accepted: InRange{0, 255} takes 0 and 255 and refuses -1 and 256.
struct InRange
{
    int low;
    int high;
    bool operator()(int value) const { return value >= low && value <= high; }
};

// Turns an allocation failure into a null pointer, so that no exception leaves the worker thread
// or a slot. The caller owns the result.
KxData *newFrame(const QSize &size, ORVIK::GENERAL::image_type type)
{
    try {
        return new KxData(size.width(), size.height(), type);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace

// State of one device, kept in m_devices from its creation to the camera's destruction, even while
// closed. It is held by pointer, so a worker's Device pointer stays valid when Open adds further
// devices. Apart from what the worker copies out before a callback, access needs m_mutex.
struct FakeCamera::Device
{
    QString name;
    DeviceHandle handle = 0;

    bool open = false;
    bool playing = false;
    bool paused = false;
    // Set when the unplug point is reached and cleared by Open. Until then Play fails and no live
    // frames are made.
    bool unplugged = false;
    // Makes the configured resize happen once per Open, so a later SetCurrentPreviewSize is not
    // overridden again.
    bool resized = false;

    // The size wanted for the next live frame; nextLive compares it with the current object and
    // replaces that when they differ.
    QSize previewSize;
    QSize captureSize;
    // From here to aeAuxRect the values are stored and read back but have no effect on the
    // generated pixels. Open does not reset them, so they outlast a Close.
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
    ORVIK::INTERFACES::MicroscopeInfoCallback infoCallback = nullptr;
    void *infoContext = nullptr;
    bool infoSent = false;

    KxData *live = nullptr;    // refilled for every live frame
    KxData *retired = nullptr; // pull mode: the previous live object after a size change
    int64_t sent = 0;          // live frames delivered since Open
    int64_t stills = 0;
    // A counter and not a flag: three Capture calls before the worker wakes still give three
    // stills.
    int pendingStills = 0;

    std::thread worker;
    bool stop = false;
    bool closing = false; // finishWorker is joining the worker
    // Waited on with m_mutex. Any change that can make the worker's wait condition true, such as a
    // new live callback, has to notify it.
    std::condition_variable wake;
};

// Looks for a JSON file named after the library, next to it: libcam.so reads libcam.json. If that
// does not exist, fakecam.json in the same folder is used, so copies of the library under
// different names can behave differently or share one file.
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

    // A working copy that SetParameter changes; it belongs to the camera, not to one device.
    m_parameters = m_config.parameters;
    for (int i = 0; i < m_config.devices.size(); ++i) {
        auto device = std::make_unique<Device>();
        device->name = m_config.devices.at(i);
        // Handles start at 1 because 0 is Open's answer for failure. openDevice relies on handle -
        // 1 being the index in m_devices.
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

// Has its own mutex, so it can be called whether or not m_mutex is held. The file is written under
// the same lock as the list, which keeps both in one order, and it is opened and closed for every
// line, so lines already logged survive a crash of the host. If the file cannot be opened the line
// is kept in memory only.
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

// Gives null for 0, for an unknown handle and for a closed device, so slots need one check for all
// three. The caller must hold m_mutex, for the lookup and for as long as it uses the result.
FakeCamera::Device *FakeCamera::openDevice(DeviceHandle handle)
{
    if (handle == 0 || handle > m_devices.size())
        return nullptr;
    Device *device = m_devices[size_t(handle - 1)].get();
    return device->open ? device : nullptr;
}

void FakeCamera::logCall(const char *slot, DeviceHandle handle) const
{
    log(QLatin1String(slot) + QLatin1Char(' ') + QString::number(handle));
}

void FakeCamera::logCall(const char *slot, DeviceHandle handle, const QString &argument) const
{
    log(QLatin1String(slot) + QLatin1Char(' ') + QString::number(handle) + QLatin1Char(' ') +
        argument);
}

// Common body of the setters: the call is logged even when it is then refused, and a refused value
// leaves the field as it was. The check runs with m_mutex held, so it must not lock that mutex
// itself.
template <class T, class Check>
bool FakeCamera::setValue(DeviceHandle handle, const char *slot, T Device::*field, const T &value,
                          Check isValid)
{
    logCall(slot, handle, argText(value));
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || !isValid(value))
        return false;
    d->*field = value;
    return true;
}

// Common body of the getters. A device that is not open answers with T(): 0, false or an invalid
// QSize.
template <class T>
T FakeCamera::getValue(DeviceHandle handle, const char *slot, T Device::*field)
{
    logCall(slot, handle);
    std::lock_guard<std::mutex> guard(m_mutex);
    const Device *d = openDevice(handle);
    return d ? d->*field : T();
}

// Tells whether the worker should be producing live frames now; the caller holds m_mutex. With
// frames = 3 it turns false once sent reaches 3, and with frames = 0 it is never true. Slots that
// change one of the device fields tested here notify wake.
bool FakeCamera::isLiveDue(const Device &d) const
{
    return m_config.isPush() && d.playing && !d.paused && !d.unplugged && d.liveCallback &&
           (m_config.frames < 0 || d.sent < m_config.frames);
}

// Writes the samples row by row without padding. The shift moves the pattern but not the focus
// bands or the fill regions, which are tested with the unshifted x and y.
void FakeCamera::fill(KxData *frame, int64_t frameIndex, QPoint shift) const
{
    const ORVIK::GENERAL::image_type type = frame->m_type;
    const bool wide = type == ORVIK::GENERAL::IMAGE_GRAY16 || type == ORVIK::GENERAL::IMAGE_RGB48;
    const int bytes = KxData::BytesPerPixel(type);
    // Samples of the wide types take two bytes, so the channel count is half the bytes per pixel.
    const int channels = wide ? bytes / 2 : bytes;
    unsigned char *p = frame->GetData();
    if (!p)
        return;
    for (int y = 0; y < frame->m_height; ++y) {
        for (int x = 0; x < frame->m_width; ++x) {
            // A shift of (2, 0) puts pattern column 0 at frame column 2, so a positive shift moves
            // the picture right and down.
            const int sx = x - shift.x();
            const int sy = y - shift.y();
            for (int c = 0; c < channels; ++c) {
                int base = 0;
                if (!m_config.texture)
                    base = FakeCam::patternBase(sx, sy, c, frameIndex, m_config.seed);
                else if (FakeCam::inFocus(x, frame->m_width, frameIndex, m_config.focusBands))
                    base = FakeCam::textureBase(sx, sy, c, m_config.seed);
                else
                    base = FakeCam::defocusedTextureBase(sx, sy, c, m_config.seed);
                // There is no early exit, so where regions overlap the last one in the list wins.
                for (const FakeCamConfig::FillRegion &region : m_config.regions) {
                    if (region.rect.contains(x, y))
                        base = region.value;
                }
                if (wide) {
                    // 257 spreads 8 bits over the full 16-bit range: 0 stays 0 and 255 becomes
                    // 65535. The value 18 (0x12) becomes 4626 (0x1212), so both bytes are equal.
                    const uint16_t v = uint16_t(base * 257);
                    *p++ = uint8_t(v & 0xff); // little-endian samples
                    *p++ = uint8_t(v >> 8);
                } else {
                    *p++ = uint8_t(base);
                }
            }
        }
    }
}

// The count goes up even if the allocation fails, so a lost still leaves a gap in the numbers. The
// camera keeps no pointer to the result; whoever receives it must delete it. Needs m_mutex.
KxData *FakeCamera::newStill(Device &device)
{
    KxData *still = newFrame(device.captureSize, m_config.type);
    if (still)
        fill(still, device.stills);
    ++device.stills;
    return still;
}

// Makes the next live frame for both the worker and Trigger; the caller holds m_mutex. Null means
// the device has just been unplugged. The returned object stays the camera's and is refilled by
// the next call, so the host has to copy what it wants to keep. After a size change the previous
// object comes back in replaced, and the caller must delete it once the host has moved on.
KxData *FakeCamera::nextLive(Device &d, int64_t *index, KxData **replaced, bool *exInfoDue)
{
    *replaced = nullptr;
    *exInfoDue = false;
    // With unplugAfter = 3, frames 0, 1 and 2 are delivered and the fourth call unplugs. This
    // comes before any other change, so replaced stays null on this path.
    if (m_config.unplugAfter >= 0 && d.sent >= m_config.unplugAfter) {
        d.unplugged = true;
        return nullptr;
    }
    // With resizeAfter = 2, frames 0 and 1 have the old size and frame 2 is the first with the new
    // one.
    if (m_config.resizeAfter >= 0 && !d.resized && d.sent >= m_config.resizeAfter) {
        d.resized = true;
        d.previewSize = m_config.resizeTo;
    }
    if (QSize(d.live->m_width, d.live->m_height) != d.previewSize) {
        // If memory runs out the old object is kept and the frame goes out at its old size; the
        // next call tries again.
        if (KxData *fresh = newFrame(d.previewSize, m_config.type)) {
            *replaced = d.live;
            d.live = fresh;
        }
    }
    *index = d.sent++;
    // With three jitter entries, frame 4 uses entry 1.
    const QPoint shift = m_config.jitter.isEmpty()
                             ? QPoint()
                             : m_config.jitter.at(int(*index % m_config.jitter.size()));
    fill(d.live, *index, shift);
    // The count already includes this frame: exInfoAfter = 2 fires at frame index 2, when two
    // frames have gone before, and the signal is sent ahead of that frame. The flag is shared by
    // all devices, so the signal comes once per camera and not once per device.
    if (m_config.exInfoAfter >= 0 && !m_exInfoSent && d.sent > m_config.exInfoAfter) {
        m_exInfoSent = true;
        *exInfoDue = true;
    }
    return d.live;
}

void FakeCamera::logLive(DeviceHandle handle, int64_t index, const KxData &frame) const
{
    if (m_config.logFrames)
        log(QStringLiteral("~live %1 %2 %3").arg(handle).arg(index).arg(argText(
            QSize(frame.m_width, frame.m_height))));
}

// Ends a worker that has been told to stop, and frees its frames. It has to release the lock while
// joining, because the worker needs m_mutex to see stop and leave. Other threads can therefore
// change state meanwhile: closing makes Open refuse this device during the join, and callers must
// check their state again afterwards. Must not run on the worker's own thread, which cannot join
// itself. With no worker it merely clears the fields.
void FakeCamera::finishWorker(Device &device, std::unique_lock<std::mutex> &lock)
{
    // The worker may be inside a callback with the live frame: free the
    // frames only after it has ended.
    std::thread worker = std::move(device.worker);
    // The pointers and the thread are moved out of the device under the lock, so no other call can
    // reach or free them a second time.
    KxData *live = device.live;
    KxData *retired = device.retired;
    device.live = nullptr;
    device.retired = nullptr;
    device.liveCallback = nullptr;
    device.stillCallback = nullptr;
    device.infoCallback = nullptr;
    device.closing = true;
    lock.unlock();
    if (worker.joinable())
        worker.join();
    delete live;
    delete retired;
    lock.lock();
    device.closing = false;
}

// Thread body of one device, from Open until stop is set. Each round delivers one still or one
// live frame, or waits, and then tests everything afresh, since the state may have changed while
// the lock was released. It runs in pull mode too, where it serves the stills.
void FakeCamera::runWorker(Device *d)
{
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(m_config.intervalMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    bool wasDue = false;
    Clock::time_point next = Clock::now();

    while (!d->stop) {
        // Stills come before live frames and do not depend on playing or paused. Those still
        // pending when stop is set are not delivered.
        if (d->pendingStills > 0) {
            --d->pendingStills;
            const int64_t number = d->stills;
            KxData *still = m_config.nullStill ? nullptr : newStill(*d);
            // Copied under the lock because the fields may be changed by other threads once it is
            // released. A callback replaced at that moment can therefore still be called one last
            // time.
            const FrameCallback callback = d->stillCallback;
            void *const context = d->stillContext;
            const DeviceHandle handle = d->handle;
            lock.unlock();
            if (m_config.nullStill && callback) {
                log(QStringLiteral("~still %1 %2 null").arg(handle).arg(number));
                callback(context, nullptr);
            } else if (still && callback) {
                log(QStringLiteral("~still %1 %2").arg(handle).arg(number));
                callback(context, still); // the still is the host's now
            } else {
                // No capture callback was set or there was no memory for the still. Without a
                // receiver the still has to be deleted here.
                log(QStringLiteral("~still %1 %2 dropped").arg(handle).arg(number));
                delete still;
            }
            lock.lock();
            continue;
        }

        const bool due = isLiveDue(*d);
        // When delivery starts or resumes, the first frame is due at once and not after the rest
        // of an old interval.
        if (due && !wasDue)
            next = Clock::now();
        wasDue = due;
        if (!due) {
            // Sleeps without a time limit; the condition is tested under the lock, so a change
            // made just before the wait is not missed.
            d->wake.wait(lock, [&] { return d->stop || d->pendingStills > 0 || isLiveDue(*d); });
            continue;
        }
        if (Clock::now() < next) {
            // Ends early for a still, a stop or a pause; the next round then decides what to do.
            d->wake.wait_until(lock, next, [&] {
                return d->stop || d->pendingStills > 0 || !isLiveDue(*d);
            });
            continue;
        }
        // Counts from the actual start of this frame, so a slow host does not get a burst to catch
        // up. With a 10 ms interval, a frame that starts 7 ms late puts the next one 10 ms after
        // itself.
        next = Clock::now() + interval;

        const FrameCallback callback = d->liveCallback;
        void *const context = d->liveContext;
        const DeviceHandle handle = d->handle;
        // Sent once per Open, and only when both texts are configured. If no callback is set yet,
        // infoSent stays false and a later frame tries again.
        const ORVIK::INTERFACES::MicroscopeInfoCallback info =
            (!d->infoSent && m_config.microscopeInfo.size() == 2) ? d->infoCallback : nullptr;
        void *const infoContext = d->infoContext;
        if (info)
            d->infoSent = true;

        KxData *old = nullptr;
        int64_t index = 0;
        bool exInfoDue = false;
        KxData *const frame = nextLive(*d, &index, &old, &exInfoDue);
        lock.unlock();
        sendExInfo(exInfoDue);
        if (info) {
            log(QStringLiteral("~info %1").arg(handle));
            // The void pointer is taken as a QObject pointer, so the host must have passed its
            // context as one.
            info(static_cast<QObject *>(infoContext), m_config.microscopeInfo.at(0),
                 m_config.microscopeInfo.at(1));
        }
        if (frame) {
            logLive(handle, index, *frame);
            // The live object is refilled in place for the next frame, but not before this call
            // returns, so the host can read it undisturbed during the callback.
            callback(context, frame);
            // The host has the new object now; the old one is no longer in use.
            delete old;
        } else {
            // A null frame tells the host about the unplugging. It happens once per Open, since
            // unplugged makes isLiveDue false.
            log(QStringLiteral("~unplug %1").arg(handle));
            callback(context, nullptr);
        }
        lock.lock();
    }
}

QString FakeCamera::GetName()
{
    log(QStringLiteral("GetName"));
    return m_config.family;
}

// Counts the configured devices; names added by Open under acceptAnyName are not included.
int FakeCamera::ValidDeviceCount()
{
    log(QStringLiteral("ValidDeviceCount"));
    return int(m_config.devices.size());
}

QString FakeCamera::GetDeviceName(int index)
{
    log(QStringLiteral("GetDeviceName %1").arg(index));
    // An index out of range gives an empty string.
    return m_config.devices.value(index);
}

QList<QSize> FakeCamera::PreviewList(DeviceHandle handle)
{
    logCall("PreviewList", handle);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!openDevice(handle))
        return {};
    return previewSizes();
}

QList<QSize> FakeCamera::CaptureList(DeviceHandle handle)
{
    logCall("CaptureList", handle);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!openDevice(handle))
        return {};
    return captureSizes();
}

// Takes no lock, because SetCurrentPreviewSize calls it from its check with m_mutex already held.
// With size 4x2 and no resizeTo the list is just 4x2, since a default QSize is not valid.
QList<QSize> FakeCamera::previewSizes() const
{
    if (m_config.hasPreviewSizes)
        return m_config.previewSizes;
    QList<QSize> sizes{m_config.size};
    if (m_config.resizeTo.isValid() && m_config.resizeTo != m_config.size)
        sizes.append(m_config.resizeTo);
    return sizes;
}

// The still size comes first, then the live size unless it is the same. Must not lock m_mutex
// either, for the same reason as previewSizes.
QList<QSize> FakeCamera::captureSizes() const
{
    if (m_config.hasCaptureSizes)
        return m_config.captureSizes;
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

// Gives the handle of a device that is already open without restarting it; opens are not counted,
// so one Close ends it for everyone. Frame counts, sizes and callbacks start afresh, so the host
// has to set its callbacks after every Open. 0 means refused, unknown, still closing or out of
// memory.
FakeCamera::DeviceHandle FakeCamera::Open(const QString &deviceName)
{
    log(QStringLiteral("Open %1").arg(deviceName));
    if (m_config.refuseOpen.contains(deviceName))
        return 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    Device *d = nullptr;
    // The search runs to the end, so among equal names the last device is taken.
    for (auto &device : m_devices) {
        if (device->name == deviceName)
            d = device.get();
    }
    if (!d && m_config.acceptAnyName) {
        auto device = std::make_unique<Device>();
        device->name = deviceName;
        // Taken before push_back, so the handle is the new index plus 1. The device stays in the
        // list, and opening the same name again finds it with the same handle.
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
    // finishWorker released the lock, so another thread may have opened the device meanwhile. Its
    // handle is then shared; starting a second worker would overwrite a running std::thread, which
    // terminates the program.
    if (d->open || d->closing)
        return d->open ? d->handle : 0;

    // Allocated before any state changes, so a failure leaves the device closed and without a
    // worker.
    KxData *live = newFrame(m_config.size, m_config.type);
    if (!live)
        return 0;
    d->live = live;
    d->open = true;
    d->playing = false;
    d->paused = false;
    d->unplugged = false;
    d->resized = false;
    // Must be cleared before the thread starts, or the worker would leave its loop at once.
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
    d->infoCallback = nullptr;
    d->infoContext = nullptr;
    d->infoSent = false;
    // The new thread first waits for m_mutex, which is held here until return, so it sees the
    // device fully set up.
    d->worker = std::thread(&FakeCamera::runWorker, this, d);
    return d->handle;
}

// Also resumes after Pause. An unplugged device has to be closed and opened again first.
bool FakeCamera::Play(DeviceHandle handle)
{
    logCall("Play", handle);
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
    logCall("Pause", handle);
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    if (!d || !d->playing)
        return false;
    d->paused = true;
    d->wake.notify_all();
    return true;
}

// Does not wait for the worker: a frame already on its way can still reach the callback after this
// returns. The frame count is kept, so a later Play goes on with the next number.
void FakeCamera::Stop(DeviceHandle handle)
{
    logCall("Stop", handle);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (Device *d = openDevice(handle)) {
        d->playing = false;
        d->paused = false;
        d->wake.notify_all();
    }
}

// From another thread this waits for a running callback, and none follows once it returns. The
// host must therefore not hold a lock here that its callback is waiting for. Closing twice has no
// effect, as openDevice no longer finds the device.
void FakeCamera::Close(DeviceHandle handle)
{
    logCall("Close", handle);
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
    return setValue(handle, "EnableMaxBitDepth", &Device::maxBitDepth, enable, AnyValue());
}

bool FakeCamera::EnableGrayMode(DeviceHandle handle, bool enable)
{
    return setValue(handle, "EnableGrayMode", &Device::grayMode, enable, AnyValue());
}

bool FakeCamera::EnableEnhanceMode(DeviceHandle handle, bool enable)
{
    return setValue(handle, "EnableEnhanceMode", &Device::enhance, enable, AnyValue());
}

int FakeCamera::GetDeviceStatus(DeviceHandle handle)
{
    logCall("GetDeviceStatus", handle);
    std::lock_guard<std::mutex> guard(m_mutex);
    return openDevice(handle) ? m_config.deviceStatus : 0;
}

bool FakeCamera::SetTriggerMode(DeviceHandle handle, int mode)
{
    return setValue(handle, "SetTriggerMode", &Device::triggerMode, mode, InRange{0, 2});
}

int FakeCamera::GetTriggerMode(DeviceHandle handle)
{
    logCall("GetTriggerMode", handle);
    std::lock_guard<std::mutex> guard(m_mutex);
    // Reports the configured mode, not the value stored by SetTriggerMode.
    return openDevice(handle) ? m_config.mode : 0;
}

bool FakeCamera::SetCurrentPreviewSize(DeviceHandle handle, const QSize &size)
{
    // The next live frame has the new size.
    return setValue(handle, "SetCurrentPreviewSize", &Device::previewSize, size,
                    [this](const QSize &s) { return previewSizes().contains(s); });
}

bool FakeCamera::SetCurrentCaptureSize(DeviceHandle handle, const QSize &size)
{
    return setValue(handle, "SetCurrentCaptureSize", &Device::captureSize, size,
                    [this](const QSize &s) { return captureSizes().contains(s); });
}

QSize FakeCamera::GetCurrentPreviewIndex(DeviceHandle handle)
{
    return getValue(handle, "GetCurrentPreviewIndex", &Device::previewSize);
}

QSize FakeCamera::GetCurrentCaptureIndex(DeviceHandle handle)
{
    return getValue(handle, "GetCurrentCaptureIndex", &Device::captureSize);
}

bool FakeCamera::IsAutoExpose(DeviceHandle handle)
{
    return getValue(handle, "IsAutoExpose", &Device::autoExpose);
}

bool FakeCamera::SetAutoExpose(DeviceHandle handle, bool enable)
{
    return setValue(handle, "SetAutoExpose", &Device::autoExpose, enable, AnyValue());
}

double FakeCamera::GetExposeValue(DeviceHandle handle)
{
    return getValue(handle, "GetExposeValue", &Device::exposure);
}

bool FakeCamera::SetExposeValue(DeviceHandle handle, double value)
{
    return setValue(handle, "SetExposeValue", &Device::exposure, value,
                    [this](double v) { return v >= m_config.exposeMin && v <= m_config.exposeMax; });
}

// The range is the same for every device and is given even for a closed one.
QPair<double, double> FakeCamera::GetExposeRange(DeviceHandle handle)
{
    logCall("GetExposeRange", handle);
    return qMakePair(m_config.exposeMin, m_config.exposeMax);
}

bool FakeCamera::SetTargetBrightness(DeviceHandle handle, int target)
{
    return setValue(handle, "SetTargetBrightness", &Device::targetBrightness, target,
                    InRange{0, 255});
}

int FakeCamera::GetTargetBrightness(DeviceHandle handle)
{
    return getValue(handle, "GetTargetBrightness", &Device::targetBrightness);
}

bool FakeCamera::SetGain(DeviceHandle handle, int gain)
{
    return setValue(handle, "SetGain", &Device::gain, gain, InRange{0, 255});
}

int FakeCamera::GetGain(DeviceHandle handle)
{
    return getValue(handle, "GetGain", &Device::gain);
}

bool FakeCamera::IsAutoWhiteBalance(DeviceHandle handle)
{
    return getValue(handle, "IsAutoWhiteBalance", &Device::autoWhiteBalance);
}

bool FakeCamera::SetAutoWhiteBalance(DeviceHandle handle, bool enable)
{
    return setValue(handle, "SetAutoWhiteBalance", &Device::autoWhiteBalance, enable,
                    AnyValue());
}

bool FakeCamera::SetAutoBlackBalance(DeviceHandle handle, bool enable)
{
    return setValue(handle, "SetAutoBlackBalance", &Device::autoBlackBalance, enable,
                    AnyValue());
}

bool FakeCamera::SetWhiteBalance(DeviceHandle handle, int value)
{
    return setValue(handle, "SetWhiteBalance", &Device::whiteBalance, value, AnyValue());
}

bool FakeCamera::SetWhiteBalanceRect(DeviceHandle handle, int x, int y, int w, int h)
{
    // A zero width or height is accepted, a negative one is refused; the position is not checked.
    return setValue(handle, "SetWhiteBalanceRect", &Device::whiteBalanceRect, QRect(x, y, w, h),
                    [w, h](const QRect &) { return w >= 0 && h >= 0; });
}

bool FakeCamera::GetWhiteBalanceRect(DeviceHandle handle, int *x, int *y, int *w, int *h)
{
    logCall("GetWhiteBalanceRect", handle);
    std::lock_guard<std::mutex> guard(m_mutex);
    Device *d = openDevice(handle);
    // On failure none of the outputs is written.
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
    return getValue(handle, "GetWhiteBalance", &Device::whiteBalance);
}

int FakeCamera::GetGammaValue(DeviceHandle handle)
{
    return getValue(handle, "GetGammaValue", &Device::gamma);
}

bool FakeCamera::SetGammaValue(DeviceHandle handle, int value)
{
    return setValue(handle, "SetGammaValue", &Device::gamma, value, AnyValue());
}

void FakeCamera::SetMirror(DeviceHandle handle, bool enable)
{
    setValue(handle, "SetMirror", &Device::mirror, enable, AnyValue());
}

void FakeCamera::SetFlip(DeviceHandle handle, bool enable)
{
    setValue(handle, "SetFlip", &Device::flip, enable, AnyValue());
}

// The pull counterpart of the worker's live branch, with the same numbering and unplug rules but
// no interval. The frame belongs to the camera and is refilled by the next Trigger, so the caller
// must not delete it.
KxData *FakeCamera::Trigger(DeviceHandle handle)
{
    logCall("Trigger", handle);
    std::unique_lock<std::mutex> lock(m_mutex);
    Device *d = openDevice(handle);
    if (!d || m_config.isPush() || !d->playing || d->paused || d->unplugged)
        return nullptr;
    // The host has had the newer object since the last Trigger.
    delete d->retired;
    // nextLive overwrites this pointer, so the old object has to be deleted first.
    d->retired = nullptr;
    // The worker gets this limit from isLiveDue; here it has to be tested separately.
    if (m_config.frames >= 0 && d->sent >= m_config.frames)
        return nullptr;
    int64_t index = 0;
    bool exInfoDue = false;
    KxData *const frame = nextLive(*d, &index, &d->retired, &exInfoDue);
    // Released before the signal, whose directly connected slots run on this thread and may call
    // the camera again.
    lock.unlock();
    sendExInfo(exInfoDue);
    if (!frame) {
        log(QStringLiteral("~unplug %1").arg(handle));
        return nullptr;
    }
    logLive(handle, index, *frame);
    return frame;
}

// Works without Play, and mode is merely logged. With stillByCallback it returns null at once and
// the worker delivers the still later; otherwise the caller gets a new object and must delete it.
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
    // Read before newStill raises the count, so the log shows the number the pattern was made
    // with.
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

// Wakes the worker because a live callback is one of the conditions for sending frames; a device
// already playing starts as soon as it is set.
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

// Needs no wake-up, since the worker looks at this callback when it next makes a live frame.
void FakeCamera::SetMicroscopeInfoCallback(void *context, DeviceHandle handle,
                                           ORVIK::INTERFACES::MicroscopeInfoCallback callback)
{
    log(QStringLiteral("SetMicroscopeInfoCallback %1%2")
            .arg(handle)
            .arg(callback ? QString() : QStringLiteral(" null")));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (Device *d = openDevice(handle)) {
        d->infoCallback = callback;
        d->infoContext = context;
    }
}

// Set this before Capture: a still that the worker handles without a callback is dropped and not
// kept for later.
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
    setValue(handle, "SetAWBAuxRect", &Device::awbAuxRect, rect, AnyValue());
}

void FakeCamera::Reserved49() { log(QStringLiteral("Reserved49")); }

void FakeCamera::SetAEAuxRect(DeviceHandle handle, const QRect &rect)
{
    setValue(handle, "SetAEAuxRect", &Device::aeAuxRect, rect, AnyValue());
}

void FakeCamera::Reserved51() { log(QStringLiteral("Reserved51")); }

// Must be called without m_mutex, as a directly connected slot may call the camera back and the
// mutex is not recursive. The signal is emitted on the worker thread in push mode and on the
// caller's thread in Trigger.
void FakeCamera::sendExInfo(bool due)
{
    if (!due)
        return;
    log(QStringLiteral("~exInfo %1").arg(m_config.exInfoCode));
    emit signal_exInfo(m_config.exInfoCode);
}

// The handle is merely logged: parameters are shared by all devices and answer even when none is
// open. An unknown key gives 0.
void FakeCamera::GetParameter(DeviceHandle handle, const QString &key, int *out)
{
    logCall("GetParameter", handle, key);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (out)
        *out = m_parameters.value(key, 0);
}

// Accepts any key and value, adding keys the configuration did not have.
void FakeCamera::SetParameter(DeviceHandle handle, const QString &key, int value)
{
    logCall("SetParameter", handle, key + QLatin1Char(' ') + QString::number(value));
    std::lock_guard<std::mutex> guard(m_mutex);
    m_parameters.insert(key, value);
}
