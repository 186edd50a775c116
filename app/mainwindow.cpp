/*
 * Builds the application's main window and ties its menus, tabs and drag and drop to the shared
 * managers for the interface, camera, image processing and electric hardware. The constructor
 * passes the form's widgets to UIManager, connects the signals and only then starts what depends
 * on them, ending with the optional opening of the last camera. Most menu slots just forward to
 * UIManager, while tab changes also update the measure panel and the stored scale. Viewers can
 * leave the tab widget for a floating window and come back. closeEvent takes everything down in a
 * fixed order, and m_closed tells the destructor whether that has already happened.
 */
#include "mainwindow.h"

#include "annotationmanger.h"
#include "cameramanager.h"
#include "cameraviewer.h"
#include "cwidget.h"
#include "component/ctabbar.h"
#include "component/customtoolbar.h"
#include "component/dialogseam.h"
#include "component/toolbarmime.h"
#include "electriccontrolmanager.h"
#include "electricxymanager.h"
#include "electriczmanager.h"
#include "ielectriccontrol.h"
#include "imageprocessmanager.h"
#include "mainwindowcommandhooks.h"
#include "measurepanel.h"
#include "pictureviewer.h"
#include "settingsmanager.h"
#include "ui_mainwindow.h"
#include "uimanager.h"
#include "watchusb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::ImageProcessManager;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::PictureViewer;

// The form's icons and the help pictures live in this static library.
static void initMainWindowResources()
{
    static bool done = false;
    if (!done) {
        // Resources in a static library are not registered by themselves, so this call is needed.
        // Q_INIT_RESOURCE must not be used inside a namespace, which is why the function stands
        // outside the anonymous one below.
        Q_INIT_RESOURCE(mainwindow);
        done = true;
    }
}

namespace {

const char kToolButtonMime[] = "toolbtn_id";

} // namespace

