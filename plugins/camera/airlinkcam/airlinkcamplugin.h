#pragma once

// The HD Wi-Fi microscope camera over the wireless link q_link: one camera at
// the configured address, offered as "Orvik HD Wi-Fi Camera". One login per
// opened device (its login id is the handle), JSON requests for the
// settings, decoder 100 for the live stream and the media listener
// "listener_one" for stills.
//
// The network is touched only by Open of this camera's own name and by the
// operations on an opened handle; constructing, counting and naming send
// nothing. The address must be IPv4. With TV_SIMULATED_DEVICES=1 the camera
// is a simulated one the plug-in serves itself on 127.0.0.1 (whatever the
// configuration says); with TV_SIM_AIRLINKCAM=0 as well, none is served and
// only a loopback address in the configuration is dialled. Login user,
// password and session value are never logged.

#include "airlinkconfig.h"
#include "airlinkrequest.h"
#include "cameraplugin.h"
#include "ipluginevent.h"

#include <QJsonObject>
#include <QMap>

#include <memory>

struct q_link_media_record;

namespace wlppcam {
class SimulatedCamera;
}

namespace ORVIK {
namespace PLUGIN {

struct AirlinkDevice
{
    int triggerMode = 1;
    int status = 1; // 1 opened, 2 playing, 3 stopped
    int stillWidth = 0;
    int stillHeight = 0;
    ORVIK::INTERFACES::FrameCallback frameCallback = nullptr;
    void *frameContext = nullptr;
    ORVIK::INTERFACES::FrameCallback stillCallback = nullptr;
    void *stillContext = nullptr;
    ORVIK::INTERFACES::MicroscopeInfoCallback infoCallback = nullptr;
    void *infoContext = nullptr;
    class Decode_Thread *decodeThread = nullptr;
    class GetMicroscopeInfoThread *infoThread = nullptr;
    ORVIK::INTERFACES::DeviceHandle handle = 0;
};

class AirlinkcamPlugin : public CameraPlugin, public ORVIK::INTERFACES::IPluginEvent
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "airlinkcam.json")
    Q_INTERFACES(ORVIK::INTERFACES::ICamera ORVIK::INTERFACES::IPluginEvent)
    // Read by tests through QObject::property.
    Q_PROPERTY(QString cameraIp READ cameraIp)
    Q_PROPERTY(int bitRate READ bitRate)

public:
    static const char kDeviceName[]; // "Orvik HD Wi-Fi Camera"
    static constexpr int kPort = 80;
    static constexpr int kProbeWaitMs = 500;
    static constexpr int kDecoderKey = 100;
    static constexpr int kKeepAliveMs = 2000;
    static const char kListenerName[]; // "listener_one"

    AirlinkcamPlugin();
    ~AirlinkcamPlugin() override;

