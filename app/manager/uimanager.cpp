/*
 * Ties the main window's tabs, docks and menus to the algorithm library, the plug-in back ends and
 * the stage panels. The constructor loads the library and opens the stage hosts; InitMainWindow
 * then makes the panels, loads the plug-ins, builds docks and menus from them and settles the
 * layout last, when the docks exist. From then on a tab change goes through onViewerTabChanged to
 * UpdateViewerActions, which moves current_viewer and points the shared panels and back ends at
 * it. Frames, captures and mouse events reach the back ends through the Send functions, which loop
 * over a copy of the list taken under m_backEndMutex.
 */
#include "uimanager.h"

#include "advancepanel.h"
#include "annotationmanger.h"
#include "annotationtoolmanager.h"
#include "cameratoolbar.h"
#include "cameraviewer.h"
#include "chistogramwidget.h"
#include "component/customconfig.h"
#include "component/customtoolbar.h"
#include "component/qipdockwidget.h"
#include "galleryview.h"
#include "ibackend.h"
#include "imagelineprofile.h"
#include "iui.h"
#include "measurepanel.h"
#include "scaledlg.h"
#include "orvikalgorithm.h"
#include "pictureviewer.h"
#include "pictureviewertoolbar.h"
#include "settingsmanager.h"
#include "systemsettingsdialog.h"
#include "systemsettingsdlg.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPluginLoader>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>

#include <sys/syscall.h>
#include <unistd.h>

namespace ORVIK {
namespace GLOBAL {

namespace {

// Guards g_instance while it is looked up, made or swapped out. It is not recursive.
QMutex g_instanceMutex;
std::shared_ptr<UIManager> g_instance;
QMutex g_folderMutex; // guards g_algorithmFolder
QString g_algorithmFolder;
UIManager::Observer g_observer;

const char kAlgorithmLibrary[] = "libOrvikAlgorithmDllLite.so";

// qAddPostRoutine takes a plain function. Running it after an earlier release does no harm:
// release then swaps out a null pointer.
void releaseAtExit()
{
    UIManager::release();
}

// The kernel's thread id. On Linux the main thread's id equals getpid(), which the constructor
// relies on when it runs on another thread.
int currentThreadId()
{
    return int(::syscall(SYS_gettid));
}

} // namespace

// The constructor runs with g_instanceMutex held, so nothing it reaches may call instance() or
// release() on the same thread; that would deadlock. The move to the GUI thread comes after the
// lock is gone.
std::shared_ptr<UIManager> UIManager::instance(QWidget *parent)
{
    std::shared_ptr<UIManager> manager;
    {
        QMutexLocker lock(&g_instanceMutex);
        if (g_instance) {
            // A manager made before the window (tests add plug-ins first)
            // takes the first window it is given.
            if (parent && !g_instance->parent)
                g_instance->parent = parent;
            return g_instance;
        }
        g_instance.reset(new UIManager(parent));
        manager = g_instance;
    }
    // Widgets made later must be made on the GUI thread; so must the manager.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // moveToThread works only from the thread the object lives in. A manager just made here
        // lives in the calling thread, so this is the place where the move can succeed.
        if (manager->thread() != app->thread())
            manager->moveToThread(app->thread());
        // The widgets it owns must go before the application object does.
        static const bool registered = (qAddPostRoutine(releaseAtExit), true);
        Q_UNUSED(registered);
    }
    return manager;
}

// dropped is declared outside the locked block, so if it holds the last reference the destructor,
// which deletes widgets, runs with the mutex free. If a caller still holds the manager, it lives
// until that caller lets go.
void UIManager::release()
{
    std::shared_ptr<UIManager> dropped;
    {
        QMutexLocker lock(&g_instanceMutex);
        dropped.swap(g_instance);
    }
}

// Read once per manager, in its constructor, so a change affects only a manager made later. An
// empty folder means the application's own.
void UIManager::setAlgorithmFolder(const QString &folder)
{
    QMutexLocker lock(&g_folderMutex);
    g_algorithmFolder = folder;
}

void UIManager::setObserver(Observer observer)
{
    g_observer = std::move(observer);
}

const UIManager::Observer &UIManager::observer()
{
    return g_observer;
}

// InitMainWindow calls the two panel makers while it builds the docks, so they have to be set
// before it; setting them later adds no dock.
void UIManager::setStageDocks(StageDocks docks)
{
    m_stageDocks = std::move(docks);
}

// The QObject parent stays null although a window is given: the shared pointer owns the manager,
// and moveToThread refuses an object that has a parent. The window is only remembered as the
// parent for widgets.
UIManager::UIManager(QWidget *parent)
    : QObject(nullptr)
    , parent(parent)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Off the GUI thread the caller's own id would be the wrong one, so the process id stands in
    // for the main thread's. In process 4200, a manager made on worker thread 4217 stores 4200.
    gui_thread_id = (!app || QThread::currentThread() == app->thread()) ? currentThreadId()
                                                                        : int(::getpid());
    loadAlgorithm();
    installHostHooks();
    openStageHosts();
}