// The order matters here: resources before the form, widget pointers before InitMainWindow,
// connections before the Init call of the host they listen to, and the camera viewer before any
// camera is opened.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    initMainWindowResources();
    ui->setupUi(this);
    QMetaObject::connectSlotsByName(this);

    // The measurement export reads the current tab's annotations.
    MainWindowCommandHooks hooks = MainWindowCommandHooks::get();
    // Only this hook is replaced. The set was fetched as a copy first, so hooks installed earlier
    // survive the set() below. A null viewer, or one without an annotation manager, gives an empty
    // table.
    hooks.measurements = [](PictureViewer *viewer) {
        AnnotationManger *annotations = viewer ? viewer->annotationManager() : nullptr;
        return annotations ? annotations->measurementTable() : QList<QStringList>();
    };
    MainWindowCommandHooks::set(std::move(hooks));

    // The watcher has no parent, so the window owns it by hand: the destructor uninstalls it as a
    // native event filter and then deletes it.
    watch_usb = new WatchUSB;
    ui->action_Chinese->setVisible(false);
    ui->menuLanguage->menuAction()->setVisible(false);
    qApp->installNativeEventFilter(watch_usb);

    connect(watch_usb, &WatchUSB::USBDeviceIn, this, &MainWindow::onUsbDeviceIn);
    connect(watch_usb, &WatchUSB::USBDeviceOut, this, &MainWindow::onUsbDeviceOut);
    connect(ui->central_tab, &CTabWidget::openFiles, this, [](QStringList paths) {
        std::shared_ptr<UIManager> manager = UIManager::instance();
        for (const QString &path : paths)
            manager->OpenImageFile(path);
    });
    connect(ui->central_tab, &CTabWidget::deleteAction, this, &MainWindow::removeToolButton);
    connect(ui->actionImport, &QAction::triggered, this, &MainWindow::OnImportCalibration);
    connect(ui->actionExport, &QAction::triggered, this, &MainWindow::OnExportCalibration);
    connect(ui->actionExport_report, &QAction::triggered, this, &MainWindow::OnExportReport);
    connect(ui->actionOpen, &QAction::triggered, this, &MainWindow::OnOpen);
    connect(ui->actionMedia_Player, &QAction::triggered, this, &MainWindow::OnPlayMedia);
    connect(ui->actionSave, &QAction::triggered, this, &MainWindow::OnSave);
    connect(ui->actionSave_As, &QAction::triggered, this, &MainWindow::OnSaveAs);
    connect(ui->actionDefault_Layout, &QAction::triggered, this, &MainWindow::OnDefaultLayout);
    connect(ui->actionSimple_Layout, &QAction::triggered, this, &MainWindow::OnSimpleLayout);
    connect(ui->actionMeasure_Mode_Layout, &QAction::triggered, this,
            &MainWindow::OnMeasureLayout);
    connect(ui->actionSave_Layout, &QAction::triggered, this, &MainWindow::OnSaveLayout);
    connect(ui->actionLoad_Layout, &QAction::triggered, this, &MainWindow::OnLoadLayout);
    connect(ui->actionNight, &QAction::triggered, this, &MainWindow::OnNightStyle);
    connect(ui->actionDay, &QAction::triggered, this, &MainWindow::OnDayStyle);
    connect(ui->actionExport_Export_measurement_results, &QAction::triggered, this,
            &MainWindow::OnExportMeasure);
    connect(ui->action_English, &QAction::triggered, this, &MainWindow::OnLanguageEnglish);
    connect(ui->action_Chinese, &QAction::triggered, this, &MainWindow::OnLanguageChinese);
    connect(ui->actionSee_the_help, &QAction::triggered, this, &MainWindow::OnSeeTheHelp);
    connect(ui->action_about, &QAction::triggered, this, &MainWindow::OnAbout);
    connect(ui->actionFullScreen, &QAction::triggered, this, &MainWindow::OnFullScreen);
    // Connected to toggled rather than triggered, because closeEvent stops a broadcast with
    // setChecked(false), and a change made from code emits toggled but not triggered.
    connect(ui->actionBroadcast, &QAction::toggled, this, &MainWindow::OnBroadcast);

    setAcceptDrops(true);
    resizeDocks({ui->bottom_doker}, {40}, Qt::Vertical);

    // Flags first: changing them on a shown window hides it again.
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    // The normal geometry covers the screen too, for desktops whose window
    // manager (or none) does not maximise.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(Qt::WindowMaximized);
    showMaximized();

    auto settings = SettingsManager::instance();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const qreal dpi = screen->physicalDotsPerInch();
        // Both values are truncated, not rounded. A screen reporting 96.6 dots per inch is cut to
        // 96, then 96 / 2.54 = 37.8 becomes 37 pixels per cm, and screen_dpi is 96. Without a
        // primary screen the stored values stay as they were.
        settings->screen_pixels_per_cm = int(float(int(float(dpi))) / 2.54f);
        settings->screen_dpi = int(dpi);
    }
    qDebug("start in screen ,pixels per cm:%d,dpi:%d", settings->screen_pixels_per_cm,
           settings->screen_dpi);

    // The manager receives plain pointers to widgets that belong to this window. They are valid
    // only while the window lives, so UIManager::release has to run before the form goes away,
    // either in closeEvent or in the destructor.
    std::shared_ptr<UIManager> manager = UIManager::instance(this);
    manager->actionSave = ui->actionSave;
    manager->actionSave_As = ui->actionSave_As;
    manager->actionRestore = ui->actionRestore;
    manager->menuBar = ui->menuBar;
    manager->menuImage = ui->menuImage;
    ui->menuImage->menuAction()->setVisible(false);
    manager->view_menu = ui->view_menu;
    manager->tools_menu = ui->tools_menu;
    manager->mainToolBar = ui->mainToolBar;
    manager->actionToolbar = ui->actionToolbar;
    manager->actionAdjustPanel = ui->actionAdjustPanel;
    manager->actionGallery = ui->actionGallery;
    manager->left_tab = ui->left_tab;
    manager->central_tab = ui->central_tab;
    manager->statusBar = ui->statusBar;
    manager->bottom_doker = ui->bottom_doker;
    manager->left_docker = ui->left_docker;
    manager->actionBroadcast = ui->actionBroadcast;
    // Runs after the last pointer is assigned, so whatever it reads from them is already set. A
    // new widget meant for the manager should be assigned above this call.
    manager->InitMainWindow();

    // A plug-in's result opens as a "New*" tab of the manager.
    ImageProcessManager::instance(this)->setOpenResultHook([](ORVIK::GENERAL::KxData *result) {
        UIManager::instance()->AddViewerTab(result, QString());
    });
    // The result hook is installed before Init, so a plug-in loaded there already has a place to
    // deliver its result.
    ImageProcessManager::instance(this)->Init();

    std::shared_ptr<ORVIK::GLOBAL::ElectricControlManager> turret =
        ORVIK::GLOBAL::ElectricControlManager::instance(this);
    // The turret signals are connected before turret->Init() so that those emitted while it loads
    // are not missed. Passing this as context ends the connections with the window.
    connect(turret.get(), &ORVIK::GLOBAL::ElectricControlManager::electricControlLoaded, this,
            [](ORVIK::INTERFACES::IElectricControl *plugin) {
                if (plugin)
                    UIManager::instance()->AddPanelMenus(plugin->GetPanels());
            });
    connect(turret.get(), &ORVIK::GLOBAL::ElectricControlManager::objectiveVisibilityRequested,
            this, [](bool visible) {
                UIManager::instance()->GetMeasurePanel()->setObjectiveVisible(visible);
            });
    connect(turret.get(), &ORVIK::GLOBAL::ElectricControlManager::objectiveRequested, this,
            [](const QString &name) {
                UIManager::instance()->GetMeasurePanel()->onObjectiveChanged(name);
            });
    turret->Init();

    connect(manager.get(), &UIManager::NotifyFullScreen, this, &MainWindow::OnFullScreen);
    connect(manager.get(), &UIManager::NotifyViewTabChange, this, &MainWindow::OnViewtabChange);

    connect(ui->central_tab->cTabBar(), &CTabBar::sig_tabDrag, this, &MainWindow::slot_tabDrag);
    // Connected after InitMainWindow, so tab changes made during that call do not reach
    // setMyCurrentIndex. The hand-made emit further down makes up for it.
    connect(ui->central_tab, &QTabWidget::currentChanged, this, &MainWindow::setMyCurrentIndex);
    connect(manager.get(), &UIManager::centralTabUpdate, this, &MainWindow::updateCurrentIndex);

    ui->actionLayerBar->setChecked(settings->show_property_bar);
    QFont bold = font();
    bold.setWeight(75);
    if (settings->language == 0)
        ui->action_Chinese->setFont(bold);
    else if (settings->language == 1)
        ui->action_English->setFont(bold);

    std::shared_ptr<CameraManager> cameras = CameraManager::instance();
    cameras->setCameraViewer(manager->GetCameraViewer());
    // QTabWidget emits currentChanged only when the index really changes, so the first tab is
    // announced by hand. This runs setMyCurrentIndex(0), which stores the index and fills the
    // measure panel from the first viewer.
    emit ui->central_tab->currentChanged(0);

    // Lets the window take keyboard focus by click or Tab, which keyPressEvent needs to receive
    // keys.
    setFocusPolicy(Qt::StrongFocus);
    ui->edit_menu->menuAction()->setVisible(false);

    // Only 0 and 1 are applied; with another stored value no style is set here.
    if (settings->windows_style == 1)
        manager->SetWindowsStyle(1);
    else if (settings->windows_style == 0)
        manager->SetWindowsStyle(0);

    // The last camera is opened only if the option is on, a name was stored and that name is in
    // the current list. A camera that is no longer listed is skipped silently.
    camera_names = cameras->CameraList();
    if (settings->auto_open_camera && !settings->last_camere_name.isEmpty()
        && camera_names.contains(settings->last_camere_name))
        manager->OpenCamera(settings->last_camere_name);
}

