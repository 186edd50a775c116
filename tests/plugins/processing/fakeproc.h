#pragma once

#include "ibackend.h"
#include "ipluginevent.h"
#include "iui.h"

#include <QImage>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class QAction;

// A test processing plug-in answering IUI, IBackEnd and IPluginEvent,
// configured by <library base name>.json beside it (else fakeproc.json; see
// README.md). Its worker thread plays stitch or merge runs through
// blocking-queued PreviewEvent and mergeEvent; every call, slot and emit is
// logged with the thread it ran on ("gui" or "worker").
class FakeProc : public QObject,
                 public ORVIK::INTERFACES::IUI,
                 public ORVIK::INTERFACES::IBackEnd,
                 public ORVIK::INTERFACES::IPluginEvent
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Orvik.Plugin.BackendInterface")
    Q_INTERFACES(ORVIK::INTERFACES::IUI ORVIK::INTERFACES::IBackEnd
                     ORVIK::INTERFACES::IPluginEvent)

public:
    FakeProc();
    ~FakeProc() override;

    // IUI
    void SetWindowStyle(int style) override;
    QVector<QAction *> GetActions() override;
    QString GetTitle() override;
    void SetParentWidget(QWidget *mainWindow) override;

    // IBackEnd
    QString GetName() override;
    bool NeedPluginViewer() override;
    void InputData(int channel, ORVIK::GENERAL::KxData *frame) override;
    bool InputCapture(ORVIK::GENERAL::KxData *still) override;
    bool MousePressEvent(ORVIK::INTERFACES::IOverlayerManager *overlay, int x, int y) override;
    bool MouseMoveEvent(ORVIK::INTERFACES::IOverlayerManager *overlay, int x, int y) override;
    bool MouseReleaseEvent(ORVIK::INTERFACES::IOverlayerManager *overlay, int x, int y) override;
    void SetOverlayerManager(ORVIK::INTERFACES::IOverlayerManager *overlay) override;
    void OnOverlayerChanged(QString json) override;
    int Reserved10() override { return 0; }
    QWidget *GetToolBarWidget() override;
    // "panels": {panel name: widget object name}; empty without it.
    QMap<QString, QWidget *> GetParameters() override;
    int Reserved13() override { return 0; }
    QVector<ORVIK::INTERFACES::PluginMenuEntry> GetMenuEntries() override;
    void SetViewer(ORVIK::UI::PictureViewer *viewer) override;
    ORVIK::UI::PictureViewer *GetViewer() override;

    // Test side.
    Q_INVOKABLE QStringList calls() const;
    Q_INVOKABLE QStringList configProblems() const { return m_problems; }
    // Whether the worker is inside a run.
    Q_INVOKABLE bool isRunning() const;
    // Emits AutoSaveEvent with a new width x height image (queued when asked
    // from the worker: worker true).
    Q_INVOKABLE void emitAutoSave(int width, int height, bool worker);
    Q_INVOKABLE void emitCloseCamera();
    Q_INVOKABLE void emitReopenCamera(const QString &name);
    Q_INVOKABLE void emitIRXStatus(bool state);
    Q_INVOKABLE void emitGetCurrentData(int type);
    Q_INVOKABLE void emitGetScale();
    Q_INVOKABLE void emitGetIsOpenCountView();
    // The fluorescence plug-in's tab and tool-bar requests.
    Q_INVOKABLE void emitAddViewTab();
    Q_INVOKABLE void emitRemoveViewTab();
    Q_INVOKABLE void emitRemoveFluoToolBar();

signals:
    void PreviewEvent(ORVIK::GENERAL::KxData *data, void *stitch_data, void *viewer);
    void mergeEvent(ORVIK::GENERAL::KxData *data, int status, void *viewer);
    void AutoSaveEvent(QImage *img);
    void CloseAutoExposeEvent();
    void CloseAWBEvent();
    void CloseCamera();
    void ReopenCamera(QString name);
    void IRXStatusEvent(bool state);
    void Signal_getCurrentData(int type);
    void signal_send_getScale();
    void signal_getIsOpenCountView();
    void addpicViewTab();
    void removepicViewTab();
    void removeFluoToolBar();

public slots:
    void onEnableStitchThread(int enable);
    void onEnableMergeThread(int enable);
    void onAddStitchImage();
    void onSetStitchMode(bool bmanual);
    void GetCurrentData(ORVIK::GENERAL::KxData *data);
    void on_getScale(QString length, QString area, float scale);
    void Get_ViewType(int type);
    void Get_isOpenCountView(bool open);
    void on_count_CloseTab(bool closed);
    void RefreshSegState();
    void close_case();

private:
    enum class Kind { Stitch, Merge };
    struct Command
    {
        Kind kind;
        int value;
    };

    void readConfig();
    void log(const QString &line) const;
    void post(Kind kind, int value);
    void workerLoop();
    void runStitch(int value);
    void runMerge(int value);
    ORVIK::GENERAL::KxData *makeFrame(int seed) const;
    void *viewerArg() const;

    QJsonObject m_config;
    QStringList m_problems;
    QString m_name = QStringLiteral("Image Stitch");
    QString m_title;
    bool m_needViewer = false;
    QString m_logPath;
    QVector<ORVIK::INTERFACES::PluginMenuEntry> m_entries;
    QList<QPointer<QWidget>> m_widgets; // made lazily, parented by their docks
    QMap<QString, QPointer<QWidget>> m_panels;
    QPointer<QWidget> m_toolBarWidget;
    QPointer<QObject> m_viewer; // the run's viewer (a PictureViewer)
    ORVIK::UI::PictureViewer *m_viewerRaw = nullptr;

    mutable QMutex m_logMutex;
    mutable QStringList m_calls;
    int m_inputFrames = 0;

    std::thread m_worker;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Command> m_commands;
    bool m_quit = false;
    bool m_running = false;
    std::vector<ORVIK::GENERAL::KxData *> m_keptFrames; // merge statuses 0 and 1, worker only
};
