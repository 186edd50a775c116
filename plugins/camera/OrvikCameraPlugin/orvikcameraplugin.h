#pragma once

// The USB3 camera plug-in ("Avocet"): the Avocet camera of orvikcamera,
// whatever name the host asks for. The SDK calls two frame callbacks on its
// frame thread with packed 24-bit RGB: live frames are copied into the one
// live KxData (3840 x 2160 of room, only resized) for the host's frame
// callback, the frame a capture marked into a new KxData of the capture size
// for its capture callback. USB failures the SDK reports are emitted as
// signal_exInfo(code); the host's receiver runs queued on the GUI thread.

#include "cameraplugin.h"

#include <QMap>

struct OrvikcamDeviceEntry;

namespace ORVIK {
namespace PLUGIN {

struct AvocetDeviceRecord;

class OrvikCameraPlugin : public CameraPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "OrvikCameraPlugin.json")

public:
    static constexpr int kMaxDevices = 128;

    OrvikCameraPlugin();
    ~OrvikCameraPlugin() override;

    QString GetName() override;
    int ValidDeviceCount() override;
    QString GetDeviceName(int index) override;
    QList<QSize> PreviewList(DeviceHandle handle) override;
    QList<QSize> CaptureList(DeviceHandle handle) override;
    QList<int> GetSupportedModes() override;
    DeviceHandle Open(const QString &deviceName) override;
    bool Play(DeviceHandle handle) override;
    bool Pause(DeviceHandle handle) override;
    void Stop(DeviceHandle handle) override;
    void Close(DeviceHandle handle) override;
    bool EnableMaxBitDepth(DeviceHandle handle, bool enable) override;
    bool EnableGrayMode(DeviceHandle handle, bool enable) override;
    bool EnableEnhanceMode(DeviceHandle handle, bool enable) override;
    int GetDeviceStatus(DeviceHandle handle) override;
    bool SetTriggerMode(DeviceHandle handle, int mode) override;
    int GetTriggerMode(DeviceHandle handle) override;
    bool SetCurrentPreviewSize(DeviceHandle handle, const QSize &size) override;
    bool SetCurrentCaptureSize(DeviceHandle handle, const QSize &size) override;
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
    bool IsAutoWhiteBalance(DeviceHandle handle) override;
    bool SetAutoWhiteBalance(DeviceHandle handle, bool enable) override;
    bool SetAutoBlackBalance(DeviceHandle handle, bool enable) override;
    bool SetWhiteBalance(DeviceHandle handle, int value) override;
    bool SetWhiteBalanceRect(DeviceHandle handle, int x, int y, int w, int h) override;
    bool GetWhiteBalanceRect(DeviceHandle handle, int *x, int *y, int *w, int *h) override;
    int GetWhiteBalance(DeviceHandle handle) override;
    int GetGammaValue(DeviceHandle handle) override;
    bool SetGammaValue(DeviceHandle handle, int value) override;
    void SetMirror(DeviceHandle handle, bool enable) override;
    void SetFlip(DeviceHandle handle, bool enable) override;
    KxData *Trigger(DeviceHandle handle) override;
    KxData *Capture(DeviceHandle handle, int mode) override;
    void ShowPropertyDlg(QWidget *parent) override;
    bool HasExtendedSettings() override;
    void SetCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetAWBAuxRect(DeviceHandle handle, const QRect &rect) override;
    void Reserved49() override {}
    void SetAEAuxRect(DeviceHandle handle, const QRect &rect) override;
    void Reserved51() override {}
    void GetParameter(DeviceHandle handle, const QString &key, int *out) override;

    // The SDK's callbacks; context = the device record (the plug-in for USB exceptions).
    static void liveFrameCallback(const unsigned char *data, int bytes, int width, int height, void *context);
    static void captureFrameCallback(const unsigned char *data, int bytes, int width, int height, void *context);
    static void usbExceptionCallback(unsigned int *errorCode, void *context);

signals:
    void signal_exInfo(int code);

private:
    AvocetDeviceRecord *record(DeviceHandle handle) const;
    DeviceHandle closeFailedOpen(DeviceHandle handle, const char *why);

    QMap<DeviceHandle, AvocetDeviceRecord *> m_devices;
    int m_deviceCount = 1;
    OrvikcamDeviceEntry *m_list; // kMaxDevices entries
    QString m_modelName;
    DeviceHandle m_lastHandle = 0;
};

} // namespace PLUGIN
} // namespace ORVIK
