#pragma once

#include "ibackend.h"
#include "ipluginevent.h"
#include "iui.h"

#include <QImage>
#include <QMutex>
#include <QObject>

#include <atomic>

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace PLUGIN {

class AutoRealtimeThread;
class MergeThread;
class StaticFuseWidget;

// Extended depth of field: fusion of live frames (two worker threads) and of
// image files (the static window).
class RealTimeFusePlugin : public QObject,
                           public ORVIK::INTERFACES::IBackEnd,
                           public ORVIK::INTERFACES::IUI,
                           public ORVIK::INTERFACES::IPluginEvent
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "depthfuse.json")
    Q_INTERFACES(ORVIK::INTERFACES::IBackEnd ORVIK::INTERFACES::IUI ORVIK::INTERFACES::IPluginEvent)

public:
    RealTimeFusePlugin();
    ~RealTimeFusePlugin() override;

    // IBackEnd
    QString GetName() override;
    bool NeedPluginViewer() override { return false; }
    void InputData(int channel, GENERAL::KxData *frame) override;
    bool InputCapture(GENERAL::KxData *) override { return false; }
    bool MousePressEvent(INTERFACES::IOverlayerManager *, int, int) override { return true; }
    bool MouseMoveEvent(INTERFACES::IOverlayerManager *, int, int) override { return true; }
    bool MouseReleaseEvent(INTERFACES::IOverlayerManager *, int, int) override { return true; }
    void SetOverlayerManager(INTERFACES::IOverlayerManager *) override {}
    void OnOverlayerChanged(QString) override {}
    int Reserved10() override { return 0; }
    QWidget *GetToolBarWidget() override { return nullptr; }
    QMap<QString, QWidget *> GetParameters() override { return {}; }
    int Reserved13() override { return 0; }
    QVector<INTERFACES::PluginMenuEntry> GetMenuEntries() override;
    void SetViewer(UI::PictureViewer *viewer) override { m_viewer = viewer; }
    UI::PictureViewer *GetViewer() override { return m_viewer; }

    // IUI
    void SetWindowStyle(int style) override;
    QString GetTitle() override { return GetName(); }

    // Shared with the worker threads.
    QMutex m_frameMutex;                     // guards m_frameCopy and its pixels
    GENERAL::KxData *m_frameCopy = nullptr;  // the latest live frame, owned
    std::atomic<bool> m_stopRequest{false};  // finish, read by the real-time thread
    std::atomic<bool> m_cancelRequest{false}; // cancel, read by the merge thread
    std::atomic<bool> m_exiting{false};      // set once by the destructor: emit nothing more

    void *viewerArg() const { return m_viewer; }
    StaticFuseWidget *staticWidget() const { return m_static; }
    AutoRealtimeThread *realtimeThread() const { return m_realtime; }
    MergeThread *mergeThread() const { return m_merge; }

signals:
    void AutoSaveEvent(QImage *img);
    void mergeEvent(ORVIK::GENERAL::KxData *data, int status, void *viewer = nullptr);

public slots:
    void onAutoSaveEvent(QImage *img);
    void onEnableMergeThread(int enable);

private:
    void startRun(bool fluorescence);

    UI::PictureViewer *m_viewer = nullptr;
    AutoRealtimeThread *m_realtime = nullptr;
    MergeThread *m_merge = nullptr;
    StaticFuseWidget *m_static = nullptr;
};

} // namespace PLUGIN
} // namespace ORVIK
