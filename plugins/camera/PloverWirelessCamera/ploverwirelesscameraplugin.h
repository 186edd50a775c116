#pragma once

// The Plover Wi-Fi microscope camera: one network device at a configured
// address, offered as "Orvik Plover Wi-Fi Camera" (handle 400202005).
// Control goes over one TCP connection of JSON lines (PloverControlPacket),
// video over RTSP through RtspClentThread.
//
// The plug-in object, its control socket and every ICamera operation belong
// to the thread that created the plug-in (the host's GUI thread). The network
// is touched only by Open and Play of this camera's own name and handle;
// listing and other names never connect. With TV_SIMULATED_DEVICES=1 only a
// loopback address is ever dialled.

#include "cameraplugin.h"
#include "ploverconfig.h"
#include "ploverlinebuffer.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>

class QTcpSocket;
struct AVFrame;

namespace ORVIK {
namespace PLUGIN {

struct PloverCameraParam;
class RtspClentThread;

class PloverWirelessCameraPlugin : public CameraPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ORVIK_CAMERA_PLUGIN")
    // Read by tests through QObject::property.
    Q_PROPERTY(QString cameraIp READ cameraIp)
    Q_PROPERTY(QString playUrl READ playUrl)
    Q_PROPERTY(int runningThreads READ runningThreads)
    Q_PROPERTY(int peakThreads READ peakThreads)

public:
    static constexpr DeviceHandle kHandle = 400202005;
    // Waits of the control connection and of an RTSP thread's end.
    static constexpr int kConnectWaitMs = 1000;
    static constexpr int kDisconnectWaitMs = 500;
    static constexpr int kThreadEndWaitMs = 1000;

    PloverWirelessCameraPlugin();
    ~PloverWirelessCameraPlugin() override;

    QString GetName() override;
    int ValidDeviceCount() override;
    QString GetDeviceName(int index) override;
    QList<QSize> PreviewList(DeviceHandle handle) override;
    DeviceHandle Open(const QString &deviceName) override;
    bool Play(DeviceHandle handle) override;
    bool Pause(DeviceHandle handle) override;
    void Stop(DeviceHandle handle) override;
    void Close(DeviceHandle handle) override;
    int GetDeviceStatus(DeviceHandle handle) override;
    bool SetTriggerMode(DeviceHandle handle, int mode) override;
    int GetTriggerMode(DeviceHandle handle) override;
    bool SetCurrentPreviewSize(DeviceHandle handle, const QSize &size) override;
    QSize GetCurrentPreviewIndex(DeviceHandle handle) override;
    QSize GetCurrentCaptureIndex(DeviceHandle handle) override;
    bool IsAutoExpose(DeviceHandle handle) override;
    bool SetAutoExpose(DeviceHandle handle, bool enable) override;
    double GetExposeValue(DeviceHandle handle) override;
    bool SetExposeValue(DeviceHandle handle, double value) override;
    QPair<double, double> GetExposeRange(DeviceHandle handle) override;
    bool SetTargetBrightness(DeviceHandle handle, int target) override;
    int GetTargetBrightness(DeviceHandle handle) override;
    bool SetGain(DeviceHandle handle, int gain) override;
    int GetGain(DeviceHandle handle) override;
    KxData *Capture(DeviceHandle handle, int mode) override;
    void ShowPropertyDlg(QWidget *parent) override;
    bool HasExtendedSettings() override;
    void SetCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback) override;

    // The record of an open handle, null for 0 or a handle that is not open.
    PloverCameraParam *getCameraParam(DeviceHandle handle);

    // "<application folder>/ploverwifi_camera.config".
    static QString configPath();
    QString cameraIp() const { return m_config.ip; }
    QString playUrl() const { return m_playUrl; }
    // RTSP thread bodies of this library running now, and the most ever at once.
    int runningThreads() const;
    int peakThreads() const;

public slots:
    void onConnected();
    void onDisonConnected();
    void onSocketStateChange(QAbstractSocket::SocketState socketstate);
    void onSocketReadyRead();

private:
    // The configured IP as an address; null (logged) when it is not one, or
    // when simulated devices are on and it is not a loopback address.
    QHostAddress dialableAddress() const;
    // A separate connection to the control port, closed again.
    bool probeCamera(const QHostAddress &ip) const;
    void sendLine(const QByteArray &line);
    // Starts a thread for record once its previous one has ended; false
    // when that one does not end within the wait.
    bool startThread(PloverCameraParam *record);
    // Ends record's thread within the wait; true when none runs afterwards.
    bool endThread(PloverCameraParam *record);
    // Frees record now when its thread has ended, else with the thread.
    void release(PloverCameraParam *record);
    void handleLine(const QByteArray &line);
    void saveConfig();

    QMap<DeviceHandle, PloverCameraParam *> m_devices;
    PloverConfig m_config;
    QTcpSocket *m_socket = nullptr;
    PloverLineBuffer m_lines;
    QSize m_streamSize;
    AVFrame *m_conversionFrame = nullptr;
    QString m_playUrl;
    // Threads left running by Close, freed by their finished() clean-up.
    QList<QPointer<RtspClentThread>> m_leftThreads;
};

} // namespace PLUGIN
} // namespace ORVIK
