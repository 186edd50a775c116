#pragma once

// The multi-model camera plug-in ("VyraCam"): every camera orvikcam lists,
// opened by its display name. Each camera runs in the SDK's pull mode with an
// event handler on the SDK's callback thread, which pulls video frames as
// packed 24-bit RGB, top row first, into the one live KxData shared by all
// cameras (10000 x 10000 pixels of room, only resized) and pushes it to the
// host; stills are pulled into a new KxData for the capture callback. With
// enhancement on, the automatic level range of the algorithm library (id
// 637) is measured once and the SDK applies it to the frames that follow.
// Per-model limits and white balance live in "<model>.ini" in the per-user
// data folder: read at Open, written at Close.

#include "cameraplugin.h"

#include <QMap>

struct OrvikcamDevice;

namespace ORVIK {
namespace PLUGIN {

struct VyraDeviceRecord;

class VyraPlugin : public CameraPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "VyraCamera.json")

public:
    static constexpr int kMaxDevices = 128;

    VyraPlugin();
    ~VyraPlugin() override;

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
    bool SetExposeValue(DeviceHandle handle, double milliseconds) override;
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

    // The SDK's event handler; context = the device record.
    static void eventCallback(unsigned event, void *context);

private:
    VyraDeviceRecord *record(DeviceHandle handle) const;
    int enumerate();
    bool startStreaming(VyraDeviceRecord *r);

    QMap<DeviceHandle, VyraDeviceRecord *> m_devices;
    OrvikcamDevice *m_list; // kMaxDevices entries
    int m_deviceCount = 0;
    QString m_modelName; // the display name the last Open stopped at
};

} // namespace PLUGIN
} // namespace ORVIK
