#pragma once

#include "layoutinfo.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class CameraControl;
class CameraToolbar;
class QAction;
class QDockWidget;
class QIPDockWidget;
class QKeyEvent;
class QLabel;
class QLibrary;
class QMenu;
class QMenuBar;
class QPluginLoader;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QWidget;
class COrvikAlgorithmDllLite;

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace INTERFACES {
class IBackEnd;
class IOverlayerManager;
class IUI;
}
namespace UI {
class CameraViewer;
class GalleryView;
class ImageLineProfile;
class MeasurePanel;
class PictureViewer;
class SystemSettingsDialog;
class SystemsettingsDlg;
}

namespace GLOBAL {

// The owner of the main window's panels and the relay between viewers,
// panels and processing plug-ins: the viewer tabs with the camera viewer in
// tab 0, the left dock ("Basic", "Measure", "Advanced"), the gallery, layer,
// histogram, line-profile and stage docks, the status bar, the tab-bar menu,
// the built-in layouts and full screen.
//
// Ownership: widgets belong to their Qt parents (mostly the main window);
// the manager owns the embedded settings dialogs, the algorithm object, and
// the panels it made while there was no main window. The main window is kept
// as a plain pointer, never as QObject parent, so the one owner of the
// manager is its holder.
//
// Threads: GUI thread only, except SendFrameToPlugins, which runs on whatever
// thread runs a viewer's display pass.
//
// customconfig.ini (the application folder is the current folder): window
// states and geometries of "Defult", "Simple", "Measure" and "Current",
// "Install/firstStart". User layout files keep everything under
// "Tessaview Desk/".
class UIManager : public QObject
{
    Q_OBJECT

public:
    // The one manager, created on the first call with parent as the main
    // window (later calls ignore it). Creating it off the GUI thread moves it
    // there.
    static std::shared_ptr<UIManager> instance(QWidget *parent = nullptr);
    // Drops the holder's reference (program exit, tests); the next instance()
    // makes a new manager.
    static void release();
    // Folder of libOrvikAlgorithmDllLite.so for managers made later; empty
    // restores the application folder.
    static void setAlgorithmFolder(const QString &folder);

    // The stage panels of an open Z or XY stage; a hook left unset or
    // answering null means no such stage. Set before InitMainWindow.
    struct StageDocks
    {
        std::function<QWidget *()> zPanel;
        std::function<QWidget *()> xyPanel;
    };
    void setStageDocks(StageDocks docks);

    // Test hook: told after a status label changed, after onDragShape, and
    // on every UpdateViewerActions call (before it decides anything).
    struct Observer
    {
        std::function<void(QLabel *label)> statusShown;
        std::function<void()> shapeDragged;
        std::function<void(QWidget *widget)> viewerActivated;
    };
    static void setObserver(Observer observer);

    ~UIManager() override;

    // Builds the panels, docks, menus and tool bars into the main window's
    // form objects below, which the main window stores first.
    void InitMainWindow();

    // Processing plug-ins. The back end and UI maps refer to objects owned by
    // their loaders (or by a test); entries replace those of the same name.
    void AddBackEnd(INTERFACES::IBackEnd *backEnd);
    void AddUI(INTERFACES::IUI *ui);
    void RemoveBackEnd(INTERFACES::IBackEnd *backEnd);
    void UnloadPlugins();

    // Hands a frame to every loaded processing back end (the viewer passes
    // channel 0). Called from the viewer's display pass while it holds its
    // frame mutex, on whatever thread runs the pass: a back end must deliver
    // its results queued (signals, posted events), never by calling back into
    // the viewer on this thread, or the pass deadlocks on its own mutex.
    void SendFrameToPlugins(int channel, GENERAL::KxData *frame);
    // True when a back end kept the still.
    bool SendCaptureToPlugins(GENERAL::KxData *still);
    // Mouse positions of a viewer (viewport pixels) for every back end in
    // turn; false as soon as one back end consumes the event, else true.
    bool SendMousePressToPlugins(INTERFACES::IOverlayerManager *overlay, int x, int y);
    bool SendMouseMoveToPlugins(INTERFACES::IOverlayerManager *overlay, int x, int y);
    bool SendMouseReleaseToPlugins(INTERFACES::IOverlayerManager *overlay, int x, int y);

    // Status bar; each does nothing before the labels exist.
    void CreateStatusLabels(QStatusBar *bar);
    void DisplayPixelInfo(int x, int y, int red, int green, int blue, int dab);
    // 1.0 = 100 %.
    void DisplayScale(float scale);
    void DisplayMeasureInfo(QString text);
    void DisplayIRXStatus(QString text);
    QList<QLabel *> statusLabels() const;

