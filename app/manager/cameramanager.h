#pragma once

#include "icamera.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QPluginLoader;
class QWidget;

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace UI {
class CameraViewer;
}

namespace GLOBAL {

// The one host of camera plug-ins: loads every camera plug-in of the Plugins
// folder, lists the devices over all plug-ins, opens one device at a time by
// name and forwards the user interface's camera calls to it with the open
// device's handle. Without an open camera the forwarders answer empty values
// and call no plug-in.
//
// Names are compared case-sensitively. Plug-in objects and their libraries
// live until UnloadPlugins. GUI thread only; onExInfo is reached queued from
// plug-in threads.
class CameraManager : public QObject
{
    Q_OBJECT

public:
    using FrameCallback = INTERFACES::FrameCallback;
    using MicroscopeInfoCallback = INTERFACES::MicroscopeInfoCallback;

    // Created on the first call (loading the plug-ins), then the same object.
    static std::shared_ptr<CameraManager> instance();
    // Unloads the plug-ins and drops the holder's reference (program exit,
    // tests); the next instance() loads again.
    static void release();
    // Folder scanned by LoadPlugins; empty restores <application folder>/Plugins.
    static void setPluginFolder(const QString &folder);
    static QString pluginFolder();

    ~CameraManager() override;

    // The live view the host drives (scene rectangle, region of interest,
    // placeholder); set by whoever creates the view. Not owned.
    void setCameraViewer(UI::CameraViewer *viewer);
    UI::CameraViewer *cameraViewer() const;
    // Checks or unchecks a button of the customisable tool bar by id; filled
    // by the tool bar's owner, unset until then.
    void setToolButtonCheckedHook(std::function<void(int id, bool checked)> hook);

    bool LoadPlugins();
    // Distinct device names over all plug-ins in first-seen order, "Virtual
    // Camera" last; never empty names or "nullcam".
    QList<QString> CameraList();
    void SelectCamera(const QString &name);
    // Opens the first device of that name (a "DirectShow" one last when more
    // than three plug-ins are loaded). On failure the open camera, if any,
    // stays as it was.
    bool Open(QString name);
    void Close();
    // Forgets the open plug-in without closing it.
    void Reset();
    bool IsNull() const;
    void UnloadPlugins();
    void EnterHDROI(const QRect &rect);
    void ExitHDROI();

    QStringList pluginNames() const;
    INTERFACES::ICamera *currentPlugin() const { return m_current; }
    INTERFACES::ICamera *selectedPlugin() const { return m_selected; }
    INTERFACES::DeviceHandle currentHandle() const { return m_handle; }

    QString GetName();
    QString GetDeviceName();
    QList<QSize> PreviewList();
    QList<QSize> CaptureList();
    bool Play();
    // A new still owned by the caller, or null (no camera, handle 0, or the
    // still comes by callback).
    GENERAL::KxData *Capture();
    // The plug-in's live frame (still the plug-in's), or null.
    GENERAL::KxData *Trigger();
    int GetTriggerMode();
    int GetDeviceStatus();
    void EnableEnhanceMode();
    void SetCurrentPreviewSize(QSize size);
    void SetCurrentCaptureSize(QSize size);
    QSize GetCurrentPreviewIndex();
    QSize GetCurrentCaptureIndex();
    void SetAutoExpose(bool enable);
    double GetExposeValue();
    void SetExposeValue(double value);
    QPair<double, double> GetExposeRange();
    int GetTargetBrightness();
    void SetTargetBrightness(int value);
    int GetGain();
    void SetGain(int value);
    int GetGammaValue();
    void SetGammaValue(int value);
    bool IsAutoWhiteBalance();
    void SetAutoWhiteBalance(bool enable);
    void SetAutoBlackBalance(bool enable);
    void SetWhiteBalance(int value);
    void SetMirror(bool enable);
    void SetFlip(bool enable);
    void SetAWBAuxRect(const QRect &rect);
    void SetAEAuxRect(const QRect &rect);
    int GetParameter(QString key);
    void SetParameter(QString key, int value);
    void SetCallback(void *context, FrameCallback callback);
    void SetCaptureCallback(void *context, FrameCallback callback);
    void SetMicroscopeInfoCallback(void *context, MicroscopeInfoCallback callback);
    bool HasExtendedSettings();
    void ShowPropertyDlg(QWidget *parent);
    void ShowSelectedPropertyDlg(QWidget *parent);

signals:
    void signal_cameraEx();
    void signal_isAutoExposeEnable(bool enable);
    void signal_sendCameraExposeRange(const QPair<double, double> &range);
    void signal_sendUnit(const QString &deviceName);

public slots:
    void onExInfo(int code);

private:
    CameraManager();
    void Init();
    // Device names a plug-in offers now (it enumerates anew); "DirectShow"
    // offers at most index 0.
    QStringList deviceNames(const QString &family, INTERFACES::ICamera *plugin,
                            bool askFirstEvenIfNone) const;

    QMap<QString, INTERFACES::ICamera *> m_plugins;
    INTERFACES::DeviceHandle m_handle = 0;
    INTERFACES::ICamera *m_current = nullptr;
    INTERFACES::ICamera *m_selected = nullptr;
    QMap<QString, QPluginLoader *> m_loaders;
    QPointer<UI::CameraViewer> m_viewer;
    std::function<void(int, bool)> m_toolButtonChecked;
};

} // namespace GLOBAL
} // namespace ORVIK
