/*
 * Runs one network camera for the host. Open dials the control port, and onConnected then sends
 * the stream address request and the password; Play starts an RtspClentThread on m_playUrl, and
 * later settings leave through sendLine without waiting for an answer. The record in m_devices
 * holds the device's settings, callbacks and thread, and the thread is given a pointer to it, so a
 * record may go only after its thread. The threads are all handed the same m_conversionFrame, so a
 * new one starts only when the earlier ones have ended. Close runs Stop and then release, which
 * frees the record or leaves it to a late thread.
 */
#include "ploverwirelesscameraplugin.h"

#include "component/dialogseam.h"
#include "kxdata.h"
#include "plovercameraparam.h"
#include "plovercontrolpacket.h"
#include "rtspclentthread.h"
#include "setup_dialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaType>
#include <QTcpSocket>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace ORVIK {
namespace PLUGIN {

namespace {

const QString kDeviceName = QStringLiteral("Orvik Plover Wi-Fi Camera");
const QSize kDefaultStreamSize(1920, 1080);
// Longest camera line text put into the log.
const int kLoggedLineChars = 512;

bool simulatedDevices()
{
    // Only the exact value "1" switches this on; unset, "0" or "true" leave it off.
    return qgetenv("TV_SIMULATED_DEVICES") == "1";
}

QByteArray logPreview(const QByteArray &line)
{
    // A control line can be up to 64 KB long; a cut one is logged as its first 512 bytes and three
    // dots.
    return line.size() > kLoggedLineChars ? line.left(kLoggedLineChars) + "..." : line;
}

} // namespace

PloverWirelessCameraPlugin::PloverWirelessCameraPlugin()
    : m_config(PloverConfig::load(configPath()))
    , m_socket(new QTcpSocket)
    , m_streamSize(kDefaultStreamSize)
{
    // Qt needs the type registered by name before a queued connection can carry it as an argument.
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    avformat_network_init();
    qDebug(" PloverWirelessCameraPlugin InitFFMpeg");
    // One frame for the life of the plug-in, lent to each RTSP thread in turn by startThread.
    m_conversionFrame = av_frame_alloc();

    connect(m_socket, &QTcpSocket::connected, this, &PloverWirelessCameraPlugin::onConnected);
    connect(m_socket, &QTcpSocket::disconnected, this,
            &PloverWirelessCameraPlugin::onDisonConnected);
    connect(m_socket, &QTcpSocket::stateChanged, this,
            &PloverWirelessCameraPlugin::onSocketStateChange);
    connect(m_socket, &QTcpSocket::readyRead, this, &PloverWirelessCameraPlugin::onSocketReadyRead);
}

PloverWirelessCameraPlugin::~PloverWirelessCameraPlugin()
{
    // A copy of the keys, because Close takes entries out of m_devices during the loop.
    const QList<DeviceHandle> handles = m_devices.keys();
    for (DeviceHandle h : handles)
        Close(h);
    // The threads Close could not wait for: the library's code and the
    // conversion frame must outlive them.
    bool allEnded = true;
    for (const QPointer<RtspClentThread> &thread : qAsConst(m_leftThreads)) {
        if (!thread)
            continue;
        // Five times the usual wait, 5 s per thread, as this is the last chance to end it.
        // Deleting the object here also cancels a deleteLater still pending for it.
        if (thread->endAndWait(5 * kThreadEndWaitMs))
            delete thread.data();
        else
            allEnded = false;
    }
    // The slots are cut off first, since abort emits state changes that would otherwise reach an
    // object being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
    delete m_socket;
    // A thread that is still running may use the frame, so losing its memory is preferred to
    // freeing it.
    if (allEnded) {
        av_frame_free(&m_conversionFrame);
    } else {
        qWarning("PloverWirelessCameraPlugin: an RTSP thread did not end; its frame is kept");
    }
    avformat_network_deinit();
}

QString PloverWirelessCameraPlugin::configPath()
{
    return PloverConfig::userPath();
}

int PloverWirelessCameraPlugin::runningThreads() const
{
    return RtspClentThread::runningBodies();
}

int PloverWirelessCameraPlugin::peakThreads() const
{
    return RtspClentThread::peakBodies();
}

QString PloverWirelessCameraPlugin::GetName()
{
    return QStringLiteral("Plover Wi-Fi Camera");
}

int PloverWirelessCameraPlugin::ValidDeviceCount()
{
    // Fixed, whether or not the camera can be reached; only Open finds that out.
    return 1;
}

QString PloverWirelessCameraPlugin::GetDeviceName(int index)
{
    Q_UNUSED(index);
    return kDeviceName;
}

PloverCameraParam *PloverWirelessCameraPlugin::getCameraParam(DeviceHandle handle)
{
    qDebug() << "PloverWirelessCameraPlugin getCameraParam" << handle;
    if (handle == 0)
        return nullptr;
    // value() leaves the map as it is for an unknown handle, where operator[] would insert a null
    // record.
    return m_devices.value(handle, nullptr);
}

QList<QSize> PloverWirelessCameraPlugin::PreviewList(DeviceHandle handle)
{
    if (!getCameraParam(handle))
        return {};
    return {QSize(1280, 720), QSize(1920, 1080)};
}

QHostAddress PloverWirelessCameraPlugin::dialableAddress() const
{
    const QHostAddress ip(m_config.ip);
    // An empty IP, which is what an unreadable JSON file leaves, ends here as null, so Open and
    // Play fail without dialling. Text with blanks around the address is turned down too.
    if (ip.isNull() || m_config.ip.trimmed() != m_config.ip) {
        qWarning("PloverWirelessCameraPlugin: the camera IP '%s' is not an address",
                 qPrintable(m_config.ip));
        return QHostAddress();
    }
    if (simulatedDevices() && !ip.isLoopback()) {
        qWarning("PloverWirelessCameraPlugin: simulated devices are on; %s is not a loopback "
                 "address and is not dialled",
                 qPrintable(m_config.ip));
        return QHostAddress();
    }
    return ip;
}

bool PloverWirelessCameraPlugin::probeCamera(const QHostAddress &ip) const
{
    // A socket of its own, so the slots on m_socket do not run and no request or password is sent
    // by a mere reachability check. It blocks the caller for up to 1000 ms.
    QTcpSocket probe;
    probe.connectToHost(ip, quint16(m_config.controlPort));
    const bool connected = probe.waitForConnected(kConnectWaitMs);
    probe.abort();
    return connected;
}

PloverWirelessCameraPlugin::DeviceHandle PloverWirelessCameraPlugin::Open(const QString &deviceName)
{
    qDebug() << "PloverWirelessCameraPlugin Open" << deviceName << kHandle;
    // Other cameras' names are offered to every plug-in: no network for them.
    if (deviceName != kDeviceName)
        return 0;
    const QHostAddress ip = dialableAddress();
    if (ip.isNull())
        return 0;
    // The probe decides whether Open succeeds. The control connection below may still be pending
    // when the handle is returned, and onConnected then sends its lines later from the event loop.
    if (!probeCamera(ip)) {
        qDebug("Open waitForConnected failed");
        return 0;
    }
    qDebug("Open waitForConnected");
    // An earlier connection is dropped and its half-received line cleared, so that old bytes are
    // not joined to the first line of the new connection.
    m_socket->abort();
    m_lines.clear();
    m_socket->connectToHost(ip, quint16(m_config.controlPort));
    // A camera streams once it has the password: the stream address request
    // and "Apply" (onConnected, run by the wait) leave before Open returns,
    // ahead of Play's stream, also for a caller that runs no event loop in
    // between (the snapshot mode).
    if (!m_socket->waitForConnected(kConnectWaitMs))
        qDebug("Open: the control channel is not connected yet");

    // A second Open without Close finds the earlier record under the same fixed handle. It is
    // taken out first, as the insert below would overwrite the only pointer to it.
    if (PloverCameraParam *old = m_devices.take(kHandle)) {
        // Its thread may still deliver: end it before the record goes.
        endThread(old);
        release(old);
    }
    m_devices.insert(kHandle, new PloverCameraParam);
    return kHandle;
}

bool PloverWirelessCameraPlugin::Play(DeviceHandle handle)
{
    PloverCameraParam *record = getCameraParam(handle);
    if (!record)
        return false;
    const QHostAddress ip = dialableAddress();
    if (ip.isNull())
        return false;
    // Rebuilt from the configured IP and RTSP port at each Play. A URL that handleLine accepts
    // while the stream runs does not restart it; it serves the next startThread, for example after
    // a size change.
    m_playUrl = PloverControlPacket::playUrlFor(ip, m_config.rtspPort);
    if (!probeCamera(ip))
        return false;
    qDebug() << m_config.ip << "timeout111 1000ms";
    qDebug() << "PloverWirelessCameraPlugin Play" << m_playUrl;
    return startThread(record);
}

bool PloverWirelessCameraPlugin::endThread(PloverCameraParam *record)
{
    // Having no thread counts as ended. The ended thread object stays in the record until
    // startThread or release deletes it.
    return !record->thread || record->thread->endAndWait(kThreadEndWaitMs);
}

bool PloverWirelessCameraPlugin::startThread(PloverCameraParam *record)
{
    bool ended = endThread(record);
    // Threads left behind by Close were given the same conversion frame, so they have to be over
    // as well. Each gets up to 1000 ms; a null entry has already been deleted.
    for (const QPointer<RtspClentThread> &left : qAsConst(m_leftThreads)) {
        if (left && !left->wait(kThreadEndWaitMs))
            ended = false;
    }
    if (!ended) {
        qWarning("PloverWirelessCameraPlugin: the previous RTSP thread has not ended; no new one");
        return false;
    }
    delete record->thread;
    // The thread takes the URL and the size at construction, so a change of either needs a new
    // thread.
    record->thread = new RtspClentThread(record, m_conversionFrame, m_playUrl, m_streamSize);
    record->thread->start(QThread::InheritPriority);
    record->deviceStatus = 2;
    return true;
}

void PloverWirelessCameraPlugin::release(PloverCameraParam *record)
{
    RtspClentThread *thread = record->thread;
    // A wait of 0 only asks whether the thread is over; the callers have already spent the real
    // wait in endThread.
    if (!thread || thread->endAndWait(0)) {
        delete thread;
        delete record;
        return;
    }
    qWarning("PloverWirelessCameraPlugin: the RTSP thread has not ended; it frees the device "
             "record when it does");
    // Null entries belong to threads deleted since, and are cleared so the list does not grow with
    // each late one.
    m_leftThreads.removeAll(QPointer<RtspClentThread>());
    // From here the record belongs to the thread and must not be used by the plug-in; callers have
    // already taken it out of m_devices.
    thread->adoptRecord();
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // It may have ended between the check and the connection.
    if (thread->isFinished())
        thread->deleteLater();
    m_leftThreads.append(thread);
}

bool PloverWirelessCameraPlugin::Pause(DeviceHandle handle)
{
    qDebug("PloverWirelessCameraPlugin Pause");
    // Only the stream ends; the control connection and the record stay, so settings still reach
    // the camera and Play can start again.
    if (PloverCameraParam *record = getCameraParam(handle))
        endThread(record);
    return false;
}

void PloverWirelessCameraPlugin::Stop(DeviceHandle handle)
{
    qDebug("PloverWirelessCameraPlugin Stop");
    PloverCameraParam *record = getCameraParam(handle);
    if (!record)
        return;
    m_socket->disconnectFromHost();
    // The state is tested first because waitForDisconnected fails on a socket that is already
    // unconnected. A peer that does not finish within 500 ms is cut off by abort.
    if (m_socket->state() != QAbstractSocket::UnconnectedState &&
        !m_socket->waitForDisconnected(kDisconnectWaitMs))
        m_socket->abort();
    m_lines.clear();
    // A late thread is only logged here. The record stays in m_devices, and startThread or release
    // deals with the thread afterwards.
    if (!endThread(record))
        qWarning("PloverWirelessCameraPlugin: the RTSP thread has not ended within %d ms",
                 kThreadEndWaitMs);
}

void PloverWirelessCameraPlugin::Close(DeviceHandle handle)
{
    qDebug("PloverWirelessCameraPlugin Close");
    if (!getCameraParam(handle))
        return;
    // Stop looks the record up by handle, so it has to run before take removes it. A second Close
    // finds no record and returns above.
    Stop(handle);
    release(m_devices.take(handle));
}

int PloverWirelessCameraPlugin::GetDeviceStatus(DeviceHandle handle)
{
    PloverCameraParam *record = getCameraParam(handle);
    return record ? record->deviceStatus : 0;
}

bool PloverWirelessCameraPlugin::SetTriggerMode(DeviceHandle handle, int mode)
{
    PloverCameraParam *record = getCameraParam(handle);
    if (!record)
        return false;
    // Kept for GetTriggerMode only; no line goes to the camera.
    record->triggerMode = mode;
    return true;
}

int PloverWirelessCameraPlugin::GetTriggerMode(DeviceHandle handle)
{
    PloverCameraParam *record = getCameraParam(handle);
    return record ? record->triggerMode : 0;
}

bool PloverWirelessCameraPlugin::SetCurrentPreviewSize(DeviceHandle handle, const QSize &size)
{
    PloverCameraParam *record = getCameraParam(handle);
    // A thread object must exist, so Play has to have run before the size can be changed.
    if (!record || !record->thread)
        return false;
    const QSize frame = RtspClentThread::kFrameSize;
    // The pixel count is compared, not each side, so 1080 x 1920 passes whenever 1920 x 1080 does.
    // The product is taken in 64 bits, as two large int sides would overflow.
    if (size.width() <= 0 || size.height() <= 0 ||
        qint64(size.width()) * size.height() > qint64(frame.width()) * frame.height()) {
        qWarning("PloverWirelessCameraPlugin: stream size %d x %d does not fit the live frame",
                 size.width(), size.height());
        return false;
    }
    if (!endThread(record)) {
        qWarning("PloverWirelessCameraPlugin: the RTSP thread has not ended; size not changed");
        return false;
    }
    // Set only once the old thread is over, so a refused change leaves the former size in place.
    m_streamSize = size;
    return startThread(record);
}

QSize PloverWirelessCameraPlugin::GetCurrentPreviewIndex(DeviceHandle handle)
{
    return getCameraParam(handle) ? kDefaultStreamSize : QSize();
}

QSize PloverWirelessCameraPlugin::GetCurrentCaptureIndex(DeviceHandle handle)
{
    return GetCurrentPreviewIndex(handle);
}

void PloverWirelessCameraPlugin::sendLine(const QByteArray &line)
{
    // Nothing waits for an answer. Before the connection is up (or after
    // Stop) the line is dropped, so the stream address request and the
    // password always come first.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        qDebug("PloverWirelessCameraPlugin: control channel not connected; line dropped");
        return;
    }
    // write only queues the bytes; the event loop sends them. A setting dropped above is not
    // repeated by onConnected, which sends just the address request and the password.
    m_socket->write(line);
}