UIManager::~UIManager()
{
    // Only panels made without a parent window are listed here. The QPointer turns null when a
    // panel was destroyed earlier, and deleting null does nothing.
    for (const QPointer<QWidget> &panel : m_ownedPanels)
        delete panel.data();
    delete algorithm;
    delete m_algorithmLibrary; // the library itself stays loaded
    qDeleteAll(loaders);
}

// Each way out before the end leaves no library object kept, and the program carries on without
// the algorithm library. A missing file or a failed load returns without a message; a missing or
// failing export is logged.
void UIManager::loadAlgorithm()
{
    QString folder;
    {
        QMutexLocker lock(&g_folderMutex);
        folder = g_algorithmFolder;
    }
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    const QString path = folder + QLatin1Char('/') + QLatin1String(kAlgorithmLibrary);
    if (!QFile::exists(path))
        return;
    // The unique_ptr frees the QLibrary object on the early returns, but its destructor does not
    // unload the library. Hence the explicit unload on the two failures that come after a
    // successful load.
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load())
        return;
    using Export = int (*)(void **);
    auto entry = reinterpret_cast<Export>(library->resolve("OrvikLiteExport"));
    if (!entry) {
        qWarning() << "UIManager load address fail";
        library->unload();
        return;
    }
    // The export writes the object's address here and reports success with 0; any other result
    // means the pointer must not be used.
    void *object = nullptr;
    if (entry(&object) != 0) {
        // Whatever the export wrote is not an object of ours to keep.
        qWarning() << "UIManager get dll address fail";
        algorithm = nullptr;
        library->unload();
        return;
    }
    algorithm = static_cast<COrvikAlgorithmDllLite *>(object);
    // Ownership passes to the member only once the object is in hand; the destructor deletes the
    // object first and then this handle.
    m_algorithmLibrary = library.release();
}

// Makes only the dialogs that do not exist yet, so a second call keeps the ones already connected.
void UIManager::createSettingsDialogs()
{
    if (!system_settings_dialog)
        system_settings_dialog = std::make_unique<UI::SystemSettingsDialog>();
    if (!settings_dlg)
        settings_dlg = std::make_unique<UI::SystemsettingsDlg>();
}