    QString GetName() override;
    int ValidDeviceCount() override;
    QString GetDeviceName(int index) override;
    QList<int> GetSupportedModes() override { return {1}; }
    DeviceHandle Open(const QString &deviceName) override;
    void Close(DeviceHandle handle) override;
    bool Play(DeviceHandle handle) override;
    void Stop(DeviceHandle handle) override;
    // Always null: the still comes through the still callback.
    KxData *Capture(DeviceHandle handle, int mode) override;
    int GetDeviceStatus(DeviceHandle handle) override;
    bool SetTriggerMode(DeviceHandle handle, int mode) override;
    int GetTriggerMode(DeviceHandle handle) override;
    QList<QSize> PreviewList(DeviceHandle handle) override;
    QList<QSize> CaptureList(DeviceHandle handle) override;
    bool Pause(DeviceHandle) override { return false; }
    bool EnableMaxBitDepth(DeviceHandle, bool) override { return true; }
    bool EnableGrayMode(DeviceHandle, bool) override { return true; }
    bool EnableEnhanceMode(DeviceHandle, bool) override { return false; }
    bool SetCurrentPreviewSize(DeviceHandle handle, const QSize &size) override;
    bool SetCurrentCaptureSize(DeviceHandle handle, const QSize &size) override;
    QSize GetCurrentPreviewIndex(DeviceHandle handle) override;
    QSize GetCurrentCaptureIndex(DeviceHandle handle) override;
    bool IsAutoExpose(DeviceHandle handle) override;
    bool SetAutoExpose(DeviceHandle handle, bool on) override;
    double GetExposeValue(DeviceHandle handle) override;
    bool SetExposeValue(DeviceHandle handle, double value) override;
    QPair<double, double> GetExposeRange(DeviceHandle handle) override;
    bool SetTargetBrightness(DeviceHandle handle, int target) override;
    int GetTargetBrightness(DeviceHandle handle) override;
    bool SetGain(DeviceHandle handle, int gain) override;
    int GetGain(DeviceHandle handle) override;
    bool IsAutoWhiteBalance(DeviceHandle handle) override;
    bool SetAutoWhiteBalance(DeviceHandle handle, bool on) override;
    void SetMirror(DeviceHandle handle, bool mirror) override;
    void SetFlip(DeviceHandle handle, bool flip) override;
    // The property dialog on the first open device (the arguments are not
    // used): gains and picture values go to the camera after OK, and are put
    // back after Cancel; a changed address asks the host to reopen.
    void ShowPropertyDlg(QWidget *parent) override;
    bool HasExtendedSettings() override { return true; }
    void SetCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetMicroscopeBrightness(DeviceHandle handle, unsigned int level) override;
    void SetMicroscopeInfoCallback(void *context, DeviceHandle handle,
                                   ORVIK::INTERFACES::MicroscopeInfoCallback callback) override;

    // Own slots after the interface's.
    virtual void Reserved61() {}
    virtual int Reserved62() { return -1; }
    virtual int QueryMicroscopeInfo(DeviceHandle handle);

    // "img_meexposure": current gain and shutter time and their ranges.
    int LoadExposureInfo(DeviceHandle handle);
    // "info_img_ae": the automatic exposure's gain and shutter time.
    int LoadAutoExposureInfo(DeviceHandle handle);
    // The four white-balance gains and the image values, from and to the camera.
    int GetWhiteBalanceGains(DeviceHandle handle);
    int SetWhiteBalanceGains(DeviceHandle handle);
    int GetImageParam(DeviceHandle handle);
    int SetImageParam(DeviceHandle handle);
    void SaveCameraConfig();

    // A Capture waits for its still (process-wide).
    static bool stillRequested();
    QString cameraIp() const { return m_config.ip; }
    int bitRate() const { return m_config.bitRate; }

signals:
    void CloseCamera();
    void ReopenCamera(QString deviceName);

public slots:
    void OnCloseCamera();

protected:
    // The keep-alive: asks the link whether the session of the device last
    // started by Play still stands; a lost one is reported to the host
    // (a null live frame) and closed.
    void timerEvent(QTimerEvent *event) override;

private:
    AirlinkDevice *device(DeviceHandle handle) const;
    // The configured address when it may be dialled, else empty (logged).
    QString dialableAddress() const;
    // The simulated camera, started on first use: false when simulated
    // devices are off, TV_SIM_AIRLINKCAM is "0" or it cannot listen.
    bool simulatedCamera(quint16 *port);
    // One request; with member, the reply's member named like the command
    // (empty unless answered).
    int ask(DeviceHandle handle, const char *command, const AirlinkObject &params, bool session,
            QJsonObject *member = nullptr) const;
    bool sendExposure(DeviceHandle handle);
    void sendMirrorFlip(DeviceHandle handle, const bool *flip, const bool *mirror);
    static int stillListener(void *context, int protocolKey, int id, int k2, int k3, int k4,
                             q_link_media_record *record);

    QMap<DeviceHandle, AirlinkDevice *> m_devices;
    AirlinkConfig m_config;
    AirlinkSettings m_settings;
    int m_gainMin = 0;
    int m_gainMax = 0;
    int m_shutterMin = 0;
    int m_shutterMax = 0;
    QString m_deviceName;
    int m_keepAliveTimer = 0;
    DeviceHandle m_keepAliveHandle = 0;
    bool m_lastFlip = false;
    bool m_lastMirror = false;
    std::unique_ptr<wlppcam::SimulatedCamera> m_simulated;
};

} // namespace PLUGIN
} // namespace ORVIK