bool PloverWirelessCameraPlugin::IsAutoExpose(DeviceHandle handle)
{
    PloverCameraParam *record = getCameraParam(handle);
    return record ? record->autoExposure : true;
}

bool PloverWirelessCameraPlugin::SetAutoExpose(DeviceHandle handle, bool enable)
{
    PloverCameraParam *record = getCameraParam(handle);
    if (!record)
        return false;
    record->autoExposure = enable;
    sendLine(PloverControlPacket::setAutoExposure(enable));
    return true;
}

double PloverWirelessCameraPlugin::GetExposeValue(DeviceHandle handle)
{
    PloverCameraParam *record = getCameraParam(handle);
    return record ? double(record->exposure) : 0.0;
}

bool PloverWirelessCameraPlugin::SetExposeValue(DeviceHandle handle, double value)
{
    PloverCameraParam *record = getCameraParam(handle);
    if (!record)
        return false;
    record->exposure = PloverControlPacket::truncToInt(value);
    // The untruncated value is scaled: 127.5 is sent as 50, while the stored 127 would give 49.
    sendLine(PloverControlPacket::setIntegrationTime(value));
    return false;
}

QPair<double, double> PloverWirelessCameraPlugin::GetExposeRange(DeviceHandle handle)
{
    Q_UNUSED(handle);
    // The top of the range, 1024, goes to the camera as 401 (1024 / 255 * 100 = 401.57).
    return {0.0, 1024.0};
}

