#pragma once

#include "layoutinfo.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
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
class QImage;
class QKeyEvent;
class QLabel;
class QLibrary;
class QMenu;
class QMenuBar;
class QPluginLoader;
class QFileInfo;
class QSizeF;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QWidget;
class COrvikAlgorithmDllLite;

namespace ORVIK {
namespace GENERAL {
class KxData;
struct MeasureProperty;
}
namespace MEASURE {
class OverlayerManager;
}
namespace INTERFACES {
class IBackEnd;
class IOverlayerManager;
class IUI;
struct PluginMenuEntry;
}
namespace UI {
class CameraViewer;
class GalleryView;
class ImageLineProfile;
class AdvancePanel;
class CHistogramWidget;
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
// customconfig.ini (the user's copy, customConfigPath): window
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

    // Processing plug-ins (uimanager_plugins.cpp). LoadPlugins scans the
    // plug-in folder in file-name order (ignoring case; a missing folder
    // loads nothing) and connects each object by signature string;
    // load_plugin_menu builds the back ends' menus from GetMenuEntries.
    // Empty folder restores <application folder>/Plugins.
    static void setPluginFolder(const QString &folder);
    static QString pluginFolder();
    void LoadPlugins();
    void load_plugin_menu();
    // Each back end's tool-bar widget into bar, in map order.
    void CreatePluginToolBar(QToolBar *bar);
    // folder/base(1).suffix, or the next free number; base is the part before
    // the first dot, suffix the part after the last.
    static QString UniqueFileName(const QFileInfo &file);
    // Length and area texts and the scale value of on_send_Scale for a length
    // unit and c micrometres per pixel, in single precision.
    static void scaleTexts(int unit, float c, QString *length, QString *area, float *value);
    QMap<QString, QAction *> pluginActions() const { return plugin_action_map; }
    QMap<QString, UI::PictureViewer *> pluginResults() const { return plugin_result_map; }
    QStringList backEndNames() const { return backend_names; }
    bool isTaskRunning() const { return task_running; }
    UI::PictureViewer *fluoViewer() const;
    UI::PictureViewer *pluginViewer() const;
    // The current viewer's ROI rectangles (empty without one).
    QList<QRect> GetCurrentROIRects() const;
    // A still-image current viewer's tab text from its file name ("*" when
    // its frame is processed; tr("New*") processed without a name; an
    // unprocessed one without a name keeps its text) and tool tip.
    void UpdateCurrentTabTitle();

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
    // "File Property", "Copy File Path", "Finish Stitch" / "Finish EDF" on
    // the tab under the menu.
    void ShowFileProperty();
    void CopyFilePath();
    void FinishPluginRun();
    QAction *fluoToolBarAction() const;

    // Panel maps of turret and image-processing plug-ins: one menu per panel
    // at index 3 of the menu bar and one dock each.
    void AddPanelMenus(const QMap<QString, QWidget *> &panels);
    // The image-processing plug-in's tool-bar widget, after a separator.
    void AddToolBarWidget(QWidget *widget);
    QAction *AddViewMenuAction(const QString &text);

    // Forwarders.
    CameraControl *GetCameraControl() const { return camera_control; }
    // Camera control dock (uimanager_camera.cpp); each forwarder does nothing
    // without the dock. CreateCameraControl makes a missing dock (and runs
    // OnCameraOpen on it), then saves the camera parameters in every case.
    CameraControl *CreateCameraControl();
    void ResetPanels();
    void ExpandCameraPage(const QString &key, bool expand);
    // Shows or hides the page of a "UIDisplay/" key; false for an unknown key.
    bool SetCameraPageShown(const QString &key, bool shown);
    void OpenCamera(const QString &name);
    QStringList CameraNames() const;
    void EnableHDWifiCamera(bool enable);
    void EnablePloverWifiCamera(bool enable);
    void EnableDunlinWifiCamera(bool enable);
    // The camera viewer's auto-exposure rectangle; the current viewer's
    // white-balance rectangle tool.
    void ShowAERect(bool show);
    void ShowAWBRect(bool show);
    // out := the camera viewer's auto-exposure rectangle (frame pixels).
    QRect *GetAERect(QRect *out);
    void ShowCameraSettingDialog();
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
    // The layer tree's commands on the current viewer's overlay: a layer
    // action (LayerCommand) and a shape's check box (SetShapeVisible).
    void UpdateOverlayLayer(QString layerId, int action);
    void UpdateOverlayShape(QString shapeId, int checked);
    void ShowSystemSettings();
    // After a calibration file was imported: the settings dialog reloads its
    // objective and zoom-lens lists.
    void ImportCalibration();
    // Runs a new about box modally and destroys it.
    void ShowAboutDialog();
    // The settings dialog's measure record changed: the current viewer takes
    // it, the camera viewer's magnification label follows
    // "measure/show_objective", and the scale texts are sent again.
    void OnMeasurePropertyChanged(const GENERAL::MeasureProperty &property);
    // 0 day, 1 night: the plug-ins' and panels' styles.
    void SetWindowsStyle(int style);
    void NotifyBroadcast(bool enable);
    // The camera control panel's camera list (nothing without the panel).
    void ResetCameraList();
    void HandleKey(QKeyEvent *event);
    void CloseCameraViewer();