// m_closed is set at the end of closeEvent, which has released the manager by then, so the release
// here covers only windows destroyed without a completed close. The event filter is removed before
// its object is deleted so that the application never calls into freed memory.
MainWindow::~MainWindow()
{
    // A window that goes without closing must not leave the manager with
    // pointers into it.
    if (!m_closed)
        UIManager::release();
    qApp->removeNativeEventFilter(watch_usb);
    delete watch_usb;
    delete ui;
}

// Decides whether a USB change may rebuild the camera list. With no camera open every event does.
// With one open it depends on the plug-in name and, for one name, on the direction; other names
// leave the list alone.
bool MainWindow::usbEventResetsCameraList(bool in, bool cameraOpen, const QString &pluginName)
{
    if (!cameraOpen)
        return true;
    // Despite the constant's name, these plug-ins cause a reset on arrival and on removal alike,
    // since in is not consulted for them: an open "DirectShow" camera gives true both ways. The
    // comparison is exact, so the trailing space in one entry counts.
    static const QStringList kArrival = {
        QStringLiteral("Virtual Camera"), QStringLiteral("DirectShow"),
        QStringLiteral("Wi-Fi Camera "), QStringLiteral("Plover Wi-Fi Camera")};
    if (kArrival.contains(pluginName))
        return true;
    // This plug-in resets the list only on removal: in = true gives false, in = false gives true.
    return !in && pluginName == QLatin1String("Avocet");
}

