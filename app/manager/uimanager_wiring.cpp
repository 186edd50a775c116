// UIManager: the connections between the main window's parts that were built
// apart: annotation and viewer host hooks, stage hosts and their docks, the
// histogram and adjustment panels, the tool bars, the camera viewer and
// capture tool bar hooks, and the event relay.

#include "uimanager.h"

#include "advancepanel.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "baseshape.h"
#include "cameramanager.h"
#include "cameratoolbar.h"
#include "cameraviewer.h"
#include "chistogramwidget.h"
#include "component/customtoolbar.h"
#include "component/toolbaractiontable.h"
#include "electricxymanager.h"
#include "electriczmanager.h"
#include "galleryview.h"
#include "measurepanel.h"
#include "overlayermanager.h"
#include "pictureviewer.h"
#include "pictureviewertoolbar.h"
#include "pluginproxymanager.h"
#include "settingsmanager.h"
#include "viewerhost.h"
#include "xycontrolpanel.h"
#include "zcontrolpanel.h"

#include <QAction>
#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>

namespace ORVIK {
namespace GLOBAL {

namespace {

// The viewer host of the program: the viewers' calls reach the manager that
// made it. A child of that manager, so it goes with it; it uninstalls itself
// only while it is still the installed host (a newer manager may have
// installed its own).
class ManagerViewerHost : public QObject, public UI::ViewerHost
{
public:
    explicit ManagerViewerHost(UIManager *manager)
        : QObject(manager)
        , m_manager(manager)
    {
    }
    // Runs while the manager's QObject part deletes its children, when the UIManager part is
    // already gone. It must not call m_manager.
    ~ManagerViewerHost() override
    {
        if (UI::ViewerHost::instance() == this)
            UI::ViewerHost::setInstance(nullptr);
    }

