#include "snapshotmode.h"

#include "icamera.h"
#include "kxdata.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>
#include <QSaveFile>
#include <QSettings>
#include <QWaitCondition>
#include <QtEndian>

using ORVIK::GENERAL::KxData;
using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;

namespace ORVIK {
namespace GLOBAL {

namespace {

// State of the mode. Allocated once and never freed: a plug-in whose Close
// does not stop its thread at once may still call the callback while the
// process ends, and must find the mutex alive.
struct SnapshotState
{
    QString outputPath;
    QMap<QString, ICamera *> cameras; // by family name
    QString lastCameraName;
    DeviceHandle handle = 0;
    ICamera *camera = nullptr;
    KxData *lastFrame = nullptr; // the plug-in's; read only inside the callback

    QMutex mutex;
    QWaitCondition frameHandled;
    quint64 framesHandled = 0; // guarded by mutex; the wait's predicate
    bool accepting = false;    // guarded by mutex; true until the opened camera's first frame
    bool written = false;      // guarded by mutex; some frame reached the output file
};

// Pause between two pulls from a pull-mode camera, as the live view's grabber.
constexpr int kPullIntervalMs = 50;

SnapshotState &state()
{
    static SnapshotState *const s = new SnapshotState;
    return *s;
}

// Writes width, height and the display rows bottom first, through a temporary
// file renamed into place, so a failed write leaves an earlier file intact.
bool writeFrame(const QString &path, KxData *frame)
{
    if (frame->m_width <= 0 || frame->m_height <= 0) {
        qWarning("snapshot: frame of %d x %d not written", frame->m_width, frame->m_height);
        return false;
    }
    const unsigned char *display = frame->GetDisplayData();
    if (!display) {
        qWarning("snapshot: frame of type %d has no display buffer; nothing written",
                 int(frame->m_type));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("snapshot: cannot write '%s': %s", qPrintable(path),
                 qPrintable(file.errorString()));
        return false;
    }
    unsigned char header[8];
    qToLittleEndian<qint32>(frame->m_width, header);
    qToLittleEndian<qint32>(frame->m_height, header + 4);
    file.write(reinterpret_cast<const char *>(header), sizeof header);
    const qint64 rowBytes = qint64(frame->m_width) * 3;
    for (int i = 0; i < frame->m_height; ++i) {
        const unsigned char *row = display + qint64(frame->m_height - 1 - i) * rowBytes;
        file.write(reinterpret_cast<const char *>(row), rowBytes);
    }
    if (!file.commit()) {
        qWarning("snapshot: writing '%s' failed: %s", qPrintable(path),
                 qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

void SnapshotMode::setOutputPath(const QString &path)
{
    SnapshotState &s = state();
    QMutexLocker locker(&s.mutex);
    s.outputPath = path;
}

int SnapshotMode::timeoutMs()
{
    const QByteArray text = qgetenv("TV_SNAPSHOT_TIMEOUT_MS");
    if (text.isEmpty())
        return kDefaultTimeoutMs;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1) {
        qWarning("snapshot: TV_SNAPSHOT_TIMEOUT_MS '%s' is not a positive number; using %d ms",
                 text.constData(), kDefaultTimeoutMs);
        return kDefaultTimeoutMs;
    }
    return value;
}

bool SnapshotMode::LoadPlugins()
{
    SnapshotState &s = state();
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/Plugins"));
    const QStringList files = folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : files) {
        QPluginLoader loader(folder.absoluteFilePath(name));
        QObject *instance = loader.instance();
        if (!instance) {
            qDebug("snapshot: skipping %s: %s", qPrintable(name), qPrintable(loader.errorString()));
            continue;
        }
        qDebug("load plugin %s ", qPrintable(name));
        auto *camera = static_cast<ICamera *>(instance->qt_metacast(ORVIK_CAMERA_INTERFACE_IID));
        if (camera && camera->ValidDeviceCount() > 0)
            s.cameras.insert(camera->GetName(), camera);
    }
    return true;
}

bool SnapshotMode::RunSnapshot()
{
    SnapshotState &s = state();
    s.lastCameraName = QSettings().value(QStringLiteral("camera/last_camere_name"), QString()).toString();
    qDebug("snapshot: last camera '%s'", qPrintable(s.lastCameraName));
    const int timeout = timeoutMs();
    // One bound for the whole run, however many families are asked.
    const QDeadlineTimer deadline(timeout);

    if (s.cameras.isEmpty()) {
        qWarning("snapshot: no camera plug-in sees a device; nothing written");
        return false;
    }
    bool opened = false;
    const QStringList families = s.cameras.keys();
    for (const QString &family : families) {
        if (deadline.hasExpired()) {
            qWarning("snapshot: the %d ms bound ended before %s was asked", timeout, qPrintable(family));
            break;
        }
        ICamera *camera = s.cameras.value(family);
        const DeviceHandle handle = camera->Open(s.lastCameraName);
        if (handle == 0)
            continue;
        opened = true;
        s.handle = handle;
        s.camera = camera;

        quint64 before = 0;
        {
            QMutexLocker locker(&s.mutex);
            before = s.framesHandled;
            s.accepting = true;
        }
        camera->Play(handle);
        camera->SetCallback(nullptr, handle, &SnapshotMode::SnapshotFrameCallback);
        // Data mode 0: nothing is pushed; the frame is pulled as the live view does.
        const bool pull = camera->GetTriggerMode(handle) == 0;
        bool gotFrame = false;
        while (!gotFrame) {
            if (pull) {
                if (KxData *frame = camera->Trigger(handle))
                    SnapshotFrameCallback(nullptr, frame);
            }
            QMutexLocker locker(&s.mutex);
            const QDeadlineTimer slice =
                pull ? std::min(deadline, QDeadlineTimer(kPullIntervalMs)) : deadline;
            while (s.framesHandled == before && s.frameHandled.wait(&s.mutex, slice)) {
            }
            gotFrame = s.framesHandled != before;
            if (deadline.hasExpired())
                break;
        }
        {
            QMutexLocker locker(&s.mutex);
            if (!gotFrame && s.framesHandled == before)
                qWarning("snapshot: no frame from %s within %d ms", qPrintable(family), timeout);
            // Frames that arrive from here on are ignored, also those that
            // a plug-in still sends while or after it closes.
            s.accepting = false;
            s.lastFrame = nullptr;
        }
        camera->Close(handle);
        delete camera;
        s.cameras.remove(family);
        s.camera = nullptr;
        s.handle = 0;
    }
    if (!opened) {
        qWarning("snapshot: no camera plug-in opens the last camera '%s'; nothing written",
                 qPrintable(s.lastCameraName));
    }
    QMutexLocker locker(&s.mutex);
    return s.written;
}

bool SnapshotMode::SnapshotFrameCallback(void *context, KxData *frame)
{
    Q_UNUSED(context);
    if (!frame)
        return true;
    SnapshotState &s = state();
    QMutexLocker locker(&s.mutex);
    if (!s.accepting)
        return true;
    s.lastFrame = frame;
    if (writeFrame(s.outputPath, frame))
        s.written = true;
    // One frame per opened camera: later ones before Close are not written.
    s.accepting = false;
    ++s.framesHandled;
    s.frameHandled.wakeOne();
    return true;
}

int SnapshotMode::run(const QString &outputPath)
{
    qDebug("snapshot: output '%s'", qPrintable(outputPath));
    setOutputPath(outputPath);
    if (LoadPlugins() && RunSnapshot())
        return 0;
    return 1;
}

} // namespace GLOBAL
} // namespace ORVIK