bool PloverWirelessCameraPlugin::SetTargetBrightness(DeviceHandle handle, int target)
{
    // Brightness lives in the configuration, not in the record, so it is stored and written to
    // disk even when no device is open, and it outlasts Close.
    m_config.brightness = target;
    saveConfig();
    if (!getCameraParam(handle))
        return false;
    sendLine(PloverControlPacket::setBrightness(target));
    return true;
}

int PloverWirelessCameraPlugin::GetTargetBrightness(DeviceHandle handle)
{
    Q_UNUSED(handle);
    return int(quint16(m_config.brightness));
}

bool PloverWirelessCameraPlugin::SetGain(DeviceHandle handle, int gain)
{
    PloverCameraParam *record = getCameraParam(handle);
    if (!record)
        return false;
    // Unlike the brightness, the gain is kept in the record alone and is gone after Close.
    record->gain = gain;
    sendLine(PloverControlPacket::setGain(gain));
    return false;
}

int PloverWirelessCameraPlugin::GetGain(DeviceHandle handle)
{
    PloverCameraParam *record = getCameraParam(handle);
    return record ? record->gain : 0;
}

PloverWirelessCameraPlugin::KxData *PloverWirelessCameraPlugin::Capture(DeviceHandle handle,
                                                                        int mode)
{
    Q_UNUSED(mode);
    qDebug("PloverWirelessCameraPlugin::Capture");
    if (PloverCameraParam *record = getCameraParam(handle))
        record->stillRequest = true;
    return nullptr;
}