void MainWindow::onUsbDeviceIn()
{
    qDebug() << "charu";
    std::shared_ptr<CameraManager> cameras = CameraManager::instance();
    const bool open = !cameras->IsNull();
    // The name is asked for only while a camera is open. The empty string otherwise passed on has
    // no effect, because usbEventResetsCameraList returns before looking at it.
    const QString name = open ? cameras->GetName() : QString();
    if (open)
        qDebug() << "deviceName:" << name;
    if (usbEventResetsCameraList(true, open, name))
        UIManager::instance()->ResetCameraList();
}

void MainWindow::onUsbDeviceOut()
{
    qDebug() << "bachu";
    std::shared_ptr<CameraManager> cameras = CameraManager::instance();
    const bool open = !cameras->IsNull();
    const QString name = open ? cameras->GetName() : QString();
    if (!open)
        qDebug() << "WatchUSB::USBDeviceOut::CameraManager->isClose";
    else
        qDebug() << "deviceName" << name;
    if (usbEventResetsCameraList(false, open, name)) {
        if (open)
            qDebug() << "WatchUSB::USBDeviceOut::deviceName";
        UIManager::instance()->ResetCameraList();
    }
}

// Moves a viewer from its tab into a floating window. The first tab and the one titled "Fluo" in
// the current language stay put, and an index out of range yields no widget and is ignored.
// slot_tabBarDoubleClicked is the way back.
void MainWindow::slot_tabDrag(int index, QPoint point)
{
    QWidget *viewer = ui->central_tab->widget(index);
    if (index <= 0 || !viewer || ui->central_tab->tabText(index) == tr("Fluo"))
        return;
    // The title is read before removeTab, because afterwards the same index means the next tab or
    // none. removeTab does not delete the page, so viewer stays valid until the new window takes
    // it.
    const QString text = ui->central_tab->tabText(index);
    auto *window = new CWidget(this);
    ui->central_tab->removeTab(index);
    connect(window, &CWidget::sig_doubleClickedTitleBar, this,
            &MainWindow::slot_tabBarDoubleClicked);
    window->setWindowTitle(text);
    window->setFloating(true);
    window->setVisible(true);
    QIPDockWidget::setLayerWidget(window, viewer);
    // Leaving out DockWidgetClosable gives the floating window no close button; a double click on
    // its title bar returns the viewer instead.
    window->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // The drag point becomes the top left corner and the size is half the main window, so 1920 x
    // 1080 gives 960 x 540.
    window->setGeometry(point.x(), point.y(), width() / 2, height() / 2);
    std::shared_ptr<UIManager> manager = UIManager::instance();
    manager->AddTornOffViewer(viewer);
    manager->UpdateViewerActions(viewer);
}