// The order matters: the panels and the camera viewer come before LoadPlugins, the plug-ins before
// their menus and docks, and the tab signals and layout after all of these. Window parts that may
// be missing are tested one by one, so a partial window still gets the rest.
void UIManager::InitMainWindow()
{
    auto *window = qobject_cast<QMainWindow *>(parent);
    auto settings = SettingsManager::instance();

    CreateStatusLabels(statusBar);

    measure_panel = new UI::MeasurePanel(parent);
    advance_panel = new UI::AdvancePanel(parent);
    advance_panel->setObjectName(QStringLiteral("AdvancePanel"));
    tab_menu = new QMenu(parent);
    // Measure goes to index 1 and Advanced to index 2 further down, behind the tab already at 0.
    // insertTab appends when the index is beyond the end.
    if (left_tab)
        left_tab->insertTab(1, measure_panel, tr("Measure"));

    createSettingsDialogs();
    system_settings_dialog->SendSeriesInfo(QStringLiteral("QQQQ"));
    settings_dlg->SendSeriesInfo(QStringLiteral("QQQQ"));

    if (left_tab)
        left_tab->insertTab(2, advance_panel, tr("Advanced"));

    auto *cameraViewer = new UI::CameraViewer(parent);
    camera_viewer = cameraViewer;
    if (central_tab) {
        // The camera viewer names itself by its caption until a camera opens.
        const QString text = cameraViewer->filePath().isEmpty() ? cameraViewer->caption()
                                                                : cameraViewer->filePath();
        central_tab->insertTab(0, cameraViewer, text);
        central_tab->setCurrentIndex(0);
    }

    CreateToolBarMenu();

    // False marks the viewer as live; UpdateViewerActions then disables Save, Save As, Restore and
    // the Image menu while its tab is current.
    cameraViewer->SetMovieMode(false);
    // Set by hand because the tab signal is not connected yet: inserting the tab above did not run
    // UpdateViewerActions.
    current_viewer = cameraViewer;

    connect(cameraViewer, &UI::PictureViewer::OverlayerChanged, this,
            &UIManager::onOverlayerChanged);
    connect(cameraViewer, &UI::PictureViewer::SetShapeType2Select, this,
            &UIManager::onDisableCreateShape);
    connect(cameraViewer, &UI::PictureViewer::send_objchanged, measure_panel.data(),
            &UI::MeasurePanel::onObjectiveChanged);
    connect(measure_panel.data(), &UI::MeasurePanel::signal_setObjenble, cameraViewer,
            &UI::PictureViewer::on_Setobjenble);

    // The processing plug-ins come with their host; a test adds back ends
    // before this call.
    LoadPlugins();

    // The toolbar gets one function that makes the dialog and one that reads it, so it can handle
    // it as a plain QDialog. A dialog of another type reads as a length of 0.0 pixels.
    CustomToolbar::instance()->setScaleDialog(
        [](QWidget *owner) -> QDialog * { return new UI::ScaleDlg(owner); },
        [](QDialog *dialog) {
            auto *scale = qobject_cast<UI::ScaleDlg *>(dialog);
            return scale ? scale->pixelLength() : 0.0;
        });

    camera_toolbar = new CameraToolbar(parent);
    camera_toolbar->hide();
    auto *viewerToolbar = new UI::PictureViewerToolbar(parent);
    viewerToolbar->setObjectName(QStringLiteral("viewer_toolbar"));
    viewerToolbar->hide();
    CustomToolbar *customToolbar = CustomToolbar::instance();
    customToolbar->setToolBar(mainToolBar);
    customToolbar->setCameraToolbar(camera_toolbar);
    customToolbar->setPictureViewerToolbar(viewerToolbar);

    createCameraDock();

    // The back ends have only just been loaded and no tab change has reached them, so they are
    // given the camera viewer's overlays here. UpdateViewerActions replaces them on each switch to
    // another viewer.
    for (INTERFACES::IBackEnd *backEnd : backEnds())
        backEnd->SetOverlayerManager(cameraViewer->overlayerManager());

    if (mainToolBar && actionToolbar)
        connect(mainToolBar, &QToolBar::visibilityChanged, actionToolbar, &QAction::setChecked);

    // No panel is passed, so addPanelDock leaves the dock's present content alone.
    if (left_docker)
        addPanelDock(left_docker, actionAdjustPanel, nullptr, QStringLiteral("Image Control"),
                     tr("Image Control"));
    if (bottom_doker) {
        bottom_doker->setStyleSheet(QStringLiteral("QDockWidget { font-size: 12pt; } "));
        gallery_view = new UI::GalleryView(parent);
        addPanelDock(bottom_doker, actionGallery, gallery_view, QStringLiteral("Gallery"),
                     tr("Gallery"));
    }

    QWidget *layerWidget = current_viewer ? current_viewer->layerWidget() : nullptr;
    layer_dock = new QIPDockWidget(parent);
    QAction *layerAction = AddViewMenuAction(tr("Layer Manager"));
    addPanelDock(layer_dock, layerAction, layerWidget, QStringLiteral("Layer Manager"),
                 tr("Layer Manager"));
    connect(layerAction, &QAction::triggered, layer_dock, &QWidget::setVisible);
    AnnotationToolManager::instance().setAnnotationManager(cameraViewer->annotationManager());

    addHistogramDock();

    line_profile = new UI::ImageLineProfile(nullptr);
    // The frame is read under the lock the panel holds: GetCurrentImage
    // would take the viewer's mutex a second time.
    line_profile->setFrameSource(
        {[this] { LockViewer(); },
         [this] { return current_viewer ? current_viewer->lockedData() : nullptr; },
         [this] { UnlockViewer(); }});
    auto *profileDock = new QIPDockWidget(parent);
    QAction *profileAction = AddViewMenuAction(tr("Line Profile"));
    addPanelDock(profileDock, profileAction, line_profile, QStringLiteral("Line Profile"),
                 tr("Line Profile"));
    connect(profileAction, &QAction::triggered, profileDock, &QWidget::setVisible);

    // Both the maker and the panel it returns may be missing; in either case there is no dock and
    // no View menu entry.
    if (m_stageDocks.zPanel) {
        if (QWidget *panel = m_stageDocks.zPanel()) {
            z_control_panel = panel;
            addStageDock(panel, QStringLiteral("ZControl"), tr("ZControl"));
        }
    }
    if (m_stageDocks.xyPanel) {
        if (QWidget *panel = m_stageDocks.xyPanel()) {
            xy_control_panel = panel;
            addStageDock(panel, QStringLiteral("XYStage Control"), tr("XYStage Control"));
            qDebug() << "dock_list.push_back(dock_xyctrl);";
        }
    }

    // Needs the plug-ins that LoadPlugins brought in, since the menus and docks are made from what
    // they report.
    buildPluginMenus();
    load_plugin_menu();
    qDebug() << "dock_list.length()" << dock_list.size();

    wirePanels();
    wireToolbars();
    wireEventRelay();
    customToolbar->LoadToolbar(false);

    // Connected this late so that inserting the first tab cannot run UpdateViewerActions while
    // panels and docks are still being made.
    if (central_tab) {
        connect(central_tab, &QTabWidget::currentChanged, this, &UIManager::onViewerTabChanged);
        connect(central_tab, &QTabWidget::tabCloseRequested, this, &UIManager::onViewerTabClose);
    }
    connect(cameraViewer, &UI::CameraViewer::frameSpeed, this, &UIManager::DisplayFps);

    connect(settings_dlg.get(), &UI::SystemsettingsDlg::updateObjective, measure_panel.data(),
            &UI::MeasurePanel::onLoadObjecRbtn);
    connect(settings_dlg.get(), &UI::SystemsettingsDlg::updateZoomLens, measure_panel.data(),
            &UI::MeasurePanel::onUpdateZoomLens);
    connect(system_settings_dialog.get(), &UI::SystemSettingsDialog::ObjectiveChange,
            measure_panel.data(), &UI::MeasurePanel::onObjectiveChanged);
    connect(settings_dlg.get(), &UI::SystemsettingsDlg::ObjectiveChange, measure_panel.data(),
            &UI::MeasurePanel::onObjectiveChanged);
    connect(cameraViewer, &UI::CameraViewer::GetMagnification, measure_panel.data(),
            &UI::MeasurePanel::OnGetMagnification);
    // The signal connected next reports later changes only, so the current style is applied once
    // by hand.
    cameraViewer->applyMeasureStyle(settings_dlg->GetMeasureProperty());
    connect(settings_dlg.get(), &UI::SystemsettingsDlg::OnMeasureChange, this,
            &UIManager::OnMeasurePropertyChanged);

    if (!window)
        return;
    // Both branches arrange docks, so they run after the last one was added. An absent key reads
    // false and takes the restore branch.
    QSettings ini(customConfigPath(), QSettings::IniFormat);
    if (ini.value(QStringLiteral("Install/firstStart"), false).toBool())
        SetDefaultLayout();
    else
        restoreCurrentLayout();
}