    bool has3DRender() const override { return m_manager->Has3DRender(); }
    void render3D(const QImage &image) override { m_manager->Render3D(image); }
    bool isFullScreen() const override { return m_manager->IsFullScreen(); }
    void toggleFullScreen() override { m_manager->ToggleFullScreen(); }
    void exitFullScreen() override { m_manager->ExitFullScreen(); }
    void loadCameraConfig(const QString &parameterFile) override
    {
        m_manager->LoadCameraConfig(parameterFile);
    }
    QList<QAction *> imageMenuActions() const override
    {
        // Gives an empty list while the main window has no image menu.
        return m_manager->menuImage ? m_manager->menuImage->actions() : QList<QAction *>();
    }
    // Region changes go straight to the camera manager; the UI manager takes no part in them.
    void enterHDROI(const QRect &region) override { CameraManager::instance()->EnterHDROI(region); }
    void exitHDROI() override { CameraManager::instance()->ExitHDROI(); }
    void fit2Window(bool fit) override { m_manager->Fit2Window(fit); }
    void showOriginalSize() override { m_manager->ShowOriginalSize(); }
    void setShowCrossBar(bool show) override { m_manager->SetShowCrossBar(show); }
    void setShowGridLine(bool show) override { m_manager->SetShowGridLine(show); }
    void setShowMagnifier(bool show) override { m_manager->SetShowMagnifier(show); }
    void setShowRuler(bool show) override { m_manager->SetShowRuler(show); }
    void showRoi(bool show) override { m_manager->ShowRoi(show); }
    // The viewer removes its annotations itself; these act on its layers.
    void removeSelectedShapesWithoutUndo(INTERFACES::IOverlayerManager *manager) override
    {
        // A null manager or one of another class fails the cast and is left alone.
        if (auto *layers = qobject_cast<MEASURE::OverlayerManager *>(manager))
            for (MEASURE::BaseShape *shape : layers->GetSelectedShapes())
                shape->SetRemoved(true, false);
    }
    void removeAllShapes(INTERFACES::IOverlayerManager *manager) override
    {
        if (auto *layers = qobject_cast<MEASURE::OverlayerManager *>(manager))
            layers->RemoveAllShapes();
    }

private:
    // Not owned. The manager is also the QObject parent, so it outlives the calls that viewers
    // make through this host.
    UIManager *m_manager;
};

// Ids of the customisable tool bar's commands.
enum ToolbarCommand {
    // The values are the keys the tool bar uses for its commands, so they must match its own
    // table. Ids up to kFullScreen get a QAction in wireToolbars, and those from kSettings on
    // arrive through commandTriggered. The broadcast id is defined elsewhere.
    kRecord = 2,
    kCapture = 3,
    kDelayCapture = 4,
    kZStackCapture = 5,
    kGridLine = 6,
    kCrossBar = 7,
    kOriginalSize = 9,
    kFitWindow = 10,
    kRuler = 11,
    kMagnifier = 12,
    kFullScreen = 13,
    kSettings = 14,
    kDefaultLayout = 15,
    kMeasureLayout = 16,
    kSimpleLayout = 17,
    kRoi = 18,
    kAntiShake = 19,
};

bool isLiveRunPath(const QString &path)
{
    // A run's view has the translated run name in place of a file path. Both sides must use the
    // UIManager translations, or a run would pass for an ordinary image. The Fluo view is not
    // covered here; isFluoViewer tells that one.
    return path == UIManager::tr("Auto Stitch") || path == UIManager::tr("Manual Stitch")
           || path == UIManager::tr("Realtime Extended Depth of Focus")
           || path == UIManager::tr("Fluo EDF");
}

// OK of the curve editor: the current viewer's displayed image becomes its
// frame; an ordinary image tab is marked modified once.
UI::AdvancePanel::CurveCommit commitCurve(UIManager &manager)
{
    UI::PictureViewer *viewer = manager.GetCurrentViewer();
    if (!viewer)
        return UI::AdvancePanel::CurveCommit::NoViewer;
    // On failure the tab is left unmarked, since the picture's data has not changed.
    if (!viewer->copyDisplayToData())
        return UI::AdvancePanel::CurveCommit::NotCopied;
    QTabWidget *tabs = manager.central_tab;
    const int index = tabs ? tabs->indexOf(viewer) : -1;
    // In spite of its name, isMovieMode() is true for an ordinary image here;
    // updatePanelsForViewer likewise takes false as live. The camera and the runs are left out
    // because their frames keep changing.
    const bool ordinary = viewer->isMovieMode() && !manager.CheckCameraViewer(viewer)
                          && !isLiveRunPath(viewer->filePath());
    // The star is set once: "a.png" becomes "a.png*", and a second commit leaves it so. Closing
    // the other tabs looks for this star to find unsaved pictures. A viewer outside the tabs has
    // index -1 and gets no mark.
    if (index >= 0 && ordinary && !tabs->tabText(index).contains(QLatin1Char('*'))) {
        const QString path = viewer->filePath();
        const QString name = QFileInfo(path).fileName();
        // A tab without a file keeps its text and only gets the mark.
        tabs->setTabText(index, (name.isEmpty() ? tabs->tabText(index) : name)
                                    + QLatin1Char('*'));
        tabs->setTabToolTip(index, path);
    }
    return UI::AdvancePanel::CurveCommit::Copied;
}

} // namespace

void UIManager::installHostHooks()
{
    // The hooks are installed for the whole program and can be called after this manager is gone,
    // so those that need it test a guarded pointer. The first two reach only the camera manager
    // and need no guard.
    QPointer<UIManager> self(this);
    AnnotationHostHooks hooks;
    hooks.setAWBAuxRect = [](const QRect &rect) { CameraManager::instance()->SetAWBAuxRect(rect); };
    hooks.setAutoWhiteBalance = [](bool on) { CameraManager::instance()->SetAutoWhiteBalance(on); };
    hooks.checkAWBRectButton = [self](bool checked) {
        if (self)
            self->CheckAWBRectButton(checked);
    };
    hooks.dragShape = [self] {
        if (self)
            self->onDragShape();
    };
    AnnotationHostHooks::install(std::move(hooks));
    // Takes the place of a host installed earlier. The new one is a child of this manager and is
    // deleted with it.
    UI::ViewerHost::setInstance(new ManagerViewerHost(this));
}

void UIManager::openStageHosts()
{
    ElectricZManager::instance();
    ElectricZManager::instance()->Open(QString());
    ElectricXYManager::instance();
    // A panel without an open device would only show a disabled form.
    StageDocks docks;
    // These functions run when the docks ask for their panels, so IsOpen is tested then and not
    // here. Null means no panel. A panel is made without a parent, so whoever calls takes it over.
    docks.zPanel = []() -> QWidget * {
        return ElectricZManager::instance()->IsOpen() ? new UI::ZControlPanel : nullptr;
    };
    docks.xyPanel = []() -> QWidget * {
        return ElectricXYManager::instance()->IsOpen() ? new UI::XYControlPanel : nullptr;
    };
    setStageDocks(std::move(docks));
}

void UIManager::StopStagePolling()
{
    // The cast covers both a missing panel and a widget of another class. The panel itself stays;
    // only its polling ends.
    if (auto *panel = qobject_cast<UI::ZControlPanel *>(z_control_panel))
        panel->stopPolling();
    if (auto *panel = qobject_cast<UI::XYControlPanel *>(xy_control_panel))
        panel->stopPolling();
}

void UIManager::wirePanels()
{
    // The panels have to be built before this runs, as missing ones are skipped and not wired
    // later. It should run once only: the connections are not unique, and a second call would make
    // each signal arrive twice.
    if (camera_viewer) {
        UI::CameraViewer::Hooks hooks;
        // The viewer keeps the hooks for itself and may call them when the manager has already
        // gone.
        QPointer<UIManager> self(this);
        hooks.unplugged = [self] {
            if (self)
                self->onUnplugCam();
        };
        hooks.showMagnification = [self](bool show) {
            if (self)
                self->ShowMagnification(show);
        };
        hooks.recordingFailed = [self] {
            if (self)
                self->recordingEnded();
        };
        camera_viewer->setHooks(std::move(hooks));
        // The slot has a form with seven arguments and one with eight, so the wanted one must be
        // spelled out. The eight-argument one also carries the region flag.
        connect(camera_viewer.data(),
                QOverload<QVector<double>, QVector<double>, QVector<double>, QVector<double>, int,
                          int, double, bool>::of(&UI::PictureViewer::imageHistogrameChanged),
                this,
                QOverload<QVector<double>, QVector<double>, QVector<double>, QVector<double>,
                          int, int, double, bool>::of(&UIManager::onImageUpdateHistogram));
        connect(camera_viewer.data(), &UI::PictureViewer::imageHistlightChanged, this,
                &UIManager::onImageSetHistLightSourse);
    }

    if (histogram_widget) {
        connect(histogram_widget, &UI::CHistogramWidget::SetLevels, this, &UIManager::SetLevels);
        connect(histogram_widget, &UI::CHistogramWidget::SetHistogramChannel, this,
                &UIManager::SetHistogramChannel);
    }

    if (advance_panel) {
        UI::AdvancePanel *panel = advance_panel;
        connect(panel, &UI::AdvancePanel::SetHue, this, &UIManager::SetHue);
        connect(panel, &UI::AdvancePanel::SetSaturation, this, &UIManager::SetSaturation);
        connect(panel, &UI::AdvancePanel::SetBrightness, this, &UIManager::SetBrightness);
        connect(panel, &UI::AdvancePanel::SetContrast, this, &UIManager::SetContrast);
        connect(panel, &UI::AdvancePanel::SetRGBScale, this, &UIManager::SetRGBScale);
        connect(panel, &UI::AdvancePanel::SetGrayScale, this, &UIManager::SetGrayScale);
        connect(panel, &UI::AdvancePanel::SetInvert, this, &UIManager::SetInvert);
        connect(panel, &UI::AdvancePanel::SetMirror, this, &UIManager::SetMirror);
        connect(panel, &UI::AdvancePanel::SetFlip, this, &UIManager::SetFlip);
        // The tables are passed by reference: the call must run before the
        // panel's tables change again.
        connect(panel, &UI::AdvancePanel::SetColorTable, this, &UIManager::SetColorTable,
                Qt::DirectConnection);
        connect(panel, &UI::AdvancePanel::OnColorParaChanged, this,
                &UIManager::OnColorParaChanged);
        // The hook hands the result back to the panel, which can so tell a missing viewer from a
        // failed copy.
        panel->setCurveCommitHook([this] { return commitCurve(*this); });
        // Starts in the live state, where no curve can be baked in, until updatePanelsForViewer
        // reports a viewer that allows it.
        panel->UpdateControlState(true);
    }
}

void UIManager::wireToolbars()
{
    CustomToolbar *toolbar = CustomToolbar::instance();

    if (camera_toolbar) {
        // The customisable bar gets the camera tool bar's own actions, not copies, so both places
        // share one enabled and checked state.
        toolbar->setCommandAction(kCapture, camera_toolbar->captureAction());
        toolbar->setCommandAction(kDelayCapture, camera_toolbar->delayCaptureAction());
        toolbar->setCommandAction(kZStackCapture, camera_toolbar->zstackCaptureAction());
        connect(camera_toolbar, &CameraToolbar::captureNumberChanged, this,
                &UIManager::DisplayDelayCaptureNumber);
        if (gallery_view)
            connect(camera_toolbar, &CameraToolbar::galleryFolderChanged, gallery_view,
                    &UI::GalleryView::showFolder);
        connect(camera_toolbar, &CameraToolbar::toolbarEntryChecked, toolbar,
                &CustomToolbar::setChecked);

        // The tool bar is the main window's child and may outlive the manager.
        QPointer<UIManager> self(this);
        CameraToolbar::Hooks hooks;
        hooks.startCameraViewer = [self](const QString &camera) {
            if (self)
                self->StartCameraViewer(camera);
        };
        hooks.closeCameraViewer = [self] {
            if (self)
                self->CloseCameraViewer();
        };
        // Without a manager the answer is false, which tells the tool bar that no recording was
        // started.
        hooks.startRecord = [self](const QString &file) {
            return self && self->StartRecord(file);
        };
        hooks.stopRecord = [self] {
            if (self)
                self->StopRecord();
        };
        hooks.showCameraSettingDialog = [self] {
            if (self)
                self->ShowCameraSettingDialog();
        };
        // The flag becomes 1 or 0 for GetCameraFrame. The result is null when the manager is gone,
        // so the tool bar has to test it.
        hooks.getCameraFrame = [self](bool adjusted) -> GENERAL::KxData * {
            return self ? self->GetCameraFrame(adjusted ? 1 : 0) : nullptr;
        };
        camera_toolbar->setHooks(std::move(hooks));
    }

    // Both casts are there because the two branches have different pointer types, and the
    // conditional needs a common one. The main window is preferred as owner; the manager steps in
    // without one.
    auto *record = new QAction(tr("Record"), parent ? static_cast<QObject *>(parent)
                                                    : static_cast<QObject *>(this));
    record->setCheckable(true);
    // By the time triggered arrives the button has already flipped. ToggleRecord returns whether a
    // recording runs, and the button is set to that: after a failed start it springs back to
    // unchecked. setChecked does not emit triggered, so this does not call itself.
    connect(record, &QAction::triggered, this, [this, record](bool start) {
        const bool running = ToggleRecord(start);
        record->setChecked(running);
    });
    toolbar->setCommandAction(kRecord, record);

    // The broadcast button follows the main window's action: enabled while
    // the live view runs, checked while the broadcast does.
    if (actionBroadcast) {
        toolbar->setCommandAction(GLOBAL::kBroadcastCommand, actionBroadcast);
        QPointer<QAction> broadcast(actionBroadcast);
        // QAction sends changed for enabling, checking and other properties alike, so the whole
        // state is copied over each time rather than the part that differs.
        connect(actionBroadcast, &QAction::changed, toolbar, [toolbar, broadcast] {
            if (!broadcast)
                return;
            toolbar->setEnabled(GLOBAL::kBroadcastCommand, broadcast->isEnabled());
            toolbar->setChecked(GLOBAL::kBroadcastCommand, broadcast->isChecked());
            toolbar->setActionState(GLOBAL::kBroadcastCommand, broadcast->isChecked());
        });
    }

    if (UI::PictureViewerToolbar *viewerBar = toolbar->pictureViewerToolbar()) {
        // One row per command: its id, whether the button stays pressed, and what to run. The
        // commands that can't be checked ignore the flag.
        struct Entry
        {
            int id;
            bool checkable;
            std::function<void(UI::PictureViewerToolbar *, bool)> run;
        };
        const Entry entries[] = {
            {kGridLine, true, [](UI::PictureViewerToolbar *b, bool on) { b->OnGridLine(on); }},
            {kCrossBar, true, [](UI::PictureViewerToolbar *b, bool on) { b->OnCrossBar(on); }},
            {kOriginalSize, false, [](UI::PictureViewerToolbar *b, bool) { b->OnOriginalSize(); }},
            {kFitWindow, false, [](UI::PictureViewerToolbar *b, bool) { b->OnFit2Window(); }},
            {kRuler, true, [](UI::PictureViewerToolbar *b, bool on) { b->OnRuler(on); }},
            {kMagnifier, true, [](UI::PictureViewerToolbar *b, bool on) { b->OnMagnifier(on); }},
            {kFullScreen, false, [](UI::PictureViewerToolbar *b, bool) { b->OnFullScreen(); }},
        };
        for (const Entry &entry : entries) {
            // The viewer tool bar owns the action and is also the context of the connection, so
            // both end with it.
            auto *action = new QAction(viewerBar);
            action->setCheckable(entry.checkable);
            QPointer<UI::PictureViewerToolbar> bar(viewerBar);
            // The table is local to this function, so the lambda has to hold its own copy of the
            // function to run.
            auto run = entry.run;
            connect(action, &QAction::triggered, viewerBar, [bar, run](bool checked) {
                if (bar)
                    run(bar, checked);
            });
            toolbar->setCommandAction(entry.id, action);
        }
    }

    // Handles the commands that have no QAction of their own. Only the region and anti-shake
    // commands use the checked flag; ids not listed are ignored, as their actions do the work.
    connect(toolbar, &CustomToolbar::commandTriggered, this, [this](int id, bool checked) {
        switch (id) {
        case kSettings:
            ShowSystemSettings();
            break;
        case kDefaultLayout:
            SetDefaultLayout();
            break;
        case kMeasureLayout:
            SetMeasureLayout();
            break;
        case kSimpleLayout:
            SetSimpleLayout();
            break;
        case kRoi:
            ShowRoi(checked);
            break;
        case kAntiShake:
            SetAntiShake(checked);
            break;
        default:
            break;
        }
    });
    connect(toolbar, &CustomToolbar::scaleItemRequested, this, [this](double length) {
        // The current viewer is looked up on each request, so the scale item lands in the picture
        // shown at that moment, or nowhere if there is none.
        if (current_viewer && current_viewer->annotationManager())
            current_viewer->annotationManager()->onCreateScaleItem(length);
    });
    connect(toolbar, &CustomToolbar::commandButtonsRebuilt, this,
            &UIManager::UpdateCameraActions);
    // The stored order rebuilt the bar: the plug-ins' widgets go back on it.
    connect(toolbar, &CustomToolbar::commandOrderStored, this,
            [this] { CreatePluginToolBar(mainToolBar); });
}

void UIManager::wireEventRelay()
{
    // The relay outlives every manager: the manager is the context, so the
    // connections go with it.
    PluginProxyManager *proxy = PluginProxyManager::instance();
    connect(proxy, &PluginProxyManager::imageAutoSaved, this,
            [this](const QString &path, const QString &galleryFolder) {
                // The saved picture is opened first, then the gallery moves to the folder it went
                // to. Without a gallery the picture still opens.
                OpenImageFile(path);
                if (gallery_view)
                    gallery_view->showFolder(galleryFolder);
            });
    connect(proxy, &PluginProxyManager::startCameraViewer, this, &UIManager::StartCameraViewer);
}

void UIManager::updatePanelsForViewer(UI::PictureViewer *viewer)
{
    // A null viewer gives false here, so the histogram leaves its Fluo mode, while the adjustment
    // panel keeps the values of the last viewer.
    const bool fluo = isFluoViewer(viewer);
    if (histogram_widget)
        histogram_widget->OnFluoView(fluo);
    if (advance_panel && viewer) {
        // The camera, live runs and plug-in views cannot take a baked curve.
        const bool live = !viewer->isMovieMode() || CheckCameraViewer(viewer)
                          || isLiveRunPath(viewer->filePath()) || fluo;
        // The values are loaded before the controls are switched. For an ordinary picture file
        // live is false; for the camera, a run or the Fluo view it is true.
        advance_panel->LoadViewerParameters(viewer->redScale(), viewer->greenScale(),
                                            viewer->blueScale(), viewer->brightness(),
                                            viewer->contrast(), viewer->hue(),
                                            viewer->saturation(), viewer->isGrayScale(),
                                            viewer->isMirror(), viewer->isFlip(),
                                            viewer->isInvert());
        advance_panel->UpdateControlState(live);
    }
}

bool UIManager::isFluoViewer(const UI::PictureViewer *viewer) const
{
    // The null test matters: with no Fluo view open, fluoViewer() may be null as well, and two
    // nulls would compare as equal.
    return viewer && viewer == fluoViewer();
}

bool UIManager::Has3DRender() const
{
    return false;
}

void UIManager::Render3D(const QImage &image)
{
    Q_UNUSED(image);
}

void UIManager::SetColorTable(int channel, QVector<double> &red, QVector<double> &green,
                              QVector<double> &blue)
{
    // The tables are the panel's own, passed by reference, and the viewer gets them within this
    // call. A queued connection would read them after the panel had moved on.
    if (current_viewer)
        current_viewer->setColorTable(channel, red, green, blue);
}

void UIManager::OnColorParaChanged()
{
    if (current_viewer)
        current_viewer->onColorParaChanged();
}

void UIManager::OnCurveChanged()
{
    // Does the same as the panel's commit hook but drops the result, so nothing is reported if
    // there is no viewer or the copy fails.
    commitCurve(*this);
}

void UIManager::onImageUpdateHistogram(QVector<double> red, QVector<double> green,
                                       QVector<double> blue, QVector<double> gray, int left,
                                       int right, double gamma, bool roiEnable)
{
    // A histogram a tab counted before it stopped being the current one.
    auto *from = qobject_cast<UI::PictureViewer *>(sender());
    // sender() is null when this is called as a plain function; such a call is let through and
    // credited to the current viewer. A signal from a viewer that is not current is dropped, or
    // its counts would overwrite those of the picture in view.
    if (from && from != current_viewer)
        return;
    if (histogram_widget)
        histogram_widget->OnHistogramChanged(8, red, green, blue, gray, left, right, gamma,
                                             current_viewer.data(), roiEnable);
}

void UIManager::onImageUpdateHistogram(QVector<double> red, QVector<double> green,
                                       QVector<double> blue, QVector<double> gray, int left,
                                       int right, double gamma)
{
    // Callers without a region flag get the same handling with the region off.
    onImageUpdateHistogram(red, green, blue, gray, left, right, gamma, false);
}

void UIManager::onImageSetHistLightSourse(QString name)
{
    // The name is passed on only while the Fluo view is current; for other viewers the histogram
    // keeps what it has.
    if (histogram_widget && isFluoViewer(current_viewer.data()))
        histogram_widget->OnSetHistLightSourse(name);
}

void UIManager::ShowMagnification(bool show)
{
    if (!camera_viewer)
        return;
    // Also reached from the camera viewer's own hook, so neither call may lead back to
    // showMagnification, or the two would call each other without end.
    camera_viewer->setMagnificationVisible(show);
    camera_viewer->OnShowMagnification(show);
}

void UIManager::SetAntiShake(bool enable)
{
    // Works on the camera viewer, whichever tab is current. Without one the request is dropped and
    // not remembered here.
    if (camera_viewer)
        camera_viewer->SetAntiShake(enable);
}

} // namespace GLOBAL
} // namespace ORVIK