void MainWindow::slot_tabBarDoubleClicked()
{
    qDebug() << "on double clicked";
    // sender() is set only while a signal is being delivered, so calling this slot directly does
    // nothing.
    auto *window = qobject_cast<CWidget *>(sender());
    if (!window)
        return;
    QWidget *viewer = nullptr;
    for (QObject *child : window->findChildren<QObject *>()) {
        if (child->inherits("ORVIK::UI::PictureViewer")) {
            viewer = static_cast<QWidget *>(child);
            break;
        }
    }
    if (!viewer)
        return;
    // The viewer gets its new parent before the window is discarded, since a deleted window takes
    // its children with it. It is added as the last tab, not at its former position.
    viewer->setParent(ui->central_tab);
    ui->central_tab->addTab(viewer, window->windowTitle());
    // Deletion is deferred because this window is the sender and its signal is still being
    // delivered.
    window->deleteLater();
    UIManager::instance()->RemoveTornOffViewer(viewer);
}

// When this runs from currentChanged the index is already current, so setCurrentIndex emits
// nothing and there is no recursion. An index of -1, sent when no tab is left, is stored, and
// currentTabChanged then returns because there is no viewer.
void MainWindow::setMyCurrentIndex(int index)
{
    SettingsManager::instance()->current_tab_index = index;
    currentTabChanged(index);
    ui->central_tab->setCurrentIndex(index);
}

// Refreshes the panel and scale for a tab whose content changed while its index did not.
void MainWindow::updateCurrentIndex()
{
    currentTabChanged(ui->central_tab->currentIndex());
}

// Brings the measure panel in line with the tab's viewer. Three cases arise: the first tab shows
// the viewer's lens and objective, another tab whose parameters loaded supplies the scale and
// clears both names, and one whose parameters failed to load is treated like the first tab.
void MainWindow::currentTabChanged(int index)
{
    auto *viewer = qobject_cast<PictureViewer *>(ui->central_tab->widget(index));
    if (!viewer)
        return;
    bool loaded = true;
    // The parameter file's name is the full image name plus a suffix, so cell.tif uses
    // cell.tif.ocam. A "*NoName" tab skips loading and keeps loaded true, so its scale comes
    // straight from the viewer.
    if (index != 0 && ui->central_tab->tabText(index) != QLatin1String("*NoName"))
        loaded = viewer->LoadImageParameter(viewer->filePath() + QStringLiteral(".ocam"));
    ORVIK::UI::MeasurePanel *panel = UIManager::instance()->GetMeasurePanel();
    if (loaded && index != 0) {
        SettingsManager::instance()->scale = viewer->measureScale();
        panel->onLensNameChanged(QString());
        panel->onObjectiveChanged(QString());
    } else {
        panel->ResetLensName(viewer->zoomLensName());
        panel->ResetObjective(viewer->objectiveName());
    }
}

void MainWindow::OnViewtabChange(int idx)
{
    // Only the switch to the first tab is handled, by disabling the save and restore actions.
    // Nothing here enables them again for other tabs.
    if (idx != 0)
        return;
    ui->actionSave->setEnabled(false);
    ui->actionSave_As->setEnabled(false);
    ui->actionRestore->setEnabled(false);
}