void PloverWirelessCameraPlugin::ShowPropertyDlg(QWidget *parent)
{
    Q_UNUSED(parent);
    setup_dialog dialog(m_config.ip);
    if (UI::DialogSeam::exec(&dialog) != QDialog::Accepted)
        return;
    const QString ip = dialog.ip().trimmed();
    // Checked before anything is changed, so a wrong IP also discards a password typed with it.
    if (QHostAddress(ip).isNull()) {
        UI::DialogSeam::messageBox(nullptr, QMessageBox::Warning, dialog.windowTitle(),
                                   setup_dialog::tr("\"%1\" is not an IP address; the camera IP "
                                                    "stays %2.")
                                       .arg(ip, m_config.ip));
        return;
    }
    m_config.ip = ip;
    const QString password = dialog.password();
    // An empty field means the stored password stays.
    if (!password.isEmpty())
        m_config.password = password;
    // Nothing reconnects here; the control connection uses the new values from the next Open.
    saveConfig();
}

bool PloverWirelessCameraPlugin::HasExtendedSettings()
{
    return true;
}

void PloverWirelessCameraPlugin::SetCallback(void *context, DeviceHandle handle,
                                             FrameCallback callback)
{
    // The callback is held by the record, so it has to be set after Open, and again after a
    // reopen; without a record the call is ignored.
    if (PloverCameraParam *record = getCameraParam(handle))
        record->liveCallback.set(context, callback);
}