// name is the untranslated object name by which QMainWindow matches docks in a saved state, so it
// must stay the same in every language; only title is translated. A null action gives a dock that
// is listed but has no entry to keep in step.
void UIManager::addPanelDock(QIPDockWidget *dock, QAction *action, QWidget *panel,
                             const QString &name, const QString &title)
{
    dock->setWindowTitle(title);
    dock->setObjectName(name);
    if (panel)
        QIPDockWidget::setLayerWidget(dock, panel);
    if (auto *window = qobject_cast<QMainWindow *>(parent))
        window->addDockWidget(Qt::DockWidgetArea(dock->dockArea()), dock);
    connect(dock, &QDockWidget::dockLocationChanged, this, &UIManager::onDockChanged);
    connect(dock, &QDockWidget::visibilityChanged, this, &UIManager::setActionVisible);
    if (action)
        action_docks.insert(action, dock);
    dock_list.append(dock);
}

void UIManager::addHistogramDock()
{
    auto *dock = new QIPDockWidget(parent);
    QAction *action = AddViewMenuAction(tr("Histogram"));
    histogram_widget = new UI::CHistogramWidget(nullptr);
    histogram_widget->setObjectName(QStringLiteral("CHistogramWidget"));
    // The dock has just been made and not shown, so this stores false.
    SettingsManager::instance()->histogram_visible = dock->isVisible();
    addPanelDock(dock, action, histogram_widget, QStringLiteral("Histogram"), tr("Histogram"));
    // The dock is shown first, then the current viewer is asked for its histogram, so the panel
    // need not wait for the next frame to be filled.
    connect(action, &QAction::triggered, this, [this, dock](bool checked) {
        dock->setVisible(checked);
        if (checked && current_viewer)
            current_viewer->updateHistogram();
    });
}

