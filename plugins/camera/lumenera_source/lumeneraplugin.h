#pragma once

// The Lumenera camera plug-in: every camera the Lumenera API counts, as
// "Lumenera_<index>", behind ICamera. Frames arrive 8 bits a pixel on the
// API's streaming thread, are mirrored and flipped in place by the algorithm
// library (id 12), widened to RGB24 and pushed to the live callback. No
// stills: the host copies the live frame.

#include "cameraplugin.h"

#include <QMap>

namespace ORVIK {
namespace PLUGIN {

struct LumeneraDeviceParam;

class LumeneraPlugin : public CameraPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "lumenera_source.json")

public:
    LumeneraPlugin();
    ~LumeneraPlugin() override;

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
    int GetDeviceStatus(DeviceHandle handle) override;
    bool SetTriggerMode(DeviceHandle handle, int mode) override;
    int GetTriggerMode(DeviceHandle handle) override;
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
    bool SetAutoWhiteBalance(DeviceHandle handle, bool enable) override;
    bool SetWhiteBalanceRect(DeviceHandle handle, int x, int y, int w, int h) override;
    int GetGammaValue(DeviceHandle handle) override;
    bool SetGammaValue(DeviceHandle handle, int value) override;
    void SetMirror(DeviceHandle handle, bool enable) override;
    void SetFlip(DeviceHandle handle, bool enable) override;
    void SetCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetAWBAuxRect(DeviceHandle handle, const QRect &rect) override;
    void SetAEAuxRect(DeviceHandle handle, const QRect &rect) override;

    // The streaming callback the API calls, with the device record as context.
    static void streamingCallback(void *context, uint8_t *data, uint32_t length);

private:
    struct IntRange
    {
        int min = 0;
        int max = 0;
    };
    LumeneraDeviceParam *record(DeviceHandle handle) const;
    int scaledProperty(DeviceHandle handle, uint32_t property, const IntRange &range,
                       float scale) const;
    bool setScaledProperty(DeviceHandle handle, uint32_t property, const IntRange &range,
                           int value, float scale);

    QMap<DeviceHandle, LumeneraDeviceParam *> m_devices;
    int m_targetBrightness = 120;
    IntRange m_exposure;
    IntRange m_gain;
    IntRange m_gamma;
    QSize m_frameSize; // the first PreviewList size of the last Open
};

} // namespace PLUGIN
} // namespace ORVIK