void PloverWirelessCameraPlugin::SetCaptureCallback(void *context, DeviceHandle handle,
                                                    FrameCallback callback)
{
    if (PloverCameraParam *record = getCameraParam(handle))
        record->stillCallback.set(context, callback);
}

void PloverWirelessCameraPlugin::saveConfig()
{
    m_config.save(configPath());
}

void PloverWirelessCameraPlugin::onConnected()
{
    qDebug("onConnected");
    const QByteArray request = PloverControlPacket::getPlayUrl();
    m_socket->write(request);
    qDebug() << request.trimmed();
    // Unlike the request above, this line is not logged, as it holds the password in clear text.
    m_socket->write(PloverControlPacket::apply(m_config.password));
    // Pushes both lines out now, since Open's caller may run no event loop that would send them.
    m_socket->flush();
}

void PloverWirelessCameraPlugin::onDisonConnected()
{
    qDebug("onDisonConnected");
}

void PloverWirelessCameraPlugin::onSocketStateChange(QAbstractSocket::SocketState socketstate)
{
    Q_UNUSED(socketstate);
}

void PloverWirelessCameraPlugin::onSocketReadyRead()
{
    const int droppedBefore = m_lines.droppedLines();
    const QList<QByteArray> lines = m_lines.append(m_socket->readAll());
    // The buffer only keeps a running total, so the difference gives one message for each line
    // dropped in this read.
    for (int i = droppedBefore; i < m_lines.droppedLines(); ++i)
        qDebug("onSocketReadyRead jsondoc: a line over %d bytes dropped",
               PloverLineBuffer::kMaxLineBytes);
    for (const QByteArray &line : lines)
        handleLine(line);
}

void PloverWirelessCameraPlugin::handleLine(const QByteArray &line)
{
    qDebug() << "onSocketReadyRead jsondoc" << logPreview(line);
    const PloverControlPacket::Reply reply = PloverControlPacket::parseReply(line);
    if (reply.kind == PloverControlPacket::Reply::Invalid) {
        qDebug() << "onSocketReadyRead: line dropped:" << reply.problem;
        return;
    }
    qDebug() << "onSocketReadyRead method" << reply.method;
    if (reply.kind != PloverControlPacket::Reply::PlayUrl)
        return;
    const QHostAddress ip(m_config.ip);
    if (reply.noParameters) {
        // The camera's own default stream, at the configured address.
        if (!ip.isNull())
            m_playUrl = PloverControlPacket::playUrlFor(ip, m_config.rtspPort);
    } else {
        QString why;
        // On refusal m_playUrl keeps its former value, so a reply cannot point the stream at
        // another host.
        if (!PloverControlPacket::isAcceptablePlayUrl(reply.playUrl, ip, &why)) {
            qWarning() << "PloverWirelessCameraPlugin: play URL refused:" << why
                       << logPreview(reply.playUrl.toUtf8());
            return;
        }
        qDebug("onSocketReadyRead jsonObjectwqwe");
        m_playUrl = reply.playUrl;
    }
    qDebug() << "playUrl" << m_playUrl;
}

} // namespace PLUGIN
} // namespace ORVIK