    // Panel and viewer relays (uimanager_wiring.cpp); each does nothing
    // without the viewer or panel it goes to.
    // The white-balance page's rectangle button of the camera control.
    void CheckAWBRectButton(bool checked);
    // No 3-D render object is attached in this program.
    bool Has3DRender() const;
    void Render3D(const QImage &image);
    // The current viewer's camera parameter file (its path + ".ocam") into
    // the camera control; the argument is not used.
    void LoadCameraConfig(QString path);
    // Tone-curve preview tables for the current viewer (256 entries each).
    void SetColorTable(int channel, QVector<double> &red, QVector<double> &green,
                       QVector<double> &blue);
    // The camera viewer's magnification label.
    void ShowMagnification(bool show);
    void SetAntiShake(bool enable);
    // Presses (start) or releases the capture panel's record button; whether
    // a recording runs afterwards.
    bool ToggleRecord(bool start);
    // Tool-bar commands 2, 3, 4, 5 and 19 enabled while a camera is open.
    void UpdateCameraActions();
    // Ends the stage panels' position polling (main window close, before the
    // stages close).
    void StopStagePolling();
    UI::AdvancePanel *GetAdvancePanel() const { return advance_panel; }
    UI::CHistogramWidget *GetHistogramWidget() const { return histogram_widget; }
    QWidget *GetZControlPanel() const { return z_control_panel; }
    QWidget *GetXYControlPanel() const { return xy_control_panel; }
    // Closes tab index without asking; save first runs SaveViewerTab with
    // path. False (tab kept) when the save failed or was cancelled.
    bool CloseViewerTab(int index, bool save, QString path = QString());
    // Writes the image of tab index to path (the viewer's own file when
    // empty; an existing path gets UniqueFileName; no file at all asks, or
    // names it automatically with auto-save on), through a temporary file, so
    // a failed write leaves an old file as it was. On success the tab takes
    // the file's name and the viewer its path. False when nothing was saved.
    bool SaveViewerTab(int index, QString path);
    // Viewer tabs of captured stills never saved (titled "*NoName").
    int UnsavedCaptureCount() const;
    // Saves every such still into the gallery under the still naming rule,
    // as auto-save names a capture. False when one was not written (told by
    // SaveViewerTab; its tab stays); the others are saved.
    bool SaveUnsavedCaptures();