// Serves both the menu action and UIManager's NotifyFullScreen. Leaving full screen always ends
// maximised, whatever the window's state was before.
void MainWindow::OnFullScreen(bool enable)
{
    if (enable)
        showFullScreen();
    else
        showMaximized();
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    std::shared_ptr<UIManager> manager = UIManager::instance();
    if (event->key() == Qt::Key_Escape)
        manager->ExitFullScreen();
    else if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        manager->ResetShapeSelection();
    // Every key gets here, including Escape, Backspace and Delete, which have already had their
    // own effect above.
    manager->HandleKey(event);
}

// Qt delivers a drop only where the drag was accepted, so this test decides what dropEvent sees.
// Both the tool button format and a drag from within the program are required.
void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(kToolButtonMime))
        && ORVIK::GLOBAL::ToolbarMime::isInternalDrop(event)) {
        // The action is set explicitly, so accept() is used; acceptProposedAction() would put the
        // proposed action back.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // Both sides are in the main window's coordinates. The event is forwarded unchanged, so the
    // toolbar also sees a position relative to the window, and it gets the event before the checks
    // below.
    if (ui->mainToolBar->geometry().contains(event->pos())) {
        ui->mainToolBar->dropEvent(event);
        return;
    }
    // A button dragged off the bar leaves it; drags of other programs and
    // bytes that do not decode change nothing.
    if (!ORVIK::GLOBAL::ToolbarMime::isInternalDrop(event))
        return;
    int position = -1;
    if (!ORVIK::GLOBAL::ToolbarMime::decodePosition(
            event->mimeData()->data(QLatin1String(kToolButtonMime)), &position))
        return;
    removeToolButton(position);
    event->acceptProposedAction();
}

void MainWindow::removeToolButton(int id)
{
    qDebug() << "removeAction" << id;
    ORVIK::GLOBAL::CustomToolbar::instance()->removeAction(id);
}