// Unlike addPanelDock, this connects the dock straight to its own action, in both directions. That
// does not loop: triggered fires on a user's click, not on setChecked.
void UIManager::addStageDock(QWidget *panel, const QString &name, const QString &title)
{
    auto *dock = new QIPDockWidget(parent);
    QAction *action = AddViewMenuAction(title);
    action->setCheckable(true);
    dock->setWindowTitle(title);
    dock->setObjectName(name);
    QIPDockWidget::setLayerWidget(dock, panel);
    if (auto *window = qobject_cast<QMainWindow *>(parent))
        window->addDockWidget(Qt::DockWidgetArea(dock->dockArea()), dock);
    connect(dock, &QDockWidget::dockLocationChanged, this, &UIManager::onDockChanged);
    connect(dock, &QDockWidget::visibilityChanged, action, &QAction::setChecked);
    connect(action, &QAction::triggered, dock, &QWidget::setVisible);
    action_docks.insert(action, dock);
    dock_list.append(dock);
}

QAction *UIManager::AddViewMenuAction(const QString &text)
{
    // The menu does not own what it shows; the action lives with it.
    auto *action = new QAction(text, view_menu);
    action->setCheckable(true);
    action->setChecked(false); // its dock is not shown yet
    if (view_menu)
        view_menu->addAction(action);
    return action;
}

// Adding an action a widget already has moves it to the end, so adding the whole list again in the
// new order reorders the bar. With A B C D and a new E, move(4, 3) gives A B C E D; a further F
// gives A B C F E D, so later menus stand before earlier ones. Below five entries the new menu
// stays last.
void UIManager::moveLastMenuToIndex3()
{
    QList<QAction *> actions = menuBar->actions();
    if (actions.size() < 5)
        return;
    actions.move(actions.size() - 1, 3);
    menuBar->addActions(actions);
}

// Without a menu bar this makes neither the plug-in menus nor the docks for the back ends' panels.
// A plug-in that reports no actions or no panels gets no menu.
void UIManager::buildPluginMenus()
{
    if (!menuBar)
        return;
    for (INTERFACES::IUI *ui : ui_map) {
        const QVector<QAction *> actions = ui->GetActions();
        if (actions.isEmpty())
            continue;
        auto *menu = new QMenu(ui->GetTitle(), menuBar);
        menuBar->addMenu(menu);
        moveLastMenuToIndex3();
        for (QAction *action : actions)
            menu->addAction(action);
    }

    auto *window = qobject_cast<QMainWindow *>(parent);
    for (INTERFACES::IBackEnd *backEnd : backEnds()) {
        const QMap<QString, QWidget *> panels = backEnd->GetParameters();
        if (panels.isEmpty())
            continue;
        const QString name = backEnd->GetName();
        auto *menu = new QMenu(name, menuBar);
        menuBar->addMenu(menu);
        moveLastMenuToIndex3();

        // Normally the entries are the panel names in the map's sorted order. The Fluo back end
        // gets three fixed entries in a fixed order instead, whether or not the map has a panel
        // for each. Names are compared in translated form, so they must be in the program's
        // current language.
        QStringList entries = panels.keys();
        if (name == tr("Fluo"))
            entries = QStringList{tr("Fluo Laboratory"), tr("Image Preview"), tr("Image Processing")};
        for (const QString &entry : entries) {
            QAction *action = menu->addAction(entry);
            action->setFont(QFont(QStringLiteral("微软雅黑"), 12));
            action->setCheckable(true);
            auto *dock = new QIPDockWidget(parent);
            connect(dock, &QDockWidget::dockLocationChanged, this, &UIManager::onDockChanged);
            // Both connections are kept in variables because the Fluo Laboratory entry undoes them
            // again below.
            auto shown = connect(dock, &QDockWidget::visibilityChanged, action,
                                 &QAction::setChecked);
            auto toggled = connect(action, &QAction::triggered, dock, &QWidget::setVisible);
            connect(dock, &QDockWidget::visibilityChanged, this, &UIManager::setActionVisible);

            if (entry == tr("Image Preview")) {
                image_preview_action = action;
            } else if (entry == tr("Image Processing")) {
                image_processing_action = action;
            } else if (entry == tr("Fluo Laboratory")) {
                // This entry does not show or follow its own dock: both links are cut, and its
                // click is passed on to the preview and processing entries. setActionVisible
                // leaves it out for the same reason.
                fluo_lab_action = action;
                action->setChecked(false);
                fluo_lab_dock = dock;
                disconnect(toggled);
                disconnect(shown);
            }

            QWidget *widget = panels.value(entry);
            // An entry without a widget keeps its menu action, but its dock is neither added to
            // the window nor recorded.
            if (!widget)
                continue;
            // The window title serves as a marker here: such a page is not put into the dock,
            // which stays hidden and out of dock_list.
            if (widget->windowTitle() == QLatin1String("fluo_page")) {
                dock->hide();
                continue;
            }
            QIPDockWidget::setLayerWidget(dock, widget);
            dock->setWindowTitle(widget->windowTitle());
            // The name is built from the widget's object name, not its title, so translation does
            // not change it: a widget named "count" gives "count_core".
            dock->setObjectName(widget->objectName() + QStringLiteral("_core"));
            qDebug() << "win_key:" << entry;
            if (entry == tr("Particle Count"))
                dock->setFont(QFont(QStringLiteral("Microsoft YaHei UI"), 10));
            if (window)
                window->addDockWidget(Qt::DockWidgetArea(dock->dockArea()), dock);
            action_docks.insert(action, dock);
            dock_list.append(dock);
        }
        if (fluo_lab_action && image_preview_action && image_processing_action) {
            connect(fluo_lab_action, &QAction::triggered, image_preview_action,
                    &QAction::triggered);
            connect(fluo_lab_action, &QAction::triggered, image_processing_action,
                    &QAction::triggered);
        }
    }
}