    // Image files and viewer tabs (uimanager_files.cpp). Each new tab becomes
    // the current viewer; a viewer owns the frame handed to it.
    // Takes data (freed when no tab can be made); the new tab's index or -1.
    int AddViewerTab(GENERAL::KxData *data, QString path);
    // A copy of image (any format; converted to RGB888, width cut to a
    // multiple of 4) in a new tab; savePath not empty also writes the image
    // there. False when no tab was made or the write failed (the tab then
    // stays unsaved: empty file path, "*NoName"). The tab goes right after
    // the camera tab, or last while a plug-in viewer exists. withMeasureOverlay
    // with a path loads the path's annotation file; an empty path takes the
    // live view's annotations when the overlay is not drawn into pictures and
    // the still size equals the preview size.
    bool OpenImageInTab(QImage image, QString path, bool reopen, bool withMeasureOverlay,
                        bool copyAdjustments, QString savePath);
    void OpenImageFile(QString path);
    // New frame owned by the caller, or null when the file is not a valid
    // "JUN-" raw frame file.
    static GENERAL::KxData *ReadRawFile(QString path);
    // The measurement overlay of a side file; null (and a log line when it
    // exists) without a readable one.
    static MEASURE::OverlayerManager *readMeasureOverlay(const QString &path);
    static bool ReadIniBool(QString file, QString group, QString key);
    void UpdateGalleryPath();
    QImage readImageFromPath(const QString &path);
    // A copy of the camera viewer's frame (owned by the caller), or null.
    GENERAL::KxData *GetCameraFrame(int adjusted);
    void ShowRoi(bool show);
    void StartCameraViewer(QString name);
    bool StartRecord(QString file);
    void StopRecord();
    // A recording ended by itself (its recorder failed): the dock's and the
    // tool bars' record buttons show it stopped.
    void recordingEnded();
    void SaveCameraParameter(QString path);
    void SetBrightness(int value);
    void SetContrast(int value);
    void SetHue(int value);
    void SetSaturation(int value);
    void SetRGBScale(int r, int g, int b);
    void SetFlip(bool set);
    void SetMirror(bool set);
    void SetInvert(bool set);
    void SetGrayScale(bool set);
    void SetHistogramChannel(int channel);
    void SetLevels(int left, int right, double gamma);
    void SetShowRuler(bool show);
    void SetShowMagnifier(bool show);
    void ShowOriginalSize();
    QString SetAnnotationTool(int type);
    // Calibration ruler of the current viewer on or off, then the measure
    // panel's tool back to select; nothing without a current viewer.
    void SetCalibrationMode(bool on);
    // The current viewer's calibration dialog for its visible ruler.
    void AddCalibration();
    // The measure panel chooses the calibration record and scale again.
    void UpdateCalibration();
    void SetShowPropertyBar(bool show);
    // The current viewer's measurement-shape history; nothing without one.
    void Undo();
    void Redo();
    // Saving (uimanager_files.cpp): true only when every byte was written.
    // False when cancelled, without a frame, or the write failed; then
    // *failedPath (may be null) is the file that could not be written, or
    // empty. A failed write leaves the tab as it was.
    bool SaveCurrentImage(bool isSaveAs, int tabIndex, QString *failedPath = nullptr);
    bool SaveCurrentImageAs(QString path);
    bool SaveImageWithOverlay();
    // Uncompressed 16-bit min-is-black TIFF, rows top first, 96 dpi; written
    // beside path and renamed over it, so a failure leaves an old file.
    static bool SaveGray16Tiff(GENERAL::KxData *frame, QString path);
    // viewer's annotations as the annotation file of imagePath (complete
    // base name + ".json"), coordinates multiplied by scale; false (logged)
    // when nothing was written.
    static bool SaveAnnotations(UI::PictureViewer *viewer, const QString &imagePath,
                                const QSizeF &scale);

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
    // The left area's panels the stored layouts do not know, tabbed under Image Control.
    void arrangeLeftPanels();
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
    // The current viewer rebuilds its display from its frame and parameters.
    void OnColorParaChanged();
    // Bakes the previewed tone curve into the current viewer's frame.
    void OnCurveChanged();
    void onImageUpdateHistogram(QVector<double> red, QVector<double> green, QVector<double> blue,
                                QVector<double> gray, int left, int right, double gamma,
                                bool roiEnable);
    void onImageUpdateHistogram(QVector<double> red, QVector<double> green, QVector<double> blue,
                                QVector<double> gray, int left, int right, double gamma);
    void onImageSetHistLightSourse(QString name);
    // Plug-in runs and requests (uimanager_plugins.cpp).
    void onMergeActionClicked(bool checked);
    void onStitchActionClicked(bool checked);
    void OnClosePluginViewer(ORVIK::UI::PictureViewer *pviewer);
    void onSendCurrentData(int type);
    void on_GetPoints();
    void on_Mpaint();
    void onClearPaint();
    void on_centerpoint(QPointF point);
    void ongetIsOpenCountView();
    void addTab();
    void removeTab();
    void setCurrentTab();
    void on_removeFluoToolBar();
    void onSetFluoSetting(bool enable);
    void setpcolor(int type);
    void onUnplugCam();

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
    // The batch save dialog's name for the image of widget's tab (its
    // capture time, the counter advanced).
    QString batchSavePath(QWidget *widget) const;
    bool closeModifiedTab(QWidget *widget, bool save);
    int indexOfWidget(QWidget *widget) const;
    // uimanager_wiring.cpp: the annotation and viewer host hooks (constructor),
    // the stage hosts and their docks (constructor), the panels, tool bars and
    // camera viewer hooks (InitMainWindow), the panels' view of a new current
    // viewer (UpdateViewerActions).
    void installHostHooks();
    // uimanager_camera.cpp: the dock in "Basic" with its host hooks and page
    // connections (InitMainWindow); the dock's part of a camera start, of the
    // window style and of closing the camera tab.
    void createCameraDock();
    void cameraDockOpened();
    void autoSaveCameraDock();
    void applyCameraDockStyle(int style);
    void closeCameraTab();
    void openStageHosts();
    void wirePanels();
    void wireToolbars();
    // The event relay's auto-saved images and camera restarts.
    void wireEventRelay();
    void updatePanelsForViewer(UI::PictureViewer *viewer);
    bool isFluoViewer(const UI::PictureViewer *viewer) const;
    // uimanager_files.cpp: the save commands' image and annotation writers
    // and their choice of a new file (dialog, or the automatic name with
    // auto-save on; empty when cancelled).
    static bool writeViewerImage(UI::PictureViewer *viewer, GENERAL::KxData *frame,
                                 const QString &path);
    static void writeViewerAnnotations(UI::PictureViewer *viewer, const QString &imagePath);
    static QString newSavePath(QWidget *parent);
    // uimanager_plugins.cpp: the fluorescence tab's close question and the
    // end of its experiment.
    void closeFluoTab();
    // uimanager_plugins.cpp.
    void connectPluginObject(QObject *object);
    void makeViewerConnections(QObject *object, QObject *viewer, bool fluo);
    void connectEventRelay(QObject *object);
    void addPluginMenuEntry(QMenu *father, const INTERFACES::PluginMenuEntry &entry,
                            QMap<QString, QMenu *> &menus);
    void startRun(QAction *action, bool stitch);
    void stopRun(QAction *action, bool stitch);
    // Run tabs get their viewer-signal connections; stitching runs none.
    void connectResultViewer(UI::PictureViewer *viewer);
    bool refuseWhileRunning(QAction *action, bool checked);
    // At exit: cancels live runs and waits (bounded) until they finished.
    void cancelPluginRuns();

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
    UI::AdvancePanel *advance_panel = nullptr;
    CameraControl *camera_control = nullptr; // tab "Basic"; owned by the main window
    UI::GalleryView *gallery_view = nullptr;
    QPointer<UI::CameraViewer> camera_viewer;
    QPointer<UI::PictureViewer> current_viewer;
    UI::CHistogramWidget *histogram_widget = nullptr;
    UI::ImageLineProfile *line_profile = nullptr;
    QWidget *z_control_panel = nullptr;
    QList<QDockWidget *> dock_list;
    QList<QPointer<QWidget>> torn_off_viewers;
    QWidget *xy_control_panel = nullptr;
    QIPDockWidget *layer_dock = nullptr;
    int gui_thread_id = 0;
    QAction *fluo_lab_action = nullptr;
    QPointer<QAction> fluo_toolbar_action; // the Fluo back end's tool-bar widget
    QAction *image_preview_action = nullptr;
    QAction *image_processing_action = nullptr;
    QWidget *fluo_lab_dock = nullptr;
    COrvikAlgorithmDllLite *algorithm = nullptr; // owned
    QLibrary *m_algorithmLibrary = nullptr;      // kept loaded for the run
    QList<QPluginLoader *> loaders;
    QStringList backend_names;
    // Owned until a tab takes it; freed by UnloadPlugins when no tab did.
    QPointer<UI::PictureViewer> plugin_viewer;
    QPointer<UI::PictureViewer> fluo_viewer;
    QPointer<UI::PictureViewer> count_viewer;
    QMap<QString, QAction *> plugin_action_map;
    QMap<QString, UI::PictureViewer *> plugin_result_map;
    bool task_running = false;
    bool saved_auto_expose = false;
    bool relay_finish_connected = false;
    StageDocks m_stageDocks;
    QList<QPointer<QWidget>> m_ownedPanels; // made without a main window
    QAction *m_tabActions[10] = {};
};

} // namespace GLOBAL
} // namespace ORVIK
