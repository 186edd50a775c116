/*
 * Runs the session with one networked camera for the host. Open picks an address, from the
 * simulated camera or else from the configuration, probes it over TCP, logs in and files an
 * AirlinkDevice record under the login id, which serves as the handle from then on. The record
 * carries the host's callbacks, and the media listener and worker threads hold pointers to it, so
 * it must outlive them. The configuration in m_config is shared: Open reads the address from it,
 * and the property dialog rewrites and saves it.
 */
#include "airlinkcamplugin.h"

#include "accessorymessage.h"
#include "airlinkrequest.h"
#include "component/dialogseam.h"
#include "propertydlg.h"
#include "q_link.h"
#include "simulatedcamera.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QImage>
#include <QTcpSocket>

namespace ORVIK {
namespace PLUGIN {

// Open compares against this text exactly, and ReopenCamera sends the same text, so a host that
// passes it back to Open gets a match.
const char AirlinkcamPlugin::kDeviceName[] = "Orvik HD Wi-Fi Camera";
const char AirlinkcamPlugin::kListenerName[] = "listener_one";

namespace {

bool simulatedDevices()
{
    return qgetenv("TV_SIMULATED_DEVICES") == "1";
}

// The simulated camera's still: a 2592 x 1944 JPEG of a colour ramp.
std::string simulatedStill()
{
    // Red grows with x and green with y while blue stays at 128. Multiplying before dividing keeps
    // the integer ramp: x = 1296 gives 1296 * 255 / 2592 = 127, and the last column, 2591, gives
    // 254.
    QImage image(2592, 1944, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            row[3 * x] = uchar(x * 255 / image.width());
            row[3 * x + 1] = uchar(y * 255 / image.height());
            row[3 * x + 2] = uchar(128);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return jpeg.toStdString();
}

} // namespace

AirlinkcamPlugin::AirlinkcamPlugin()
{
    // The link has to be up before Open can log in; the destructor's q_link_quit is the
    // counterpart.
    q_link_init("");
    m_config = AirlinkConfig::load(AirlinkConfig::userPath());
    m_settings = AirlinkSettings::read();
}

AirlinkcamPlugin::~AirlinkcamPlugin()
{
    // Plug-in objects left at exit are deleted while the program's statics
    // go, the link's among them (it was loaded later): the link then ends
    // with its own statics.
    if (QCoreApplication::instance())
        q_link_quit();
    qDeleteAll(m_devices);
    m_simulated.reset();
}

QString AirlinkcamPlugin::GetName()
{
    return QStringLiteral("Wi-Fi Camera ");
}

int AirlinkcamPlugin::ValidDeviceCount()
{
    // A fixed count: whether the camera can be reached shows only when Open probes it.
    return 1;
}

QString AirlinkcamPlugin::GetDeviceName(int)
{
    return QString::fromLatin1(kDeviceName);
}

AirlinkDevice *AirlinkcamPlugin::device(DeviceHandle handle) const
{
    return m_devices.value(handle, nullptr);
}

QString AirlinkcamPlugin::dialableAddress() const
{
    const QHostAddress ip(m_config.ip);
    // The comparison with the trimmed text refuses an address with blanks around it, even where
    // the parser would accept it.
    if (ip.isNull() || ip.protocol() != QAbstractSocket::IPv4Protocol || m_config.ip.trimmed() != m_config.ip) {
        qWarning("AirlinkcamPlugin: the camera address '%s' is not an IPv4 address", qPrintable(m_config.ip));
        return QString();
    }
    // Keeps a run with simulated devices from reaching a real camera through a configured address.
    if (simulatedDevices() && !ip.isLoopback()) {
        qWarning("AirlinkcamPlugin: simulated devices are on; %s is not a loopback address and is not dialled",
                 qPrintable(m_config.ip));
        return QString();
    }
    return ip.toString();
}

bool AirlinkcamPlugin::simulatedCamera(quint16 *port)
{
    // Reads the environment on each call, and *port is written only on success, so the caller's
    // default survives a false return.
    if (!simulatedDevices() || qgetenv("TV_SIM_AIRLINKCAM") == "0")
        return false;
    if (!m_simulated) {
        wlppcam::CameraKnobs knobs;
        // The simulated camera gets the same user and password that Open logs in with, so both
        // sides must come from m_settings.
        knobs.user = m_settings.user.toStdString();
        knobs.password = m_settings.password.toStdString();
        knobs.session = m_settings.session.toStdString();
        knobs.still = simulatedStill();
        knobs.reportLiveSize = true;
        m_simulated.reset(new wlppcam::SimulatedCamera(knobs, wlppcam::CameraModel::cameraAnswers()));
    }
    std::string why;
    // Runs on each call, not only after creation, so a camera that could not listen is kept and
    // tried again at the next Open.
    if (!m_simulated->start(&why)) {
        qWarning("AirlinkcamPlugin: the simulated camera cannot listen: %s", why.c_str());
        return false;
    }
    *port = m_simulated->port();
    return true;
}

ORVIK::INTERFACES::DeviceHandle AirlinkcamPlugin::Open(const QString &deviceName)
{
    if (deviceName != QLatin1String(kDeviceName))
        return 0;
    // Port 80 holds unless the simulated camera replaces it with the port it listens on.
    quint16 port = quint16(kPort);
    QString address;
    if (simulatedCamera(&port))
        address = QStringLiteral("127.0.0.1");
    else
        address = dialableAddress();
    if (address.isEmpty())
        return 0;
    {
        // A plain TCP connect, given up after 500 ms, spares the login for an address where
        // nothing answers. The inner scope destroys the socket before the login starts.
        QTcpSocket probe;
        probe.abort();
        probe.connectToHost(address, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        const bool connected = probe.waitForConnected(kProbeWaitMs);
        probe.close();
        if (!connected)
            return 0;
    }
    qDebug() << "login string:" << address << m_settings.user;
    const QByteArray login = AirlinkRequest::login(address, port, m_settings.user, m_settings.password);
    int id = 0;
    if (q_link_login(&id, login.constData()) != Q_LINK_OK)
        return 0;
    qDebug() << "login success:" << address << m_settings.user;
    // No record is filed under this id yet, so the call has only the login id to work with; its
    // result does not affect Open.
    LoadExposureInfo(id);

    auto *record = new AirlinkDevice;
    record->handle = DeviceHandle(id);
    // Should the link hand out an id that is still in the map, the earlier record is freed here;
    // otherwise take gives null and the delete does nothing.
    delete m_devices.take(DeviceHandle(id));
    m_devices.insert(DeviceHandle(id), record);
    q_link_md_add_listener(kListenerName, &AirlinkcamPlugin::stillListener, record);
    // The decoder is opened before it is bound to stream 0 of this login. Its key is one constant
    // for the whole plug-in, not one per device.
    q_link_dec_open(kDecoderKey, "{\"pix_fmt\":\"RGB888\"}");
    q_link_dec_bind(kDecoderKey, id, 0, 0, 0);
    m_deviceName = deviceName;
    return DeviceHandle(id);
}

void AirlinkcamPlugin::Close(DeviceHandle handle)
{
    // Must come first: it waits for the decode thread, which uses the decoder closed below, and
    // for both threads' use of the record deleted below.
    Stop(handle);
    q_link_md_remove_listener(kListenerName);
    q_link_dec_unbind(kDecoderKey);
    q_link_dec_close(kDecoderKey);
    q_link_logout(int(handle));
    delete m_devices.take(handle);
    // Only the device being watched ends the timer; closing another handle leaves the keep-alive
    // running.
    if (handle == m_keepAliveHandle && m_keepAliveTimer) {
        killTimer(m_keepAliveTimer);
        m_keepAliveTimer = 0;
    }
    qDebug("AirlinkcamPlugin close");
}

int AirlinkcamPlugin::GetDeviceStatus(DeviceHandle handle)
{
    const AirlinkDevice *record = device(handle);
    // An unknown handle gives 0, which lies outside the states 1 to 3 of an open device.
    return record ? record->status : 0;
}

bool AirlinkcamPlugin::SetTriggerMode(DeviceHandle handle, int mode)
{
    // The mode is only remembered in the record; nothing is sent to the camera.
    if (AirlinkDevice *record = device(handle))
        record->triggerMode = mode;
    return true;
}

int AirlinkcamPlugin::GetTriggerMode(DeviceHandle handle)
{
    const AirlinkDevice *record = device(handle);
    return record ? record->triggerMode : 0;
}

void AirlinkcamPlugin::SaveCameraConfig()
{
    m_config.save(AirlinkConfig::userPath());
}

void AirlinkcamPlugin::SetCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    // Callbacks live in the device record, so they can be set only after Open and must be set
    // again after a reopen. An unknown handle is ignored.
    if (AirlinkDevice *record = device(handle)) {
        record->frameCallback = callback;
        record->frameContext = context;
    }
}

void AirlinkcamPlugin::SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    if (AirlinkDevice *record = device(handle)) {
        record->stillCallback = callback;
        record->stillContext = context;
    }
}

void AirlinkcamPlugin::SetMicroscopeInfoCallback(void *context, DeviceHandle handle,
                                                 ORVIK::INTERFACES::MicroscopeInfoCallback callback)
{
    if (AirlinkDevice *record = device(handle)) {
        record->infoCallback = callback;
        record->infoContext = context;
    }
}

int AirlinkcamPlugin::QueryMicroscopeInfo(DeviceHandle handle)
{
    const AirlinkDevice *record = device(handle);
    QByteArray reply;
    if (AirlinkRequest::exchange(int(handle), AccessoryMessage::carrier(AccessoryMessage::inquiry()), &reply)
        != Q_LINK_OK)
        return -1;
    const QJsonObject member = AirlinkRequest::replyMember(reply, QStringLiteral("comdmicx"));
    // A missing or non-numeric length reads as 0 and ends the query below, before any text is
    // parsed.
    const int length = member.value(QStringLiteral("msg_len")).toInt(0);
    if (length <= 0)
        return -1;
    const AccessoryMessage::Info info =
        AccessoryMessage::readInfo(member.value(QStringLiteral("msg_str")).toString(), length);
    if (info.valid && record && record->infoCallback)
        record->infoCallback(static_cast<QObject *>(record->infoContext), info.magnification, info.brightness);
    return -1;
}

void AirlinkcamPlugin::SetMicroscopeBrightness(DeviceHandle handle, unsigned int level)
{
    AirlinkRequest::exchange(int(handle), AccessoryMessage::carrier(AccessoryMessage::illumination(level)));
}

void AirlinkcamPlugin::ShowPropertyDlg(QWidget *)
{
    // Kept because m_config.ip is overwritten after OK, and the comparison further down decides
    // whether to reopen.
    const QString address = m_config.ip;
    PropertyDlg dialog;
    connect(&dialog, &PropertyDlg::CloseCamera, this, &AirlinkcamPlugin::OnCloseCamera);
    // The lowest open handle is used. Zero means no open device: the dialog then edits the stored
    // configuration without sending gains or picture values.
    const DeviceHandle handle = m_devices.isEmpty() ? 0 : m_devices.firstKey();
    if (handle) {
        dialog.setId(int(handle));
        GetWhiteBalanceGains(handle);
        GetImageParam(handle);
    }
    dialog.setIP(m_config.ip);
    dialog.setBitrate(m_config.bitRate);
    dialog.setGainB(m_config.gainB);
    dialog.setGainGB(m_config.gainGb);
    dialog.setGainGR(m_config.gainGr);
    dialog.setGainR(m_config.gainR);
    dialog.setBrightness(m_config.brightness);
    dialog.setContrast(m_config.contrast);
    dialog.setSaturation(m_config.saturation);
    dialog.setHue(m_config.hue);
    dialog.onDiscover();
    qDebug("ShowPropertyDlg");
    if (ORVIK::UI::DialogSeam::exec(&dialog) != QDialog::Accepted) {
        // Puts back what the dialog may have tried live.
        if (handle) {
            // The dialog's values have not been copied into m_config at this point, so it still
            // holds the ones from before the dialog.
            SetWhiteBalanceGains(handle);
            SetImageParam(handle);
        }
        return;
    }
    qDebug("ShowPropertyDlg Accepted");
    m_config.ip = dialog.getIP();
    m_config.bitRate = dialog.getBitrate();
    m_config.gainB = dialog.getGainB();
    m_config.gainGb = dialog.getGainGB();
    m_config.gainGr = dialog.getGainGR();
    m_config.gainR = dialog.getGainR();
    m_config.brightness = dialog.getBrightness();
    m_config.contrast = dialog.getContrast();
    m_config.saturation = dialog.getSaturation();
    m_config.hue = dialog.getHue();
    SaveCameraConfig();
    if (!handle)
        return;
    // With a new address the values just saved are not sent to the old session; the host is asked
    // to reopen instead.
    if (m_config.ip != address) {
        emit ReopenCamera(QString::fromLatin1(kDeviceName));
        return;
    }
    qDebug() << "contrast is ==" << m_config.contrast;
    SetWhiteBalanceGains(handle);
    SetImageParam(handle);
    SetCurrentPreviewSize(handle, GetCurrentPreviewIndex(handle));
}

void AirlinkcamPlugin::OnCloseCamera()
{
    // Passes the dialog's request on as the plug-in's own signal, so the host need not know the
    // dialog.
    emit CloseCamera();
}

} // namespace PLUGIN
} // namespace ORVIK
