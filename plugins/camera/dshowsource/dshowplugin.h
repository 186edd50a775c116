#pragma once

// The DirectShow camera plug-in: video-input devices behind ICamera. Only a
// device named "UVC Camera" is offered to the host; any device opens by its
// own name. Push mode; live frames arrive on each graph's streaming thread.
//
// Ownership: the live frame of a device is the plug-in's (DShowCallback);
// every still is a new KxData handed to the still callback, then the host's.

#include "cameraplugin.h"
#include "dshow.h"

#include <QList>
#include <QMap>
#include <QString>

namespace ORVIK {
namespace PLUGIN {

struct DShowCameraParam;

class DShowPlugin : public CameraPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "dshowsource.json")

public:
    // Bound of the completion wait after Pause and Stop, which must not block.
    static constexpr LONG kCompletionWaitMs = 100;
    // Capture polls the still grabber this often, at most this long (layer clock).
    static constexpr int kStillPollMs = 100;
    static constexpr int kStillWaitMs = 3000;

    DShowPlugin();
    ~DShowPlugin() override;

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
    bool SetWhiteBalance(DeviceHandle handle, int value) override;
    int GetGammaValue(DeviceHandle handle) override;
    bool SetGammaValue(DeviceHandle handle, int value) override;
    KxData *Capture(DeviceHandle handle, int mode) override;
    void SetCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback) override;

private:
    // A proc-amp property on a host scale of 0..scale.
    struct Range
    {
        LONG min = 0;
        LONG max = 0;
        LONG value = 0;
        LONG flags = 0;
    };
    DShowCameraParam *record(DeviceHandle handle) const;
    bool readProcAmp(DShowCameraParam *p, LONG property, Range *range) const;
    int procAmpScaled(DeviceHandle handle, LONG property, float scale) const;
    bool setProcAmpScaled(DeviceHandle handle, LONG property, int value, float scale);
    bool buildStillBranch(DShowCameraParam *p);
    void refreshFormat(DShowCameraParam *p);
    void release(DShowCameraParam *p);
    // Moniker enumeration of the video-input category, calling visit with
    // each readable name until it answers true.
    template <typename Visit>
    void forEachDevice(Visit visit);

    QMap<DeviceHandle, DShowCameraParam *> m_devices;
    QList<QString> m_names;
    bool m_comInitialised = false;
};

} // namespace PLUGIN
} // namespace ORVIK
