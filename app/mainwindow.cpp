#include "mainwindow.h"

#include "cameramanager.h"
#include "cameraviewer.h"
#include "cwidget.h"
#include "component/ctabbar.h"
#include "component/customtoolbar.h"
#include "imageprocessmanager.h"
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
        Q_INIT_RESOURCE(mainwindow);
        done = true;
    }
}

namespace {

const char kToolButtonMime[] = "toolbtn_id";

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    initMainWindowResources();
    ui->setupUi(this);
    QMetaObject::connectSlotsByName(this);

    watch_usb = new WatchUSB;
    ui->action_Chinese->setVisible(false);
    ui->menuLanguage->menuAction()->setVisible(false);
    qApp->installNativeEventFilter(watch_usb);

    connect(watch_usb, &WatchUSB::USBDeviceIn, this, &MainWindow::onUsbDeviceIn);
    connect(watch_usb, &WatchUSB::USBDeviceOut, this, &MainWindow::onUsbDeviceOut);
    connect(ui->central_tab, &CTabWidget::openFiles, this, [](QStringList paths) {
        // TODO: UIManager::OpenImageFile for each path once image opening lands.
        qDebug() << "openFiles" << paths;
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
        settings->screen_pixels_per_cm = int(float(int(float(dpi))) / 2.54f);
        settings->screen_dpi = int(dpi);
    }
    qDebug("start in screen ,pixels per cm:%d,dpi:%d", settings->screen_pixels_per_cm,
           settings->screen_dpi);

    // TODO: create the Z-stage host and open its default device here once
    // the stage hosts land (UIManager::setStageDocks then shows its dock).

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
    manager->InitMainWindow();

    ImageProcessManager::instance(this)->Init();
    // TODO: the objective-turret host (its Init) once the stage hosts land.

    connect(manager.get(), &UIManager::NotifyFullScreen, this, &MainWindow::OnFullScreen);
    connect(manager.get(), &UIManager::NotifyViewTabChange, this, &MainWindow::OnViewtabChange);

    connect(ui->central_tab->cTabBar(), SIGNAL(sig_tabDrag(int, QPoint)), this,
            SLOT(slot_tabDrag(int, QPoint)));
    connect(ui->central_tab, SIGNAL(currentChanged(int)), this, SLOT(setMyCurrentIndex(int)));
    connect(manager.get(), SIGNAL(centralTabUpdate()), this, SLOT(updateCurrentIndex()));

    ui->actionLayerBar->setChecked(settings->show_property_bar);
    QFont bold = font();
    bold.setWeight(75);
    if (settings->language == 0)
        ui->action_Chinese->setFont(bold);
    else if (settings->language == 1)
        ui->action_English->setFont(bold);

    std::shared_ptr<CameraManager> cameras = CameraManager::instance();
    cameras->setCameraViewer(manager->GetCameraViewer());
    emit ui->central_tab->currentChanged(0);

    setFocusPolicy(Qt::StrongFocus);
    ui->edit_menu->menuAction()->setVisible(false);

    if (settings->windows_style == 1)
        manager->SetWindowsStyle(1);
    else if (settings->windows_style == 0)
        manager->SetWindowsStyle(0);

    camera_names = cameras->CameraList();
    // TODO: open "camera/last_camere_name" through the camera control panel
    // (CameraControl::OpenCamera) once the camera control dock lands.
}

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

bool MainWindow::usbEventResetsCameraList(bool in, bool cameraOpen, const QString &pluginName)
{
    if (!cameraOpen)
        return true;
    static const QStringList kArrival = {
        QStringLiteral("Virtual Camera"), QStringLiteral("DirectShow"),
        QStringLiteral("Wi-Fi Camera "), QStringLiteral("Plover Wi-Fi Camera")};
    if (kArrival.contains(pluginName))
        return true;
    return !in && pluginName == QLatin1String("Avocet");
}

void MainWindow::onUsbDeviceIn()
{
    qDebug() << "charu";
    std::shared_ptr<CameraManager> cameras = CameraManager::instance();
    const bool open = !cameras->IsNull();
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

void MainWindow::slot_tabDrag(int index, QPoint point)
{
    QWidget *viewer = ui->central_tab->widget(index);
    if (index <= 0 || !viewer || ui->central_tab->tabText(index) == tr("Fluo"))
        return;
    const QString text = ui->central_tab->tabText(index);
    auto *window = new CWidget(this);
    ui->central_tab->removeTab(index);
    connect(window, SIGNAL(sig_doubleClickedTitleBar()), this, SLOT(slot_tabBarDoubleClicked()));
    window->setWindowTitle(text);
    window->setFloating(true);
    window->setVisible(true);
    QIPDockWidget::setLayerWidget(window, viewer);
    window->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    window->setGeometry(point.x(), point.y(), width() / 2, height() / 2);
    std::shared_ptr<UIManager> manager = UIManager::instance();
    manager->AddTornOffViewer(viewer);
    manager->UpdateViewerActions(viewer);
}

void MainWindow::slot_tabBarDoubleClicked()
{
    qDebug() << "on double clicked";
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
    viewer->setParent(ui->central_tab);
    ui->central_tab->addTab(viewer, window->windowTitle());
    window->deleteLater();
    UIManager::instance()->RemoveTornOffViewer(viewer);
}

void MainWindow::setMyCurrentIndex(int index)
{
    SettingsManager::instance()->current_tab_index = index;
    currentTabChanged(index);
    ui->central_tab->setCurrentIndex(index);
}

void MainWindow::updateCurrentIndex()
{
    currentTabChanged(ui->central_tab->currentIndex());
}

void MainWindow::currentTabChanged(int index)
{
    auto *viewer = qobject_cast<PictureViewer *>(ui->central_tab->widget(index));
    if (!viewer)
        return;
    bool loaded = true;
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
    if (idx != 0)
        return;
    ui->actionSave->setEnabled(false);
    ui->actionSave_As->setEnabled(false);
    ui->actionRestore->setEnabled(false);
}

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
    manager->HandleKey(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(kToolButtonMime))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (ui->mainToolBar->geometry().contains(event->pos())) {
        ui->mainToolBar->dropEvent(event);
        return;
    }
    QByteArray bytes = event->mimeData()->data(QLatin1String(kToolButtonMime));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    qint32 id = -1;
    stream >> id;
    if (stream.status() != QDataStream::Ok)
        return;
    removeToolButton(id);
    event->acceptProposedAction();
}

void MainWindow::removeToolButton(int id)
{
    qDebug() << "removeAction" << id;
    ORVIK::GLOBAL::CustomToolbar::instance()->removeAction(id);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    auto step = [](const char *name) { qDebug() << "closeEvent:" << name; };
    {
        std::shared_ptr<UIManager> manager = UIManager::instance();
        std::shared_ptr<CameraManager> cameras = CameraManager::instance();
        step("UIManager::CloseCameraViewer");
        manager->CloseCameraViewer();
        step("CameraManager::Close");
        cameras->Close();
        step("UIManager::CloseTornOffViewers");
        manager->CloseTornOffViewers();
        step("UIManager::CloseAllViewerTabs");
        manager->CloseAllViewerTabs();
        // TODO: close the Z and XY stages once the stage hosts land.
        step("CameraManager::UnloadPlugins");
        cameras->UnloadPlugins();
        step("ImageProcessManager::UnloadPlugins");
        ImageProcessManager::instance()->UnloadPlugins();
        step("UIManager::UnloadPlugins");
        manager->UnloadPlugins();
        // TODO: unload the stage and turret plug-ins once their hosts land.
    }
    step("UIManager::release");
    UIManager::release();
    step("ImageProcessManager::release");
    ImageProcessManager::release();
    step("CameraManager::release");
    CameraManager::release();
    step("SettingsManager::SaveAll");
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

void MainWindow::on_action_settings_triggered()
{
    UIManager::instance()->ShowSystemSettings();
}

// The commands below come with the image, calibration, export, style,
// language and broadcast work; until then they do nothing.
void MainWindow::reboot() {}
void MainWindow::OnSave() {}
void MainWindow::OnSaveAs() {}
void MainWindow::OnImportCalibration(bool) {}
void MainWindow::OnExportCalibration(bool) {}
void MainWindow::reFreshCameralist() {}
void MainWindow::on_actionUndo_triggered() {}
void MainWindow::on_actionRedo_triggered() {}
void MainWindow::OnNightStyle() {}
void MainWindow::OnDayStyle() {}
void MainWindow::OnAbout() {}
void MainWindow::OnOpen() {}
void MainWindow::on_actionRestore_triggered() {}
void MainWindow::OnLanguageChinese() {}
void MainWindow::OnLanguageEnglish() {}
void MainWindow::OnImageSelected(QImage, QString) {}
void MainWindow::OnExportMeasure() {}
void MainWindow::OnPlayMedia() {}
void MainWindow::OnBroadcast(bool) {}
void MainWindow::OnSeeTheHelp() {}
void MainWindow::OnExportReport() {}