    // Tab-bar menu.
    void CreateToolBarMenu();
    QMenu *tabMenu() const { return tab_menu; }
    QAction *tabMenuAction(const QString &text) const;
    // The menu request at pos (tab-bar coordinates); run false prepares the
    // entries without showing the menu.
    void PrepareTabMenu(const QPoint &pos, bool run);
    void CloseOtherTabs();
    void OpenFilePath();
    void FinishCount();

    // Panel maps of turret and image-processing plug-ins: one menu per panel
    // at index 3 of the menu bar and one dock each.
    void AddPanelMenus(const QMap<QString, QWidget *> &panels);
    // The image-processing plug-in's tool-bar widget, after a separator.
    void AddToolBarWidget(QWidget *widget);
    QAction *AddViewMenuAction(const QString &text);

    // Forwarders.
    CameraControl *GetCameraControl() const { return camera_control; }
    UI::MeasurePanel *GetMeasurePanel();
    UI::GalleryView *GetGalleryView() const { return gallery_view; }
    UI::ImageLineProfile *GetLineProfile() const { return line_profile; }
    CameraToolbar *GetCameraToolbar() const { return camera_toolbar; }
    UI::SystemsettingsDlg *GetSettingsDlg() const { return settings_dlg.get(); }
    UI::CameraViewer *GetCameraViewer() const;
    UI::PictureViewer *GetCurrentViewer() const;
    GENERAL::KxData *GetCurrentImage() const;
    QString GetCameraTabText() const;
    void LockViewer();
    void UnlockViewer();
    void SetShowCrossBar(bool show);
    void SetShowGridLine(bool show);
    void Fit2Window(bool fit);
    void ResetShapeSelection();
    void ShowSystemSettings();
    // 0 day, 1 night: the plug-ins' and panels' styles.
    void SetWindowsStyle(int style);
    void NotifyBroadcast(bool enable);
    // The camera control panel's camera list (nothing without the panel).
    void ResetCameraList();
    void HandleKey(QKeyEvent *event);
    void CloseCameraViewer();
    // Closes tab index without asking; save first writes the image to the
    // viewer's file path. False (tab kept) when the save failed.
    bool CloseViewerTab(int index, bool save);

    int GetMainThreadId() const { return gui_thread_id; }
    bool IsFullScreen() const { return full_screen; }
    // With viewer: whether it is the camera viewer; null: whether the current
    // viewer is.
    bool CheckCameraViewer(const void *viewer) const;
    void GetLayoutInfo(LayoutInfo *out);
    void CloseAllViewerTabs();
    COrvikAlgorithmDllLite *algorithmObject() const { return algorithm; }

    // Viewers dragged out of the tab bar.
    void AddTornOffViewer(QWidget *viewer);
    void RemoveTornOffViewer(QWidget *viewer);
    void CloseTornOffViewers();
    QList<QWidget *> tornOffViewers() const;

    // Makes widget the current viewer (a non-viewer clears it).
    void UpdateViewerActions(QWidget *widget);

    // Layouts and full screen.
    void SetDefaultLayout();
    void SetSimpleLayout();
    void SetMeasureLayout();
    void ToggleFullScreen();
    void ExitFullScreen();
    void SaveStyleAs();
    void LoadStyle();

    QList<QDockWidget *> dockList() const { return dock_list; }
    QMap<QAction *, QWidget *> actionDocks() const { return action_docks; }
    QAction *fluoLabAction() const { return fluo_lab_action; }