void UIManager::AddBackEnd(INTERFACES::IBackEnd *backEnd)
{
    if (!backEnd)
        return;
    // Asked before the lock is taken, so no plug-in code runs while the mutex is held.
    const QString name = backEnd->GetName();
    QMutexLocker lock(&m_backEndMutex);
    backend_map.insert(name, backEnd);
}

// Searches by pointer, not by name, so the back end itself is not called and another one under the
// same name is left alone. It does not delete the back end.
void UIManager::RemoveBackEnd(INTERFACES::IBackEnd *backEnd)
{
    QMutexLocker lock(&m_backEndMutex);
    for (auto it = backend_map.begin(); it != backend_map.end();) {
        if (it.value() == backEnd)
            it = backend_map.erase(it);
        else
            ++it;
    }
}

void UIManager::AddUI(INTERFACES::IUI *ui)
{
    if (!ui)
        return;
    // The parent is handed over before the title is asked for. It is null when the plug-in is
    // added before the manager has a window.
    ui->SetParentWidget(parent);
    ui_map.insert(ui->GetTitle(), ui);
}

// Returns a copy so that callers loop without the lock; a back end may then add or remove one from
// inside its callback without deadlocking.
QList<INTERFACES::IBackEnd *> UIManager::backEnds() const
{
    QMutexLocker lock(&m_backEndMutex);
    return backend_map.values();
}

// The back ends get the same frame pointer one after another on the caller's thread, so a slow one
// delays those behind it and the caller.
void UIManager::SendFrameToPlugins(int channel, GENERAL::KxData *frame)
{
    for (INTERFACES::IBackEnd *backEnd : backEnds())
        backEnd->InputData(channel, frame);
}

// True means a back end now owns the still and the caller must let go of it. On false, which is
// also the answer with no back ends, it remains the caller's.
bool UIManager::SendCaptureToPlugins(GENERAL::KxData *still)
{
    // The first back end that takes the still owns it; offering it further
    // would give it a second owner.
    for (INTERFACES::IBackEnd *backEnd : backEnds()) {
        if (backEnd->InputCapture(still))
            return true;
    }
    return false;
}

// The first back end to return false ends the round, and the caller gets that false. With A, B and
// C, a false from B means C does not see the press. Without back ends the result is true. Move and
// release work the same way.
bool UIManager::SendMousePressToPlugins(INTERFACES::IOverlayerManager *overlay, int x, int y)
{
    for (INTERFACES::IBackEnd *backEnd : backEnds()) {
        if (!backEnd->MousePressEvent(overlay, x, y))
            return false;
    }
    return true;
}

bool UIManager::SendMouseMoveToPlugins(INTERFACES::IOverlayerManager *overlay, int x, int y)
{
    for (INTERFACES::IBackEnd *backEnd : backEnds()) {
        if (!backEnd->MouseMoveEvent(overlay, x, y))
            return false;
    }
    return true;
}

bool UIManager::SendMouseReleaseToPlugins(INTERFACES::IOverlayerManager *overlay, int x, int y)
{
    for (INTERFACES::IBackEnd *backEnd : backEnds()) {
        if (!backEnd->MouseReleaseEvent(overlay, x, y))
            return false;
    }
    return true;
}

UI::CameraViewer *UIManager::GetCameraViewer() const
{
    return camera_viewer.data();
}

UI::PictureViewer *UIManager::GetCurrentViewer() const
{
    return current_viewer.data();
}

// Null without a current viewer. It takes the viewer's mutex, so between LockViewer and
// UnlockViewer lockedData() has to be used instead.
GENERAL::KxData *UIManager::GetCurrentImage() const
{
    return current_viewer ? current_viewer->currentData() : nullptr;
}

