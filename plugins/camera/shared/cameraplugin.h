#pragma once

// The shape every camera plug-in shares: a QObject that is an ICamera (a
// cast by "Orvik.Plugin.CameraInterface" or "ORVIK::INTERFACES::ICamera"
// answers the interface part), push mode, and slots that answer false, 0,
// an empty value or null until a plug-in overrides them. Slots 52 to 60 keep
// the interface's default bodies.

#include "icamera.h"

#include <QObject>

namespace ORVIK {
namespace PLUGIN {

class CameraPlugin : public QObject, public ORVIK::INTERFACES::ICamera
{
    Q_OBJECT
    Q_INTERFACES(ORVIK::INTERFACES::ICamera)

public:
    using DeviceHandle = ORVIK::INTERFACES::DeviceHandle;
    using FrameCallback = ORVIK::INTERFACES::FrameCallback;
    using KxData = ORVIK::GENERAL::KxData;

    // The data mode every open device reports: push through the live callback.
    static constexpr int kPushMode = 1;

    CameraPlugin() = default;
    ~CameraPlugin() override = default;

    QList<QSize> PreviewList(DeviceHandle) override { return {}; }
    QList<QSize> CaptureList(DeviceHandle) override { return {}; }
    QList<int> GetSupportedModes() override { return {kPushMode}; }
    bool Play(DeviceHandle) override { return false; }
    bool Pause(DeviceHandle) override { return false; }
    void Stop(DeviceHandle) override {}
    bool EnableMaxBitDepth(DeviceHandle, bool) override { return false; }
    bool EnableGrayMode(DeviceHandle, bool) override { return false; }
    bool EnableEnhanceMode(DeviceHandle, bool) override { return false; }
    int GetDeviceStatus(DeviceHandle) override { return 0; }
    bool SetTriggerMode(DeviceHandle, int) override { return false; }
    int GetTriggerMode(DeviceHandle) override { return 0; }
    bool SetCurrentPreviewSize(DeviceHandle, const QSize &) override { return false; }
    bool SetCurrentCaptureSize(DeviceHandle, const QSize &) override { return false; }
    QSize GetCurrentPreviewIndex(DeviceHandle) override { return QSize(); }
    QSize GetCurrentCaptureIndex(DeviceHandle) override { return QSize(); }
    bool IsAutoExpose(DeviceHandle) override { return false; }
    bool SetAutoExpose(DeviceHandle, bool) override { return false; }
    double GetExposeValue(DeviceHandle) override { return 0.0; }
    bool SetExposeValue(DeviceHandle, double) override { return false; }
    QPair<double, double> GetExposeRange(DeviceHandle) override { return {0.0, 0.0}; }
    bool SetTargetBrightness(DeviceHandle, int) override { return false; }
    int GetTargetBrightness(DeviceHandle) override { return 0; }
    bool SetGain(DeviceHandle, int) override { return false; }
    int GetGain(DeviceHandle) override { return 0; }
    bool IsAutoWhiteBalance(DeviceHandle) override { return false; }
    bool SetAutoWhiteBalance(DeviceHandle, bool) override { return false; }
    bool SetAutoBlackBalance(DeviceHandle, bool) override { return false; }
    bool SetWhiteBalance(DeviceHandle, int) override { return false; }
    bool SetWhiteBalanceRect(DeviceHandle, int, int, int, int) override { return false; }
    bool GetWhiteBalanceRect(DeviceHandle, int *, int *, int *, int *) override { return false; }
    int GetWhiteBalance(DeviceHandle) override { return 0; }
    int GetGammaValue(DeviceHandle) override { return 0; }
    bool SetGammaValue(DeviceHandle, int) override { return false; }
    void SetMirror(DeviceHandle, bool) override {}
    void SetFlip(DeviceHandle, bool) override {}
    // Push mode: frames come through the callbacks only.
    KxData *Trigger(DeviceHandle) override { return nullptr; }
    KxData *Capture(DeviceHandle, int) override { return nullptr; }
    void ShowPropertyDlg(QWidget *) override {}
    bool HasExtendedSettings() override { return false; }
    void SetAWBAuxRect(DeviceHandle, const QRect &) override {}
    void Reserved49() override {}
    void SetAEAuxRect(DeviceHandle, const QRect &) override {}
    void Reserved51() override {}
};

} // namespace PLUGIN
} // namespace ORVIK