// Returns true when closing may go on: nothing was unsaved, the user discarded the captures, or
// saving them succeeded.
bool MainWindow::settleUnsavedCaptures()
{
    std::shared_ptr<UIManager> manager = UIManager::instance();
    const int unsaved = manager->UnsavedCaptureCount();
    if (unsaved == 0)
        return true;
    const QMessageBox::StandardButton answer = ORVIK::UI::DialogSeam::messageBox(
        this, QMessageBox::Warning, tr("Unsaved captures"),
        tr("%n captured image(s) have not been saved. Save them to the gallery before "
           "closing?",
           nullptr, unsaved),
        QMessageBox::SaveAll | QMessageBox::Discard | QMessageBox::Cancel,
        QMessageBox::SaveAll);
    if (answer == QMessageBox::Discard)
        return true;
    // Any other answer, including dismissing the dialog, counts as cancel and keeps the window
    // open.
    if (answer != QMessageBox::SaveAll)
        return false;
    // A failed save returns false, so closeEvent ignores the request and the captures are not
    // lost.
    return manager->SaveUnsavedCaptures();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Only a window that was not shut down yet asks; losing captures the
    // user never saved is not closing's decision.
    if (!m_closed && !settleUnsavedCaptures()) {
        event->ignore();
        return;
    }
    // Each name is logged before its step runs, so after a hang or crash the last line shows where
    // shutdown stopped.
    auto step = [](const char *name) { qDebug() << "closeEvent:" << name; };
    {
        // These shared pointers live only in this block, so they are gone before the release calls
        // below and do not keep the managers alive past them.
        std::shared_ptr<UIManager> manager = UIManager::instance();
        std::shared_ptr<CameraManager> cameras = CameraManager::instance();
        // A running broadcast ends before the viewer it reads closes.
        step("ScreenLive::StopLive");
        if (ui->actionBroadcast->isChecked())
            ui->actionBroadcast->setChecked(false);
        step("UIManager::CloseCameraViewer");
        // Consumers close before their sources: the camera viewer before the camera, and the
        // viewers and stage polling before the plug-in libraries are unloaded.
        manager->CloseCameraViewer();
        step("CameraManager::Close");
        cameras->Close();
        step("UIManager::CloseTornOffViewers");
        manager->CloseTornOffViewers();
        step("UIManager::CloseAllViewerTabs");
        manager->CloseAllViewerTabs();
        step("UIManager::StopStagePolling");
        manager->StopStagePolling();
        // At shutdown only the hosts that exist are closed; none is made.
        step("ElectricZManager::Close");
        if (std::shared_ptr<ORVIK::GLOBAL::ElectricZManager> z =
                ORVIK::GLOBAL::ElectricZManager::current())
            z->Close();
        step("ElectricXYManager::Close");
        if (std::shared_ptr<ORVIK::GLOBAL::ElectricXYManager> xy =
                ORVIK::GLOBAL::ElectricXYManager::current())
            xy->Close();
        step("CameraManager::UnloadPlugins");
        cameras->UnloadPlugins();
        step("ImageProcessManager::UnloadPlugins");
        ImageProcessManager::instance()->UnloadPlugins();
        step("UIManager::UnloadPlugins");
        manager->UnloadPlugins();
        // The turret host goes first: every stage host keeps loaders of the
        // whole plug-in folder, and a library's one root object is deleted
        // by whichever loader unloads it last, so the turret host must not
        // hold its plug-in pointers any more when the stage hosts unload.
        step("ElectricControlManager::UnloadPlugins");
        if (std::shared_ptr<ORVIK::GLOBAL::ElectricControlManager> turret =
                ORVIK::GLOBAL::ElectricControlManager::current())
            turret->UnloadPlugins();
        step("ElectricZManager::UnloadPlugins");
        if (std::shared_ptr<ORVIK::GLOBAL::ElectricZManager> z =
                ORVIK::GLOBAL::ElectricZManager::current())
            z->UnloadPlugins();
        step("ElectricXYManager::UnloadPlugins");
        if (std::shared_ptr<ORVIK::GLOBAL::ElectricXYManager> xy =
                ORVIK::GLOBAL::ElectricXYManager::current())
            xy->UnloadPlugins();
    }
    step("UIManager::release");
    UIManager::release();
    step("ImageProcessManager::release");
    ImageProcessManager::release();
    step("CameraManager::release");
    CameraManager::release();
    step("ElectricZManager::release");
    ORVIK::GLOBAL::ElectricZManager::release();
    step("ElectricXYManager::release");
    ORVIK::GLOBAL::ElectricXYManager::release();
    step("ElectricControlManager::release");
    ORVIK::GLOBAL::ElectricControlManager::release();
    step("SettingsManager::SaveAll");
    // Settings are saved after the other managers are released, so changes they make on the way
    // out are still stored. main keeps its own shared pointer and saves once more after the event
    // loop ends.
    SettingsManager::instance()->SaveAll();
    step("SettingsManager::release");
    SettingsManager::release();
    m_closed = true;
    event->accept();
}

void MainWindow::OnDefaultLayout()
{
    UIManager::instance()->SetDefaultLayout();
}

void MainWindow::OnSimpleLayout()
{
    UIManager::instance()->SetSimpleLayout();
}

void MainWindow::OnMeasureLayout()
{
    UIManager::instance()->SetMeasureLayout();
}

void MainWindow::OnSaveLayout()
{
    UIManager::instance()->SaveStyleAs();
}

void MainWindow::OnLoadLayout()
{
    UIManager::instance()->LoadStyle();
}

// There is no connect call for this slot: connectSlotsByName matches its name to the triggered
// signal of the object called action_settings. Renaming either one breaks the link with no compile
// error.
void MainWindow::on_action_settings_triggered()
{
    UIManager::instance()->ShowSystemSettings();
}