// With a viewer given, asks whether it is the camera viewer; with null, whether the current viewer
// is. Without a camera viewer the answer is false, even when there is no current viewer either.
bool UIManager::CheckCameraViewer(const void *viewer) const
{
    // Cast to PictureViewer first, because a base part may lie at another address than the whole
    // object. The caller's untyped pointer must come from a PictureViewer pointer too.
    const void *camera = static_cast<const UI::PictureViewer *>(camera_viewer.data());
    if (viewer)
        return camera && viewer == camera;
    return camera && static_cast<const void *>(current_viewer.data()) == camera;
}

// Leaves the old viewer, then points the histogram, layer, annotation, menu and back-end links at
// the new one. A widget that is not a PictureViewer clears current_viewer and stops there, so the
// panels and actions keep their last state.
void UIManager::UpdateViewerActions(QWidget *widget)
{
    // Told about each activation, including a repeated one and a tab that is not a viewer.
    if (g_observer.viewerActivated)
        g_observer.viewerActivated(widget);
    auto *viewer = qobject_cast<UI::PictureViewer *>(widget);
    if (viewer && viewer == current_viewer)
        return;
    // The old viewer must stop feeding the histogram and drop an unfinished drawing tool before
    // current_viewer moves on, since it is reached through that pointer.
    if (current_viewer) {
        current_viewer->setHistogramEnabled(false);
        if (AnnotationManger *annotations = current_viewer->annotationManager())
            annotations->cancelActiveTool();
    }
    current_viewer = viewer;
    if (!viewer)
        return;
    if (layer_dock)
        QIPDockWidget::setLayerWidget(layer_dock, viewer->layerWidget());
    // Every kind of tab feeds the histogram panel while it is the current one
    // (onImageUpdateHistogram drops the others' late deliveries).
    connect(viewer,
            QOverload<QVector<double>, QVector<double>, QVector<double>, QVector<double>, int, int,
                      double, bool>::of(&UI::PictureViewer::imageHistogrameChanged),
            this,
            QOverload<QVector<double>, QVector<double>, QVector<double>, QVector<double>, int, int,
                      double, bool>::of(&UIManager::onImageUpdateHistogram),
            Qt::UniqueConnection);
    viewer->setHistogramEnabled(true);
    viewer->NotifyOverlayerChanged();
    AnnotationToolManager::instance().setAnnotationManager(viewer->annotationManager());

    // A viewer in movie mode shows a still; a live view (camera, live run) not.
    const bool still = viewer->isMovieMode();
    if (actionSave) {
        actionSave->setVisible(true);
        actionSave->setEnabled(still);
    }
    if (still) {
        // A running stitch or focus tab is in movie mode as well, but its path holds the run's
        // translated caption. A path equal to "Auto Stitch" therefore switches Save and Save As
        // off again, while Restore and the Image menu stay on.
        const QString path = viewer->filePath();
        const bool liveRun = path == tr("Auto Stitch") || path == tr("Manual Stitch")
                             || path == tr("Realtime Extended Depth of Focus")
                             || path == tr("Fluo EDF");
        if (actionSave)
            actionSave->setEnabled(!liveRun);
        if (actionSave_As)
            actionSave_As->setEnabled(!liveRun);
    } else if (actionSave_As) {
        actionSave_As->setEnabled(false);
    }
    if (actionRestore)
        actionRestore->setEnabled(still);
    if (menuImage)
        menuImage->setEnabled(still);
    updatePanelsForViewer(viewer);

    for (INTERFACES::IBackEnd *backEnd : backEnds())
        backEnd->SetOverlayerManager(viewer->overlayerManager());
    GetMeasurePanel()->onSetShapeType2Select();
    // The panel shows the new tab's histogram, levels and average at once,
    // not the previous tab's until this one's next frame.
    viewer->updateHistogram();
}

// Never returns null: a panel that is missing or was destroyed is made anew. Without a window
// nothing else would own it, so it is then listed for the destructor.
UI::MeasurePanel *UIManager::GetMeasurePanel()
{
    if (!measure_panel) {
        measure_panel = new UI::MeasurePanel(parent);
        if (!parent)
            m_ownedPanels.append(measure_panel.data());
    }
    return measure_panel.data();
}

void UIManager::onDisableCreateShape()
{
    GetMeasurePanel()->onSetShapeType2Select();
}

void UIManager::onDragShape()
{
    GetMeasurePanel()->setShapeDrag();
    if (g_observer.shapeDragged)
        g_observer.shapeDragged();
}