    // Form objects of the main window, stored by it before InitMainWindow.
    QAction *actionSave = nullptr;
    QAction *actionSave_As = nullptr;
    QAction *actionRestore = nullptr;
    QAction *actionBroadcast = nullptr;
    QMenuBar *menuBar = nullptr;
    QMenu *menuImage = nullptr;
    QMenu *view_menu = nullptr;
    QMenu *tools_menu = nullptr;
    QToolBar *mainToolBar = nullptr;
    QAction *actionToolbar = nullptr;
    QAction *actionAdjustPanel = nullptr;
    QAction *actionGallery = nullptr;
    QTabWidget *left_tab = nullptr;
    QTabWidget *central_tab = nullptr;
    QStatusBar *statusBar = nullptr;
    QIPDockWidget *bottom_doker = nullptr;
    QIPDockWidget *left_docker = nullptr;

signals:
    void NotifyFullScreen(bool enable);
    void NotifyViewTabChange(int idx);
    void close_fluocase();
    void SendCurrentData(ORVIK::GENERAL::KxData *data);
    void send_Mpoints(std::vector<std::vector<QPointF>> points);
    void Signal_RefreshSegState();
    void Signal_sendViewType(int ViewType);
    void Signal_isOpenCountView(bool isOpenView);
    void signal_sendScale(QString objective, QString zoomLens, float scale);
    void signal_count_CloseTab(bool closed);
    void centralTabUpdate();

public slots:
    void DisplayFps(QString fps);
    void DisplayDelayCaptureNumber(int num);
    void onViewerTabChanged(int idx);
    void onViewerTabClose(int idx);
    void onOverlayerChanged(QString json);
    void onDisableCreateShape();
    void onDragShape();
    void onDockChanged(Qt::DockWidgetArea area);
    void setActionVisible(bool visible);
    void onCurrentChanged(int index);
    void on_send_Scale();

private:
    explicit UIManager(QWidget *parent);
    static const Observer &observer();
    void loadAlgorithm();
    void createSettingsDialogs();
    void addPanelDock(QIPDockWidget *dock, QAction *action, QWidget *panel, const QString &name,
                      const QString &title);
    void addHistogramDock();
    void addStageDock(QWidget *panel, const QString &name, const QString &title);
    void moveLastMenuToIndex3();
    void buildPluginMenus();
    void applyLayout(const QString &group);
    void restoreCurrentLayout();
    void setLabel(QLabel *label, const QString &text);
    void hideTabMenuPluginEntries();
    QList<INTERFACES::IBackEnd *> backEnds() const;
    // 1 Yes, 2 No, 4 Yes To All, 5 No To All, 0 or 3 Cancel.
    int askSave(const QString &title);
    bool closeModifiedTab(QWidget *widget, bool save);
    int indexOfWidget(QWidget *widget) const;

    int layer_dock_width = 0;
    int layer_dock_height = 0;
    QPoint layer_dock_pos;
    QWidget *parent = nullptr; // the main window, not a QObject parent
    mutable QMutex m_backEndMutex; // guards backend_map (SendFrameToPlugins reads it off the GUI thread)
    QMap<QString, INTERFACES::IBackEnd *> backend_map;
    QMap<QString, INTERFACES::IUI *> ui_map;
    QMap<QAction *, QWidget *> action_docks;
    QMenu *tab_menu = nullptr;
    int context_tab_index = -1;
    QLabel *pixel_info_label = nullptr;
    QLabel *fps_label = nullptr;
    QLabel *scale_label = nullptr;
    QLabel *measure_info_label = nullptr;
    QLabel *irx_status_label = nullptr;
    QLabel *capture_number_label = nullptr;
    bool full_screen = false;
    CameraToolbar *camera_toolbar = nullptr;
    std::unique_ptr<UI::SystemSettingsDialog> system_settings_dialog;
    std::unique_ptr<UI::SystemsettingsDlg> settings_dlg;
    QPointer<UI::MeasurePanel> measure_panel;
    QWidget *advance_panel = nullptr; // placeholder until the adjustment panel lands
    CameraControl *camera_control = nullptr; // null until the camera control dock lands
    QWidget *camera_control_page = nullptr; // what "Basic" shows meanwhile
    UI::GalleryView *gallery_view = nullptr;
    QPointer<UI::CameraViewer> camera_viewer;
    QPointer<UI::PictureViewer> current_viewer;
    QWidget *histogram_widget = nullptr; // placeholder until the histogram panel lands
    UI::ImageLineProfile *line_profile = nullptr;
    QWidget *z_control_panel = nullptr;
    QList<QDockWidget *> dock_list;
    QList<QPointer<QWidget>> torn_off_viewers;
    QWidget *xy_control_panel = nullptr;
    QIPDockWidget *layer_dock = nullptr;
    int gui_thread_id = 0;
    QAction *fluo_lab_action = nullptr;
    QAction *image_preview_action = nullptr;
    QAction *image_processing_action = nullptr;
    QWidget *fluo_lab_dock = nullptr;
    COrvikAlgorithmDllLite *algorithm = nullptr; // owned
    QLibrary *m_algorithmLibrary = nullptr;      // kept loaded for the run
    QList<QPluginLoader *> loaders;
    StageDocks m_stageDocks;
    QList<QPointer<QWidget>> m_ownedPanels; // made without a main window
    QAction *m_tabActions[10] = {};
};

} // namespace GLOBAL
} // namespace ORVIK
