// UIManager: the built-in layouts of customconfig.ini, full screen, and the
// user layout files.

#include "uimanager.h"

#include "backupcopy.h"
#include "ibackend.h"
#include "component/customconfig.h"
#include "component/customtoolbar.h"
#include "component/dialogseam.h"
#include "component/qipdockwidget.h"
#include "pictureviewer.h"
#include "settingsmanager.h"
#include "systemsettingsdlg.h"

#include <QAction>
#include <QDebug>
#include <QMainWindow>
#include <QMenuBar>
#include <QPluginLoader>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QFile>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <memory>

namespace ORVIK {
namespace GLOBAL {

namespace {

const QString kDesk = QStringLiteral("Tessaview Desk/");

// Page keys of the camera control dock, in layout-file order.
const char *const kPages[] = {"CameraList", "CameraParameter", "CaptureRecord",
                              "Exposure",   "ExtendedProperties", "Flip",
                              "WhiteBalance"};

// customconfig.ini (no text codec); one that exists but does not parse is
// first kept as customconfig.ini.bak (keepDamagedCustomConfig), since writing
// would drop it.
std::unique_ptr<QSettings> openLayoutStore(bool forWriting)
{
    // The copy has to be taken before the QSettings below is opened and written. A read-only
    // caller skips the check, as reading drops nothing.
    if (forWriting && !iniFileParses(customConfigPath()))
        keepDamagedCustomConfig();
    return std::make_unique<QSettings>(customConfigPath(), QSettings::IniFormat);
}

// Looks at direct children only, so the bar of a tab widget nested inside a page is not picked up.
// Null in gives null out, which lets callers test the result in one step.
QTabBar *tabBarOf(QTabWidget *tabs)
{
    return tabs ? tabs->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// restoreGeometry; a maximised window then also covers its screen's
// available area, which a desktop without window manager does not do for it.
void restoreWindowGeometry(QMainWindow *window, const QByteArray &geometry)
{
    // A missing key arrives here as an empty array; Qt then returns false and leaves the window as
    // it was.
    window->restoreGeometry(geometry);
    if (!window->isMaximized())
        return;
    const QScreen *screen = window->screen();
    if (screen && window->geometry() != screen->availableGeometry())
        window->setGeometry(screen->availableGeometry());
}

// A missing file or key reads as false.
bool readIniBool(const QString &key)
{
    QSettings ini(customConfigPath(), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    return ini.value(key, false).toBool();
}

} // namespace

// Takes the plug-ins down in a fixed order: end the runs, save the layout while the plug-in docks
// still exist, drop the back-end pointers, unload the libraries, then delete viewers without a
// parent. Unloading earlier would leave runs or saved pointers reaching into code that is gone.
void UIManager::UnloadPlugins()
{
    // Comes first because a cancelled run reports back through plug-in code that must still be
    // loaded.
    cancelPluginRuns();
    auto *window = qobject_cast<QMainWindow *>(parent);
    if (window) {
        std::unique_ptr<QSettings> config = openLayoutStore(true);
        QSettings &ini = *config;
        // Docks the floating panels before saveState below, so the stored state has them docked at
        // the next start.
        for (QDockWidget *dock : dock_list) {
            if (dock->isFloating()) {
                qDebug() << "UnloadPlugins" << dock->objectName();
                dock->setFloating(false);
            }
        }
        ini.setValue(QStringLiteral("Current/geometry"), window->saveGeometry());
        ini.setValue(QStringLiteral("Current/state"), window->saveState(0));
        if (!SettingsManager::instance()->help_status)
            ini.setValue(QStringLiteral("Install/firstStart"), false);
    }
    {
        // The lock covers the clearing alone; the unloading below runs without it, after no
        // back-end pointer can be fetched from the map any more.
        QMutexLocker lock(&m_backEndMutex);
        backend_map.clear();
    }
    for (QPluginLoader *loader : loaders) {
        // Deleting a QPluginLoader does not unload its library, so unload() is called explicitly;
        // it also deletes the plug-in's root object.
        loader->unload();
        delete loader;
    }
    loaders.clear();
    // The plug-in and fluorescence viewers belong to no widget while they
    // are out of a tab; the plug-ins that used them are gone now.
    for (const QPointer<UI::PictureViewer> &viewer : {plugin_viewer, fluo_viewer}) {
        // Both pointers name the same object when the Fluo back end supplied the viewer. The list
        // holds QPointer copies, so deleting through the first turns the second to null and the
        // viewer is not deleted twice.
        if (viewer && !viewer->parent())
            delete viewer.data();
    }
}

void UIManager::restoreCurrentLayout()
{
    auto *window = qobject_cast<QMainWindow *>(parent);
    if (!window)
        return;
    QSettings ini(customConfigPath(), QSettings::IniFormat);
    restoreWindowGeometry(window, ini.value(QStringLiteral("Current/geometry")).toByteArray());
    window->restoreState(ini.value(QStringLiteral("Current/state")).toByteArray(), 0);
}

// The group name is the key prefix exactly as stored, so "Defult" must keep its spelling. A group
// without entries yields empty arrays, and the window stays as it is.
void UIManager::applyLayout(const QString &group)
{
    auto *window = qobject_cast<QMainWindow *>(parent);
    if (!window)
        return;
    QSettings ini(customConfigPath(), QSettings::IniFormat);
    window->restoreState(ini.value(group + QStringLiteral("/state")).toByteArray(), 0);
    restoreWindowGeometry(window, ini.value(group + QStringLiteral("/geometry")).toByteArray());
}

// The stored layouts know the program's own docks only: the stage panels and
// the plug-ins' panels of the left area would stack under the Image Control
// dock and squeeze its camera list to a few rows. They share one tabbed place
// below it, and the Image Control dock keeps the larger part of the height.
void UIManager::arrangeLeftPanels()
{
    auto *window = qobject_cast<QMainWindow *>(parent);
    if (!window)
        return;
    QDockWidget *control = window->findChild<QDockWidget *>(QStringLiteral("Image Control"));
    // Without a docked Image Control panel on the left there is nothing to share the height with,
    // so the other docks stay where they are.
    if (!control || control->isFloating() || window->dockWidgetArea(control) != Qt::LeftDockWidgetArea)
        return;
    QList<QDockWidget *> panels;
    for (QDockWidget *dock : window->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (dock != control && !dock->isFloating() && window->dockWidgetArea(dock) == Qt::LeftDockWidgetArea)
            panels << dock;
    if (panels.isEmpty())
        return;
    // The XY stage first: the panel a user moves the specimen with.
    std::stable_partition(panels.begin(), panels.end(),
                          [](QDockWidget *d) { return d->objectName() == QLatin1String("XYStage Control"); });
    // Starts at 1 because the first panel is the one the others are stacked onto; a single panel
    // passes through untouched.
    for (int i = 1; i < panels.size(); ++i)
        window->tabifyDockWidget(panels.first(), panels.at(i));
    panels.first()->raise();
    // At least 600 is assumed, so a window not yet at its full size still gives usable parts: a
    // height of 400 counts as 600 and is split into 330 and 270, while 1000 gives 550 and 450.
    const int height = std::max(window->height(), 600);
    window->resizeDocks({control, panels.first()}, {height * 11 / 20, height * 9 / 20}, Qt::Vertical);
}

void UIManager::SetDefaultLayout()
{
    applyLayout(QStringLiteral("Defult"));
    // Once the window is laid out, with every plug-in's dock in place.
    QTimer::singleShot(0, this, &UIManager::arrangeLeftPanels);
    if (left_tab)
        left_tab->setCurrentIndex(0);
    if (fluo_lab_action) {
        // setChecked does not emit triggered, so the signal is sent by hand to make the connected
        // slots switch off as if the user had clicked.
        emit fluo_lab_action->triggered(false);
        fluo_lab_action->setChecked(false);
    }
}

// Unlike the default layout, this one leaves the page of left_tab alone and does not rearrange the
// left panels.
void UIManager::SetSimpleLayout()
{
    applyLayout(QStringLiteral("Simple"));
    if (fluo_lab_action) {
        emit fluo_lab_action->triggered(false);
        fluo_lab_action->setChecked(false);
    }
}

void UIManager::SetMeasureLayout()
{
    applyLayout(QStringLiteral("Measure"));
    if (left_tab)
        left_tab->setCurrentIndex(1);
    if (fluo_lab_action) {
        emit fluo_lab_action->triggered(false);
        fluo_lab_action->setChecked(false);
    }
}

// Saves the present layout to "Current" before changing anything, because ExitFullScreen rebuilds
// the window from there. A second call while in full screen leaves it.
void UIManager::ToggleFullScreen()
{
    if (full_screen) {
        ExitFullScreen();
        return;
    }
    auto *window = qobject_cast<QMainWindow *>(parent);
    if (!window)
        return;
    {
        std::unique_ptr<QSettings> ini = openLayoutStore(true);
        ini->setValue(QStringLiteral("Current/geometry"), window->saveGeometry());
        ini->setValue(QStringLiteral("Current/state"), window->saveState(0));
        // Puts the saved layout on disk at once, so it survives if the program stops while in full
        // screen.
        ini->sync();
        // Restoring a state can show tool bars and docks again, so the hiding below has to come
        // after it.
        window->restoreState(ini->value(QStringLiteral("Defult/state")).toByteArray(), 0);
    }
    if (left_docker)
        left_docker->hide();
    if (mainToolBar)
        mainToolBar->hide();
    if (menuBar)
        menuBar->hide();
    if (statusBar)
        statusBar->hide();
    if (QTabBar *bar = tabBarOf(central_tab))
        bar->hide();
    SettingsManager::instance()->show_property_bar = false;
    full_screen = true;
    emit NotifyFullScreen(true);
}

// Undoes ToggleFullScreen; outside full screen the same call just cancels shape creation in the
// current viewer.
void UIManager::ExitFullScreen()
{
    if (!full_screen) {
        if (current_viewer)
            current_viewer->CancelShapeCreation();
        return;
    }
    emit NotifyFullScreen(false);
    full_screen = false;
    SettingsManager::instance()->show_property_bar = true;
    if (mainToolBar)
        mainToolBar->show();
    if (menuBar)
        menuBar->show();
    if (statusBar)
        statusBar->show();
    if (QTabBar *bar = tabBarOf(central_tab))
        bar->show();
    // Runs after the bars are shown, so the saved state has the last word. left_docker is not
    // shown explicitly: its visibility is left to that state.
    if (auto *window = qobject_cast<QMainWindow *>(parent)) {
        QSettings ini(customConfigPath(), QSettings::IniFormat);
        window->restoreState(ini.value(QStringLiteral("Current/state")).toByteArray(), 0);
        restoreWindowGeometry(window, ini.value(QStringLiteral("Current/geometry")).toByteArray());
    }
}

void UIManager::SaveStyleAs()
{
    qDebug() << "SaveStyleAs";
    auto *window = qobject_cast<QMainWindow *>(parent);
    const QString path =
        UI::DialogSeam::getSaveFileName(nullptr, tr("Save as"),
                                        SettingsManager::instance()->dialogFolder(),
                                        tr("INI File(*.ini);;INI(*.ini)"));
    if (path.isEmpty() || !window)
        return;
    // settings_dlg is used below without a null test, so the dialogs have to be created first.
    createSettingsDialogs();
    // Has to come before QSettings writes to the chosen path, or the old content could no longer
    // be kept.
    keepUnparsableIni(path, QStringLiteral("layout file"));
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(kDesk + QStringLiteral("geometry"), window->saveGeometry());
    ini.setValue(kDesk + QStringLiteral("state"), window->saveState(0));
    ini.setValue(kDesk + QStringLiteral("order"), CustomToolbar::ReadIni());
    // Two flags are stored per page: "UI_" from the settings dialog and "Open_" from the
    // camera_basic group of customconfig.ini. LoadStyle uses the first to show a page and the
    // second to expand it.
    for (const char *page : kPages) {
        ini.setValue(kDesk + QStringLiteral("UI_") + QLatin1String(page),
                     settings_dlg->ReadIni(QLatin1String(page)));
    }
    for (const char *page : kPages) {
        ini.setValue(kDesk + QStringLiteral("Open_") + QLatin1String(page),
                     readIniBool(QStringLiteral("camera_basic/") + QLatin1String(page)));
    }
    if (fluo_lab_action)
        ini.setValue(kDesk + QStringLiteral("fluo_toolbar"), fluo_lab_action->isChecked());
    ini.sync();
}

void UIManager::LoadStyle()
{
    auto *window = qobject_cast<QMainWindow *>(parent);
    const QString path =
        UI::DialogSeam::getOpenFileName(nullptr, tr("Open Layout File"),
                                        SettingsManager::instance()->dialogFolder(),
                                        tr("INI File (*.ini);;INI(*.ini)"));
    if (path.isEmpty() || !window)
        return;
    QSettings ini(path, QSettings::IniFormat);
    // Both tests run before anything is changed, so a damaged file or an unrelated ini leaves the
    // present layout intact.
    if (!iniFileParses(path) || !ini.contains(kDesk + QStringLiteral("state"))) {
        UI::DialogSeam::messageBox(parent, QMessageBox::Warning, tr("Open Layout File"),
                                   tr("This is not a layout file: ") + path);
        return;
    }
    createSettingsDialogs();
    window->restoreState(ini.value(kDesk + QStringLiteral("state")).toByteArray(), 0);
    restoreWindowGeometry(window, ini.value(kDesk + QStringLiteral("geometry")).toByteArray());
    // The order has to be written before the toolbar is loaded again on the next line.
    CustomToolbar::WriteIni(ini.value(kDesk + QStringLiteral("order")).toString());
    CustomToolbar::instance()->LoadToolbar(false);
    // A key missing from the file counts as false, so a layout without an entry for a page hides
    // and collapses that page.
    const auto flag = [&ini](const char *key) {
        return ini.value(kDesk + QLatin1String(key), false).toBool();
    };
    settings_dlg->SetCameraListChecked(flag("UI_CameraList"));
    settings_dlg->SetCameraParameterChecked(flag("UI_CameraParameter"));
    settings_dlg->SetCaptureRecordChecked(flag("UI_CaptureRecord"));
    settings_dlg->SetExposureChecked(flag("UI_Exposure"));
    settings_dlg->SetExtendedPropertiesChecked(flag("UI_ExtendedProperties"));
    settings_dlg->SetFlipChecked(flag("UI_Flip"));
    settings_dlg->SetWhiteBalanceChecked(flag("UI_WhiteBalance"));
    settings_dlg->SetBlackBalanceChecked(flag("UI_BlackeBalance"));
    // The settings dialog's switches only store "UIDisplay/": the dock's
    // pages follow them here.
    for (const char *page : kPages)
        SetCameraPageShown(QLatin1String(page), flag((QByteArray("UI_") + page).constData()));
    SetCameraPageShown(QStringLiteral("BlackBalance"), flag("UI_BlackeBalance"));
    for (const char *page : kPages)
        ExpandCameraPage(QLatin1String(page), flag((QByteArray("Open_") + page).constData()));
    if (fluo_lab_action) {
        const bool on = flag("fluo_toolbar");
        // Here the check mark is set before the signal goes out, so slots that read isChecked see
        // the loaded value.
        fluo_lab_action->setChecked(on);
        emit fluo_lab_action->triggered(on);
    }
}

} // namespace GLOBAL
} // namespace ORVIK