void UIManager::onOverlayerChanged(QString json)
{
    if (line_profile)
        line_profile->OnOverlayerChanged(json);
    for (INTERFACES::IBackEnd *backEnd : backEnds())
        backEnd->OnOverlayerChanged(json);
}

// Finds the dock through sender(), so it works only as a slot; called directly it does nothing.
// The stored area is the one dockArea() later gives to addDockWidget.
void UIManager::onDockChanged(Qt::DockWidgetArea area)
{
    if (auto *dock = qobject_cast<QIPDockWidget *>(sender()))
        dock->setDockArea(area);
}

// The argument tells nothing about which dock changed, so it is ignored and the listed actions are
// set from their docks' real state. setChecked does not emit triggered, so no dock is toggled
// back.
void UIManager::setActionVisible(bool)
{
    for (auto it = action_docks.constBegin(); it != action_docks.constEnd(); ++it) {
        if (it.key()->text() == tr("Fluo Laboratory"))
            continue;
        it.key()->setChecked(it.value()->isVisible());
    }
}

void UIManager::onViewerTabChanged(int idx)
{
    // The index is -1 once the last tab is gone.
    if (idx < 0 || !central_tab)
        return;
    // Comes before the signal, so that its listeners already find the new current viewer.
    UpdateViewerActions(central_tab->currentWidget());
    emit NotifyViewTabChange(idx);
}

UI::PictureViewer *UIManager::pluginViewer() const
{
    return plugin_viewer.data();
}

// The signals are cut first; otherwise each deletion would make the next tab current and run
// UpdateViewerActions on it. They are not connected again here. Deleting a page also removes its
// tab, which is what ends the loop.
void UIManager::CloseAllViewerTabs()
{
    if (!central_tab)
        return;
    disconnect(central_tab, &QTabWidget::currentChanged, this, &UIManager::onViewerTabChanged);
    disconnect(central_tab, &QTabWidget::tabCloseRequested, this, &UIManager::onViewerTabClose);
    while (central_tab->count() > 0) {
        QWidget *widget = central_tab->widget(0);
        // Cleared before the delete, so that code run by the viewer's destructor does not find it
        // as the current viewer.
        if (widget == current_viewer)
            current_viewer = nullptr;
        delete widget;
    }
}

void UIManager::AddTornOffViewer(QWidget *viewer)
{
    if (viewer)
        torn_off_viewers.append(viewer);
}

void UIManager::RemoveTornOffViewer(QWidget *viewer)
{
    // Runs backwards so that removing an entry does not shift those still to be checked. Entries
    // whose viewer has died go too: from A, a dead entry and B, removing B leaves only A.
    for (int i = torn_off_viewers.size() - 1; i >= 0; --i) {
        if (torn_off_viewers.at(i) == viewer || !torn_off_viewers.at(i))
            torn_off_viewers.removeAt(i);
    }
}

void UIManager::CloseTornOffViewers()
{
    // Works on a copy with the member already emptied, so a viewer that takes itself off the list
    // while being deleted cannot disturb the loop. The null test covers one that went along with
    // another.
    const QList<QPointer<QWidget>> viewers = torn_off_viewers;
    torn_off_viewers.clear();
    for (const QPointer<QWidget> &viewer : viewers) {
        if (!viewer)
            continue;
        if (viewer == current_viewer)
            current_viewer = nullptr;
        delete viewer.data();
    }
}

// Dead entries are skipped but stay in the list. The pointers returned are plain ones and do not
// notice a later deletion.
QList<QWidget *> UIManager::tornOffViewers() const
{
    QList<QWidget *> viewers;
    for (const QPointer<QWidget> &viewer : torn_off_viewers) {
        if (viewer)
            viewers.append(viewer.data());
    }
    return viewers;
}

// If the toolbar, left tab or gallery dock is missing, out stays untouched. The layer dock may be
// missing: its entry then keeps the default values.
void UIManager::GetLayoutInfo(LayoutInfo *out)
{
    if (!out || !mainToolBar || !left_tab || !bottom_doker)
        return;
    auto entry = [](QWidget *widget) {
        LayoutInfo::Entry e;
        if (widget) {
            e.width = widget->width();
            e.height = widget->height();
            e.pos = widget->pos();
        }
        return e;
    };
    out->toolBar = entry(mainToolBar);
    out->leftTab = entry(left_tab);
    out->gallery = entry(bottom_doker);
    out->layer = entry(layer_dock);
    // The layer dock's size and position are also kept in the manager, as they were at the latest
    // call that got this far.
    layer_dock_width = out->layer.width;
    layer_dock_height = out->layer.height;
    layer_dock_pos = out->layer.pos;
}

} // namespace GLOBAL
} // namespace ORVIK
