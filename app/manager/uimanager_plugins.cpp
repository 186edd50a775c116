// UIManager: the processing plug-in host, the live plug-in runs with their
// result tabs and the plug-ins' requests.

#include "uimanager.h"

#include "cameracontrol.h"
#include "cameramanager.h"
#include "cameraviewer.h"
#include "captureandrecord.h"
#include "component/dialogseam.h"
#include "component/qipdockwidget.h"
#include "galleryview.h"
#include "ibackend.h"
#include "ipluginevent.h"
#include "iui.h"
#include "kxdata.h"
#include "pictureviewer.h"
#include "pluginproxymanager.h"
#include "settingsmanager.h"
#include "stillfilename.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QPluginLoader>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>

namespace ORVIK {
namespace GLOBAL {

using INTERFACES::IBackEnd;
using INTERFACES::IUI;
using INTERFACES::PluginMenuEntry;

namespace {

// Hosts the processing plug-ins. LoadPlugins opens the libraries, connects their signals by
// signature and registers back ends by name; the menu and tool bar builders read that register, so
// they must run later. Toggling a run action leads to startRun or stopRun, which give orders
// through PluginProxyManager, and pluginFinished reports back. Two members tie this together:
// plugin_result_map holds the viewers of live runs under their action text, and task_running stays
// set from a stop or cancel order until the report, refusing new clicks meanwhile.
QMutex g_pluginFolderMutex;
// Empty until setPluginFolder is called; pluginFolder() then answers "Plugins" beside the
// executable. The mutex above guards both access paths.
QString g_pluginFolder;

// How long the exit waits for a cancelled run to report that it finished.
constexpr int kCancelWaitMs = 5000;

// Passes null through, so callers need one test for both a missing control and a missing page.
QWidget *captureRecordPage(CameraControl *control)
{
    return control ? control->captureRecordPage() : nullptr;
}

// Looks up a text put together at run time in the UIManager context. Without a matching entry,
// translate() gives the text back unchanged.
QString retranslate(const QString &text)
{
    return QCoreApplication::translate("ORVIK::GLOBAL::UIManager", text.toUtf8().constData());
}

// Viewer file paths that name no file: stopped runs, live runs, the count
// view and unsaved new frames.
bool namesNoFile(const QString &path)
{
    // The comparisons depend on the paths having been set from the same translated texts: startRun
    // uses the action text, stopRun uses "Stitch*" or "EDF*". Such a path makes SaveViewerTab ask
    // for a file name instead of writing to it.
    return path == UIManager::tr("Stitch") + QLatin1Char('*')
           || path == UIManager::tr("EDF") + QLatin1Char('*') || path == UIManager::tr("New*")
           || path == QLatin1String("count_viewer") || path == QLatin1String("finishCountImg")
           || path == UIManager::tr("Auto Stitch") || path == UIManager::tr("Manual Stitch")
           || path == UIManager::tr("Realtime Extended Depth of Focus")
           || path == UIManager::tr("Fluo EDF");
}

// Connects by signature when the plug-in offers its end of the row: a plug-in
// without that signal or slot takes no part in it (a camera plug-in has none
// of the processing rows). A missing host end still fails loudly in Qt.
bool connectOffered(const QObject *plugin, const QObject *sender, const char *signal,
                    const QObject *receiver, const char *method,
                    Qt::ConnectionType type = Qt::AutoConnection)
{
    // The leading digit is the mark that SIGNAL() and SLOT() put in front, 2 for a signal and 1
    // for a slot. The meta-object knows names without it, so "2signal_paint()" is looked up as
    // "signal_paint()".
    const QMetaObject *meta = plugin->metaObject();
    if (plugin == sender
        && meta->indexOfSignal(QMetaObject::normalizedSignature(signal + 1).constData()) < 0)
        return false;
    // indexOfMethod covers signals as well as slots, so either kind of receiving end is found.
    if (plugin == receiver
        && meta->indexOfMethod(QMetaObject::normalizedSignature(method + 1).constData()) < 0)
        return false;
    return QObject::connect(sender, signal, receiver, method, type);
}

} // namespace

void UIManager::setPluginFolder(const QString &folder)
{
    QMutexLocker lock(&g_pluginFolderMutex);
    g_pluginFolder = folder;
}

QString UIManager::pluginFolder()
{
    QMutexLocker lock(&g_pluginFolderMutex);
    // The default is worked out on each call and not stored, so a folder set later still takes
    // effect.
    if (!g_pluginFolder.isEmpty())
        return g_pluginFolder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Plugins");
}

// Can be called before the menus and the tool bar are built, and has to be: both work from
// backend_names and backend_map, which are filled here.
void UIManager::LoadPlugins()
{
    backend_names.clear();
    if (central_tab) {
        // UniqueConnection keeps a repeated call from delivering each tab change twice.
        connect(central_tab, &QTabWidget::currentChanged, this, &UIManager::onCurrentChanged,
                Qt::UniqueConnection);
    }
    const QDir folder(pluginFolder());
    // No fallback to the application folder when "Plugins" is missing.
    const QFileInfoList files = folder.exists()
                                    ? folder.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)
                                    : QFileInfoList();
    // Files come sorted by name without regard to case, which fixes the load order, the order of
    // the plug-in menus and which back end is first to ask for a viewer.
    for (const QFileInfo &file : files) {
        auto *loader = new QPluginLoader(file.absoluteFilePath());
        QObject *object = loader->instance();
        // A file that is not a loadable plug-in has no instance; its loader is dropped and the
        // loop goes on with the next file.
        if (!object) {
            delete loader;
            continue;
        }
        // The loader is kept because UnloadPlugins needs it to unload the library.
        loaders.append(loader);
        connectPluginObject(object);

        // qt_metacast returns a pointer already adjusted to the named interface, so the cast from
        // void is exact; a plug-in without that interface gives null. One object may offer several
        // interfaces, hence separate tests instead of an else chain.
        if (auto *ui = static_cast<IUI *>(object->qt_metacast(ORVIK_UI_INTERFACE_IID))) {
            ui->SetParentWidget(parent);
            ui_map.insert(ui->GetTitle(), ui);
        }
        auto *backEnd = static_cast<IBackEnd *>(object->qt_metacast(ORVIK_BACKEND_INTERFACE_IID));
        if (backEnd) {
            const QString name = backEnd->GetName();
            qDebug() << "backendInterface name:" << name;
            {
                QMutexLocker lock(&m_backEndMutex);
                // A second back end with the same name replaces the first in the map.
                backend_map.insert(name, backEnd);
            }
            // The list keeps load order for the menus, while backend_map is sorted by name.
            backend_names.append(name);
            // One viewer is created at most: after the first back end that asks for it,
            // plugin_viewer is set and this branch is skipped.
            if (backEnd->NeedPluginViewer() && !plugin_viewer) {
                plugin_viewer = new UI::PictureViewer(nullptr);
                plugin_viewer->SetMovieMode(false);
                const bool fluo = name == tr("Fluo");
                if (fluo) {
                    // Both members now point to one and the same viewer, which UnloadPlugins takes
                    // into account when it deletes them.
                    fluo_viewer = plugin_viewer;
                    plugin_viewer->setLiveView(false);
                }
                plugin_viewer->SetZoomModeTimesTwo(true);
                makeViewerConnections(object, plugin_viewer, fluo);
            }
        }
        // Plug-ins without the event interface get no connection to the relay.
        if (object->qt_metacast(ORVIK_PLUGINEVENT_INTERFACE_IID))
            connectEventRelay(object);
    }
    // Sent once all plug-ins are connected, so each one that listens starts with the present scale
    // without asking.
    on_send_Scale();
}

// The host knows plug-in classes by their meta-object alone, so the rows are signature strings and
// not member pointers. Many form a request and its answer: a plug-in signal calls a slot here, and
// that slot emits the signal connected back to the plug-in.
void UIManager::connectPluginObject(QObject *object)
{
    connectOffered(object, object, "2signal_display_image(ORVIK::GENERAL::KxData*)", this,
                   "1Display_image(ORVIK::GENERAL::KxData*)");
    connectOffered(object, object, "2Signal_getCurrentData(int)", this, "1onSendCurrentData(int)");
    // The answer to the request above is a broadcast: each plug-in with this slot receives the
    // frame, not just the one that asked.
    connectOffered(object, this, "2SendCurrentData(ORVIK::GENERAL::KxData*)", object,
                   "1GetCurrentData(ORVIK::GENERAL::KxData*)");
    connectOffered(object, object, "2signal_paint()", this, "1on_Mpaint()");
    connectOffered(object, object, "2signal_GetPoints()", this, "1on_GetPoints()");
    connectOffered(object, this, "2send_Mpoints(std::vector<std::vector<QPointF>>)", object,
                   "1get_Mpoints(std::vector<std::vector<QPointF>>)");
    connectOffered(object, this, "2Signal_RefreshSegState()", object, "1RefreshSegState()");
    connectOffered(object, object, "2signal_sendclearPaint()", this, "1onClearPaint()");
    connectOffered(object, this, "2Signal_sendViewType(int)", object, "1Get_ViewType(int)");
    // ongetIsOpenCountView answers through the signal in the next row, possibly twice; the last
    // value received is the valid one.
    connectOffered(object, object, "2signal_getIsOpenCountView()", this, "1ongetIsOpenCountView()");
    connectOffered(object, this, "2Signal_isOpenCountView(bool)", object,
                   "1Get_isOpenCountView(bool)");
    connectOffered(object, object, "2signal_centerpoint(QPointF)", this,
                   "1on_centerpoint(QPointF)");
    connectOffered(object, object, "2signal_send_getScale()", this, "1on_send_Scale()");
    connectOffered(object, this, "2signal_sendScale(QString, QString, float)", object,
                   "1on_getScale(QString, QString, float)");
    connectOffered(object, this, "2signal_count_CloseTab(bool)", object,
                   "1on_count_CloseTab(bool)");
}

// Connects the back end that supplied plugin_viewer with that viewer and with the tab slots of
// this class.
void UIManager::makeViewerConnections(QObject *object, QObject *viewer, bool fluo)
{
    if (fluo)
        connectOffered(object, viewer, "2send_signal_fluoMerge()", object,
                       "1on_viewer_fluoMerge()");
    connectOffered(object, object, "2removepicViewTab()", this, "1removeTab()");
    connectOffered(object, object, "2removeFluoToolBar()", this, "1on_removeFluoToolBar()");
    connectOffered(object, object, "2addpicViewTab()", this, "1addTab()");
    connectOffered(object, this, "2close_fluocase()", object, "1close_case()");
    // Connected before the viewer's own slot for the same signal. Qt calls slots in the order they
    // were connected, so the Fluo tab comes to the front before the image is displayed.
    connectOffered(object, object, "2display_plugin_image(ORVIK::GENERAL::KxData*)", this,
                   "1setCurrentTab()");
    connectOffered(object, object, "2display_plugin_image(ORVIK::GENERAL::KxData*)", viewer,
                   "1on_display_image_fluo(ORVIK::GENERAL::KxData*)");
    // The cast is unchecked, so callers must pass a PictureViewer; LoadPlugins does.
    connectResultViewer(static_cast<UI::PictureViewer *>(viewer));
    connectOffered(object, object, "2signal_GetFluoPoints()", viewer, "1on_getAllanno()");
    connectOffered(object, viewer, "2signal_send_points(std::vector<std::vector<QPointF>>)", object,
                   "1getAllannopoints(std::vector<std::vector<QPointF>>)");
    connectOffered(object, object, "2signal_send_paint()", viewer, "1on_paint()");
    connectOffered(object, object, "2signal_deletSelectAnno(qreal)", viewer,
                   "1on_deletSelectAnno(qreal)");
    connectOffered(object, object, "2send_setpcolor(int)", this, "1setpcolor(int)");
    connectOffered(object, viewer, "2siganl_sendFChangedtoFluo(QImage)", object,
                   "1on_FChangedtoFluo(QImage)");
    connectOffered(object, object, "2signal_send_clearViewData()", viewer, "1on_clearViewData()");
}

// Serves the plug-in viewer and the viewers of depth-of-focus runs. startRun does not call it for
// stitch viewers.
void UIManager::connectResultViewer(UI::PictureViewer *viewer)
{
    connect(viewer, &UI::PictureViewer::OverlayerChanged, this, &UIManager::onOverlayerChanged);
    connect(viewer, &UI::PictureViewer::SetShapeType2Select, this,
            &UIManager::onDisableCreateShape);
    // The signal and the slot are named with their full parameter lists to pick this
    // eight-argument form among overloads.
    connect(viewer,
            QOverload<QVector<double>, QVector<double>, QVector<double>, QVector<double>, int, int,
                      double, bool>::of(&UI::PictureViewer::imageHistogrameChanged),
            this,
            QOverload<QVector<double>, QVector<double>, QVector<double>, QVector<double>, int, int,
                      double, bool>::of(&UIManager::onImageUpdateHistogram));
    connect(viewer, &UI::PictureViewer::imageHistlightChanged, this,
            &UIManager::onImageSetHistLightSourse);
}

// Wires one plug-in to PluginProxyManager, through which run orders and plug-in events travel. The
// rows depend on the back end's name or the UI title.
void UIManager::connectEventRelay(QObject *object)
{
    PluginProxyManager *proxy = PluginProxyManager::instance();
    connectOffered(object, object, "2CloseCamera()", proxy, "1onCloseCamera()");
    connectOffered(object, object, "2ReopenCamera(QString)", proxy, "1onReopenCamera(QString)");
    // The relay outlives every manager: the manager is the context, so the
    // connection goes with it.
    connect(
        proxy, &PluginProxyManager::pluginFinished, this,
        [this](bool finished) {
            qDebug() << "plugin finished:" << finished;
            // The direct connection runs this in the thread that emits, so the flag clears without
            // waiting for an event loop. The reported value is just logged: a failed run frees the
            // actions too. Several event plug-ins mean several such connections, which set the
            // same value.
            task_running = false;
        },
        Qt::DirectConnection);

    auto *backEnd = static_cast<IBackEnd *>(object->qt_metacast(ORVIK_BACKEND_INTERFACE_IID));
    auto *ui = static_cast<IUI *>(object->qt_metacast(ORVIK_UI_INTERFACE_IID));
    if (backEnd) {
        const QString name = backEnd->GetName();
        // The names are compared in translated form, so GetName() has to return the text in the
        // language in use.
        if (name == tr("Image Stitch")) {
            connectOffered(object, object, "2AutoSaveEvent(QImage*)", proxy,
                           "1onAutoSaveEvent(QImage*)");
            // A blocking queued connection holds the plug-in's thread until the slot has returned,
            // so the pointers passed stay valid for that time. The emit has to come from a thread
            // other than the relay's, or it would wait for itself.
            connectOffered(object, object, "2PreviewEvent(ORVIK::GENERAL::KxData*, void*, void*)",
                           proxy, "1onPreviewEvent(ORVIK::GENERAL::KxData*, void*, void*)",
                           Qt::BlockingQueuedConnection);
            connectOffered(object, object, "2CloseAutoExposeEvent()", proxy,
                           "1onCloseAutoExposeEvent()");
            connectOffered(object, object, "2CloseAWBEvent()", proxy, "1onCloseAWBEvent()");
            connectOffered(object, proxy, "2EnableStitchThread(int)", object,
                           "1onEnableStitchThread(int)");
            connect(proxy, &PluginProxyManager::ClosePluginViewer, this,
                    &UIManager::OnClosePluginViewer);
            connectOffered(object, proxy, "2AddStitchImage()", object, "1onAddStitchImage()");
            connectOffered(object, proxy, "2SetStitchMode(bool)", object, "1onSetStitchMode(bool)");
            connectOffered(object, proxy, "2TestError()", object, "1onTestError()");
        } else if (name == tr("Extended Depth of Focus")) {
            connectOffered(object, proxy, "2EnableMergeThread(int)", object,
                           "1onEnableMergeThread(int)");
            // Blocking for the same reason as the stitch preview. While the GUI waits for such a
            // run it must keep serving events, as cancelPluginRuns does.
            connectOffered(object, object, "2mergeEvent(ORVIK::GENERAL::KxData*, int, void*)",
                           proxy, "1onMergeEvent(ORVIK::GENERAL::KxData*, int, void*)",
                           Qt::BlockingQueuedConnection);
            connect(proxy, &PluginProxyManager::ClosePluginViewer, this,
                    &UIManager::OnClosePluginViewer);
            connectOffered(object, object, "2AutoSaveEvent(QImage*)", proxy,
                           "1onAutoSaveEvent(QImage*)");
        } else if (name == tr("Fluo")) {
            connectOffered(object, object, "2AutoSaveEvent(QImage*)", proxy,
                           "1onAutoSaveEvent(QImage*)");
            connectOffered(object, object, "2CloseAutoExposeEvent()", proxy,
                           "1onCloseAutoExposeEvent()");
            connectOffered(object, object, "2CloseAWBEvent()", proxy, "1onCloseAWBEvent()");
            connectOffered(object, proxy, "2sendFluoPoint(std::vector<QPointF>)", object,
                           "1onFluoPoint(std::vector<QPointF>)");
            connectOffered(object, proxy, "2sendIRXStatus(bool)", object, "1onIRXStatus(bool)");
        }
    } else if (ui && ui->GetTitle() == tr("IRX")) {
        // The status enters the relay here; the Fluo back end is connected to the relay's
        // sendIRXStatus above, so the two plug-ins have no direct link.
        connectOffered(object, object, "2IRXStatusEvent(bool)", proxy, "1onIRXStatusEvent(bool)");
    }
}

// Builds one top-level menu per back end that has entries. backend_names supplies the load order,
// backend_map the pointer; a name without a back end is passed over.
void UIManager::load_plugin_menu()
{
    if (!menuBar)
        return;
    const QStringList names = backend_names;
    for (const QString &name : names) {
        IBackEnd *backEnd = nullptr;
        {
            // The lock is held for the lookup alone, so the plug-in is called without it.
            QMutexLocker lock(&m_backEndMutex);
            backEnd = backend_map.value(name);
        }
        if (!backEnd)
            continue;
        const QVector<PluginMenuEntry> entries = backEnd->GetMenuEntries();
        if (entries.isEmpty())
            continue;
        auto *menu = new QMenu(backEnd->GetName(), menuBar);
        menuBar->addMenu(menu);
        QList<QAction *> bar = menuBar->actions();
        if (bar.size() > 3) {
            // The new menu was added last and moves to index 3. Adding an action a widget already
            // has moves it to the end, so adding the whole list again puts the bar in list order:
            // A, B, C, D, P becomes A, B, C, P, D. A later plug-in also lands at index 3, in front
            // of P. With three entries or fewer the menu stays last.
            bar.move(bar.size() - 1, 3);
            menuBar->addActions(bar);
        }

        // Entries are sorted by level first, so a submenu exists before its children are added,
        // whatever order the plug-in lists them in.
        QVector<PluginMenuEntry> levels[3];
        for (const PluginMenuEntry &entry : entries) {
            qDebug() << "level" << entry.level << " name:" << entry.name << " father_name"
                     << entry.father_name;
            // Levels outside 0 to 2 would index past the array and are left out.
            if (entry.level >= 0 && entry.level <= 2)
                levels[entry.level].append(entry);
        }
        QMap<QString, QMenu *> menus;
        // Entries of the first level name the back end itself as their father, so its menu has to
        // be in the map from the start.
        menus.insert(backEnd->GetName(), menu);
        for (const QVector<PluginMenuEntry> &level : levels) {
            for (const PluginMenuEntry &entry : level) {
                // An entry whose father is not in the map is skipped. Fathers are found by name,
                // so of two submenus with the same name the later one receives the children.
                QMenu *father = menus.value(entry.father_name);
                if (father)
                    addPluginMenuEntry(father, entry, menus);
            }
        }
    }
}

// Adds one entry below father, by kind: 0 a submenu, 1 a dock of the main window, 2 an action that
// may start a run, 3 a window of its own. An unknown kind adds nothing.
void UIManager::addPluginMenuEntry(QMenu *father, const PluginMenuEntry &entry,
                                   QMap<QString, QMenu *> &menus)
{
    auto *window = qobject_cast<QMainWindow *>(parent);
    const QFont font(QStringLiteral("微软雅黑"), 12);
    switch (entry.kind) {
    case 0:
        // Registered under its name, so entries that follow can use this submenu as their father.
        menus.insert(entry.name, father->addMenu(entry.name));
        break;
    case 1: {
        QAction *action = father->addAction(entry.name);
        action->setCheckable(true);
        // A null widget gets its action but no dock.
        if (!entry.widget)
            break;
        auto *dock = new QIPDockWidget(parent);
        connect(dock, &QDockWidget::dockLocationChanged, this, &UIManager::onDockChanged);
        // Check mark and dock follow each other without a loop: visibility calls setChecked, which
        // does not emit triggered, and only triggered shows or hides the dock.
        connect(dock, &QDockWidget::visibilityChanged, action, &QAction::setChecked);
        connect(action, &QAction::triggered, dock, &QWidget::setVisible);
        QIPDockWidget::setLayerWidget(dock, entry.widget);
        dock->setWindowTitle(entry.widget->windowTitle());
        // saveState and restoreState recognise a dock by its object name, so this has to be unique
        // and the same at each start.
        dock->setObjectName(entry.widget->objectName() + QStringLiteral("_core"));
        if (window)
            window->addDockWidget(Qt::DockWidgetArea(dock->dockArea()), dock);
        dock->hide();
        action_docks.insert(action, dock);
        // UnloadPlugins goes through this list to dock floating panels before it saves the layout.
        dock_list.append(dock);
        break;
    }
    case 2: {
        QAction *action = father->addAction(entry.name);
        action->setFont(font);
        // startRun looks through this map for other checked actions, and OnClosePluginViewer uses
        // it to find the action of a closed run.
        plugin_action_map.insert(entry.name, action);
        action->setCheckable(true);
        const bool stitch = entry.name == tr("Auto Stitch") || entry.name == tr("Manual Stitch");
        const bool merge = entry.name == tr("Realtime Extended Depth of Focus")
                           || entry.name == tr("Fluo EDF");
        // Other names stay plain checkable actions that start no run from here.
        if (!stitch && !merge)
            break;
        // A run needs a camera picture, so the action stays disabled until cameraPreviewChanged
        // says otherwise.
        action->setEnabled(false);
        // toggled also fires when code changes the check mark. That is why the places that reset a
        // mark block the action's signals, or they would start or stop a run.
        if (stitch)
            connect(action, &QAction::toggled, this, &UIManager::onStitchActionClicked);
        else
            connect(action, &QAction::toggled, this, &UIManager::onMergeActionClicked);
        if (camera_control)
            connect(camera_control, &CameraControl::cameraPreviewChanged, action,
                    &QAction::setEnabled);
        break;
    }
    case 3: {
        QAction *action = father->addAction(entry.name);
        action->setFont(font);
        plugin_action_map.insert(entry.name, action);
        action->setCheckable(true);
        if (!entry.widget)
            break;
        // This dock is not added to the main window, so the saved layouts do not cover it and it
        // gets no object name.
        auto *dock = new QIPDockWidget(parent);
        connect(dock, &QDockWidget::visibilityChanged, action, &QAction::setChecked);
        connect(action, &QAction::triggered, dock, &QWidget::setVisible);
        QIPDockWidget::setLayerWidget(dock, entry.widget);
        dock->setWindowTitle(entry.widget->windowTitle());
        dock->hide();
        dock->setFloating(true);
        // Comes after setFloating, which sets window flags of its own and would replace these.
        dock->setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint
                             | Qt::WindowCloseButtonHint);
        dock->setAllowedAreas(Qt::NoDockWidgetArea);
        break;
    }
    default:
        break;
    }
}

// Called again whenever the bar is rebuilt, so all connections from the long-lived fluo_lab_action
// are unique ones.
void UIManager::CreatePluginToolBar(QToolBar *bar)
{
    if (!bar)
        return;
    QMap<QString, IBackEnd *> map;
    {
        // Copying the map keeps the lock short: the plug-ins are asked for their widgets after it
        // is released.
        QMutexLocker lock(&m_backEndMutex);
        map = backend_map;
    }
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        QWidget *widget = it.value()->GetToolBarWidget();
        if (!widget)
            continue;
        // A widget in a tool bar is shown and hidden through the action returned here, not through
        // its own setVisible.
        QAction *action = bar->addWidget(widget);
        if (it.key() != tr("Fluo"))
            continue;
        fluo_toolbar_action = action;
        if (!fluo_lab_action)
            continue;
        // The bar is rebuilt when its order changes: connect once.
        connect(fluo_lab_action, &QAction::triggered, action, &QAction::setVisible,
                Qt::UniqueConnection);
        // A rebuilt bar brings a new action, which is visible by default and has to take over the
        // present switch position.
        action->setVisible(fluo_lab_action->isChecked());
        connectOffered(widget, fluo_lab_action, "2triggered(bool)", widget, "1on_setPcolor(bool)",
                       Qt::UniqueConnection);
        connect(fluo_lab_action, &QAction::triggered, this, &UIManager::onSetFluoSetting,
                Qt::UniqueConnection);
        connectOffered(widget, fluo_lab_action, "2triggered(bool)", widget, "1StartFluoCase(bool)",
                       Qt::UniqueConnection);
        // The value is read before the emit because onSetFluoSetting, one of the slots reached,
        // writes the same setting. Emitting replays the stored switch to the new widget;
        // setChecked then brings the check mark in line without a second signal.
        const bool on = SettingsManager::instance()->fluo_toolbar;
        emit fluo_lab_action->triggered(on);
        fluo_lab_action->setChecked(on);
    }
}

QString UIManager::UniqueFileName(const QFileInfo &file)
{
    return UI::StillFileName::uniqueFileName(file);
}

// c is the length of one pixel in micrometres, as unit 3 passes it on unchanged. With c = 0.5 the
// value is 0.00005 cm, 0.0005 mm, 0.5 µm or about 0.0000197 inch. Any other unit means pixels with
// a factor of 1 and ignores c. Output pointers may be null when a caller does not need that part.
void UIManager::scaleTexts(int unit, float c, QString *length, QString *area, float *value)
{
    QString len = QStringLiteral("(px)");
    QString sq = QStringLiteral("(px²)");
    float v = 1.0f;
    switch (unit) {
    case 1:
        len = QStringLiteral("(cm)");
        sq = QStringLiteral("(cm²)");
        v = c / 10000.0f;
        break;
    case 2:
        len = QStringLiteral("(mm)");
        sq = QStringLiteral("(mm²)");
        v = c / 1000.0f;
        break;
    case 3:
        len = QStringLiteral("(µm)");
        sq = QStringLiteral("(µm²)");
        v = c;
        break;
    case 4:
        len = QStringLiteral("(inch)");
        sq = QStringLiteral("(inch²)");
        v = c / 10000.0f / 2.54f;
        break;
    default:
        break;
    }
    if (length)
        *length = len;
    if (area)
        *area = sq;
    if (value)
        *value = v;
}

// Answers a plug-in's request, and LoadPlugins calls it too. The signal goes to all connected
// plug-ins.
void UIManager::on_send_Scale()
{
    auto settings = SettingsManager::instance();
    QString length;
    QString area;
    float value = 1.0f;
    scaleTexts(settings->displayLengthUnit(), settings->scale, &length, &area, &value);
    emit signal_sendScale(length, area, value);
}

void UIManager::onCurrentChanged(int index)
{
    if (!central_tab)
        return;
    // An index of -1, sent when the last tab goes, has no widget, so no view type is sent then.
    if (auto *viewer = qobject_cast<UI::PictureViewer *>(central_tab->widget(index))) {
        // Type 2 is the count view, 1 another viewer, and 0 the camera viewer or whatever viewer
        // sits in the first tab.
        int type = 0;
        if (viewer->filePath() == QLatin1String("count_viewer"))
            type = 2;
        else if (viewer != camera_viewer && index != 0)
            type = 1;
        emit Signal_sendViewType(type);
    }
    emit Signal_RefreshSegState();
}

// True means the click was refused and the caller must stop. The action has already changed when
// its signal arrives, so the mark is put back here, with signals blocked so that this does not
// count as another click.
bool UIManager::refuseWhileRunning(QAction *action, bool checked)
{
    if (!task_running)
        return false;
    if (action) {
        const QSignalBlocker blocker(action);
        action->setChecked(!checked);
    }
    UI::DialogSeam::messageBox(parent, QMessageBox::Warning, tr("Warning"),
                               tr("The task is running, please try again later!"));
    return true;
}

void UIManager::onMergeActionClicked(bool checked)
{
    qDebug() << "onMergeActionClicked" << checked;
    // sender() is valid only while a signal is being delivered; a direct call finds no action and
    // does nothing beyond the running check.
    auto *action = qobject_cast<QAction *>(sender());
    if (refuseWhileRunning(action, checked) || !action)
        return;
    if (checked)
        startRun(action, false);
    else
        stopRun(action, false);
}

void UIManager::onStitchActionClicked(bool checked)
{
    qDebug() << "onStitchActionClicked" << checked;
    auto *action = qobject_cast<QAction *>(sender());
    if (refuseWhileRunning(action, checked) || !action)
        return;
    if (checked)
        startRun(action, true);
    else
        stopRun(action, true);
}

// Starts a live run for a checked action: refuse if another one is on, quiet the camera panel,
// make a viewer with its tab, then give the order. The action text is the run's key in the maps,
// its tab title and its viewer's file path.
void UIManager::startRun(QAction *action, bool stitch)
{
    const QString text = action->text();
    // Has to be read before pauseCameraPanel clears the switch; stopRun and onViewerTabClose put
    // this value back.
    if (camera_control)
        saved_auto_expose = camera_control->IsAutoExposeChecked();
    // This one action may stay checked beside the new run; any other checked action refuses it.
    const QString mayStayOpen = stitch ? tr("Static Stitch") : tr("Extended Depth of Focus");
    for (auto it = plugin_action_map.constBegin(); it != plugin_action_map.constEnd(); ++it) {
        if (!it.value()->isChecked() || it.key() == text || it.key() == mayStayOpen)
            continue;
        UI::DialogSeam::messageBox(parent, QMessageBox::Warning, tr("Image Stitch"),
                                   retranslate(it.key() + tr(" alread start, please finish it!")));
        // Without the blocker, unchecking would emit toggled(false) and call stopRun for a run
        // that did not start.
        const QSignalBlocker blocker(action);
        action->setChecked(false);
        return;
    }

    auto leaveHdRoi = [this] {
        if (camera_viewer && camera_viewer->isHDROI())
            camera_viewer->OnExitHDROI();
    };
    auto pauseCameraPanel = [this] {
        if (!camera_control)
            return;
        // Auto exposure is switched off and the capture page disabled for the length of the run;
        // stopping or closing the run undoes both.
        camera_control->SetAutoExposeChecked(false);
        if (QWidget *page = captureRecordPage(camera_control))
            page->setEnabled(false);
    };
    if (stitch) {
        pauseCameraPanel();
        leaveHdRoi();
        PluginProxyManager::instance()->onSetStitchMode(text == tr("Manual Stitch"));
    } else {
        leaveHdRoi();
        pauseCameraPanel();
        QThread::msleep(50);
    }

    // Has no parent at first; addTab makes the tab widget its owner.
    auto *viewer = new UI::PictureViewer(nullptr);
    IBackEnd *backEnd = nullptr;
    {
        QMutexLocker lock(&m_backEndMutex);
        backEnd = backend_map.value(stitch ? tr("Image Stitch") : tr("Extended Depth of Focus"));
    }
    if (stitch) {
        qDebug() << "plugins" << backend_map.keys() << "bool" << (backEnd != nullptr)
                 << "stitchPlugin" << static_cast<void *>(backEnd);
    }
    // The back end must know its viewer before the run is enabled at the end of this method.
    if (backEnd)
        backEnd->SetViewer(viewer);
    viewer->SetMovieMode(true);

    // Membership in this map is what makes a viewer a live run for onViewerTabClose and
    // cancelPluginRuns.
    plugin_result_map.insert(text, viewer);
    viewer->setFilePath(text);
    if (central_tab) {
        const int index = central_tab->addTab(viewer, text);
        central_tab->setCurrentIndex(index);
    }
    const QSize size = CameraManager::instance()->GetCurrentPreviewIndex();
    // A stitched image grows beyond one frame, so its scene gets three frame widths and heights: a
    // preview of 1920 x 1080 gives 5760 x 3240.
    const int factor = stitch ? 3 : 1;
    // No open camera answers an invalid size: the viewer keeps its own scene.
    if (size.isValid() && !size.isEmpty())
        viewer->SetSceneRect(QRectF(0, 0, factor * size.width(), factor * size.height()));
    viewer->SetZoomModeTimesTwo(true);
    // The order goes out last, when viewer, tab and scene are ready to take results.
    if (stitch) {
        PluginProxyManager::instance()->EnableStitch(1);
    } else {
        connectResultViewer(viewer);
        PluginProxyManager::instance()->EnableMerge(text == tr("Fluo EDF") ? 3 : 1);
    }
}

void UIManager::stopRun(QAction *action, bool stitch)
{
    const QString text = action->text();
    // Set before the order goes out: the report may arrive during the call, and setting the flag
    // afterwards would leave it on with nothing left to clear it.
    task_running = true;
    if (stitch)
        PluginProxyManager::instance()->EnableStitch(0);
    else
        PluginProxyManager::instance()->EnableMerge(0);
    // take() ends the live state, so closing the tab from now on follows the ordinary path with
    // the question about saving.
    if (UI::PictureViewer *viewer = plugin_result_map.take(text)) {
        // The star marks an unsaved result: onViewerTabClose looks for it in the tab title, and
        // namesNoFile recognises the whole path so that saving asks for a name.
        const QString path = (stitch ? tr("Stitch") : tr("EDF")) + QLatin1Char('*');
        viewer->setFilePath(path);
        if (actionSave)
            actionSave->setEnabled(true);
        if (actionSave_As)
            actionSave_As->setEnabled(true);
        // The viewer may have no tab, in which case the new path is kept without a title change.
        const int index = indexOfWidget(viewer);
        if (index >= 0)
            central_tab->setTabText(index, path);
    }
    if (camera_control) {
        camera_control->SetAutoExposeChecked(saved_auto_expose);
        if (QWidget *page = captureRecordPage(camera_control))
            page->setEnabled(true);
    }
}

// Carries out the closing that a cancelled plug-in asks for. It removes each reference to the
// viewer before deleting it.
void UIManager::OnClosePluginViewer(UI::PictureViewer *pviewer)
{
    // The slot is connected once for the stitch and once for the depth-of-focus back end, so one
    // signal can call it twice. The second call finds no tab and stops before touching the deleted
    // viewer.
    const int index = indexOfWidget(pviewer);
    if (index < 0)
        return;
    central_tab->removeTab(index);
    const QString path = pviewer->filePath();
    // The path of a live run equals its action text, so the action is found and unchecked. A
    // stopped run has a path such as "EDF*", which matches no action.
    if (QAction *action = plugin_action_map.value(path)) {
        const QSignalBlocker blocker(action);
        action->setChecked(false);
    }
    for (auto it = plugin_result_map.begin(); it != plugin_result_map.end();) {
        if (it.value() == pviewer || it.key() == path)
            it = plugin_result_map.erase(it);
        else
            ++it;
    }
    // The back ends must let go of the overlay manager while the viewer still exists.
    if (pviewer == current_viewer) {
        current_viewer = nullptr;
        for (IBackEnd *backEnd : backEnds())
            backEnd->SetOverlayerManager(nullptr);
    }
    // removeTab takes out the page without deleting it, so the viewer is deleted here.
    delete pviewer;
    if (central_tab)
        UpdateViewerActions(central_tab->currentWidget());
}

// Cancels all live runs at exit and waits for the report. Without a live run or a pending stop it
// returns at once.
void UIManager::cancelPluginRuns()
{
    if (plugin_result_map.isEmpty() && !task_running)
        return;
    PluginProxyManager *proxy = PluginProxyManager::instance();
    for (auto it = plugin_result_map.constBegin(); it != plugin_result_map.constEnd(); ++it) {
        const QString key = it.key();
        // Set before each cancel order, for the same reason as in stopRun.
        task_running = true;
        if (key == tr("Realtime Extended Depth of Focus") || key == tr("Fluo EDF"))
            proxy->EnableMerge(2);
        else if (key == tr("Manual Stitch") || key == tr("Auto Stitch"))
            proxy->EnableStitch(2);
    }
    // A worker may be blocked in a queued emit: serve it until it reports.
    QElapsedTimer timer;
    timer.start();
    // Processing events lets a thread blocked in a queued emit continue, and OnClosePluginViewer
    // may run in here as well. The time limit lets the exit go on if no report comes.
    while (task_running && timer.elapsed() < kCancelWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    plugin_result_map.clear();
}

UI::PictureViewer *UIManager::fluoViewer() const
{
    return fluo_viewer.data();
}

// Tests the special tabs first: the Fluo viewer, a run that is busy stopping, a live run. What is
// left goes through the question about saving and then closes as camera tab or ordinary viewer.
void UIManager::onViewerTabClose(int idx)
{
    if (!central_tab || idx < 0 || idx >= central_tab->count())
        return;
    QWidget *widget = central_tab->widget(idx);
    if (!widget)
        return;
    // A QPointer, because the message boxes below run an event loop in which the viewer can be
    // deleted.
    QPointer<UI::PictureViewer> viewer = qobject_cast<UI::PictureViewer *>(widget);
    if (viewer && viewer == fluo_viewer) {
        closeFluoTab();
        return;
    }
    const QString path = viewer ? viewer->filePath() : QString();
    const bool mergeRun = path == tr("Realtime Extended Depth of Focus") || path == tr("Fluo EDF");
    const bool stitchRun = path == tr("Manual Stitch") || path == tr("Auto Stitch");
    // The report for an earlier stop or cancel is still due, so no second order is sent.
    if (task_running && (mergeRun || stitchRun)) {
        UI::DialogSeam::messageBox(parent, QMessageBox::Warning, tr("Warning"),
                                   tr("The task is running, please try again later!"));
        return;
    }
    bool liveRun = false;
    // Compares pointers and not paths, since a stopped run has left the map although its viewer is
    // still open.
    for (UI::PictureViewer *result : qAsConst(plugin_result_map))
        liveRun = liveRun || (viewer && result == viewer);
    if (liveRun) {
        // The plug-in cancels and asks for the viewer to be closed.
        const auto answer = UI::DialogSeam::messageBox(
            parent, QMessageBox::Question, tr("Close Window"),
            tr("Whether to close ") + path + QLatin1Char('?'), QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::No)
            return;
        task_running = true;
        if (mergeRun)
            PluginProxyManager::instance()->EnableMerge(2);
        else if (stitchRun)
            PluginProxyManager::instance()->EnableStitch(2);
        if (camera_control) {
            camera_control->SetAutoExposeChecked(saved_auto_expose);
            if (QWidget *page = captureRecordPage(camera_control))
                page->setEnabled(true);
        }
        // The tab stays for now; it goes when the plug-in answers and OnClosePluginViewer is
        // called.
        return;
    }

    bool asked = false;
    if (central_tab->tabText(idx).contains(QLatin1Char('*'))) {
        asked = true;
        const auto answer = UI::DialogSeam::messageBox(
            parent, QMessageBox::Question, tr("Save This Image"), tr("Whether to save this image"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            // A failed or abandoned save keeps the tab open, so the image is not lost.
            if (!SaveCurrentImage(false, idx))
                return;
        } else if (answer != QMessageBox::No) {
            return; // Cancel, or the box was closed
        }
    }
    // The first tab belongs to the camera and has its own way of closing.
    if (idx == 0) {
        closeCameraTab();
        return;
    }
    if (!viewer || !viewer->isMovieMode())
        return;
    // Asked only when the question about saving did not come up, so the user confirms once at
    // most.
    if (!asked && viewer->filePath().isEmpty()) {
        const auto answer = UI::DialogSeam::messageBox(parent, QMessageBox::Question, tr("Close"),
                                                       tr("Are you sure to close?"),
                                                       QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // A dialog's event loop may have moved or closed the tab meanwhile.
    if (!viewer)
        return;
    // Noted before closing, which may delete the viewer and turn both pointers to null.
    const bool count = viewer == count_viewer;
    // The index is looked up again, as idx may be out of date after the dialogs. The plug-ins hear
    // of a closed count view only if the tab really closed.
    if (CloseViewerTab(indexOfWidget(viewer.data()), false) && count)
        emit signal_count_CloseTab(true);
}

void UIManager::closeFluoTab()
{
    const auto answer = UI::DialogSeam::messageBox(parent, QMessageBox::Question, tr("Close"),
                                                   tr("Whether to close the experiment?"),
                                                   QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The experiment's annotations go with it; those of another current
    // image stay.
    if (fluo_viewer)
        fluo_viewer->on_deleteAllanno();
    // Reaches the plug-in's close_case slot, so the plug-in ends its part before the tab is
    // removed.
    emit close_fluocase();
    if (fluo_lab_action) {
        emit fluo_lab_action->triggered(false);
        fluo_lab_action->setChecked(false);
    }
    // Takes out the tab and not the viewer; addTab can show the same viewer again for the next
    // experiment.
    removeTab();
}

// Writes the image of one tab and, after success, what belongs to it. An empty path means the
// viewer's own file. True is returned only if the image was written.
bool UIManager::SaveViewerTab(int index, QString path)
{
    if (!central_tab || index < 0 || index >= central_tab->count())
        return false;
    QPointer<UI::PictureViewer> viewer =
        qobject_cast<UI::PictureViewer *>(central_tab->widget(index));
    if (!viewer || !viewer->currentData())
        return false;
    QString target = path.isEmpty() ? viewer->filePath() : path;
    // Such a placeholder is cleared so that the user is asked for a name further down.
    if (namesNoFile(target))
        target.clear();
    // A path passed in does not overwrite an existing file but gets a unique name. A viewer's own
    // path skips this and is written over.
    if (!path.isEmpty() && QFileInfo::exists(path))
        target = UniqueFileName(QFileInfo(path));
    if (target.isEmpty()) {
        target = newSavePath(parent);
        // Empty means the dialog was cancelled; the viewer is tested again because it may have
        // gone while the dialog was open.
        if (target.isEmpty() || !viewer)
            return false;
    }
    // A given path or an automatic name may name a folder not made yet.
    const QString folder = QFileInfo(target).absolutePath();
    const bool haveFolder = QDir(folder).exists() || QDir().mkpath(folder);
    if (!haveFolder || !writeViewerImage(viewer, viewer->currentData(), target)) {
        // Nothing else is written and the tab keeps its unsaved title.
        UI::DialogSeam::messageBox(parent, QMessageBox::Warning, tr("Save Image"),
                                   tr("Failed to save ") + target);
        return false;
    }
    if (!SettingsManager::instance()->draw_overlay_on_picture)
        writeViewerAnnotations(viewer, target);
    // The suffix is added to the full name, so photo.jpg gets photo.jpg.ocam beside it.
    SaveCameraParameter(target + QStringLiteral(".ocam"));
    // From here on the viewer has a real file, and the next save without a path writes to it.
    viewer->setFilePath(target);
    emit centralTabUpdate();
    // Looked up again because tabs may have moved during a dialog. The plain file name replaces a
    // title with a star, which ends the question about saving.
    const int now = indexOfWidget(viewer.data());
    if (now >= 0) {
        central_tab->setTabText(now, QFileInfo(target).fileName());
        central_tab->setTabToolTip(now, target);
    }
    if (gallery_view) {
        auto settings = SettingsManager::instance();
        gallery_view->showFolder(settings->gallery_path + QLatin1Char('/')
                                 + settings->gallery_sub_path);
    }
    return true;
}

QList<QRect> UIManager::GetCurrentROIRects() const
{
    return current_viewer ? current_viewer->ROIRects() : QList<QRect>();
}

// Shows a processed frame by a star: a.jpg becomes "a.jpg*", and a frame without a file becomes
// "New*". An unprocessed frame without a name keeps its present title.
void UIManager::UpdateCurrentTabTitle()
{
    if (!current_viewer || !current_viewer->isMovieMode() || !central_tab)
        return;
    const int index = indexOfWidget(current_viewer.data());
    if (index < 0)
        return;
    const QString path = current_viewer->filePath();
    const QString name = QFileInfo(path).fileName();
    GENERAL::KxData *frame = current_viewer->currentData();
    const bool processed = frame && frame->IsProcessed();
    if (!name.isEmpty())
        central_tab->setTabText(index, processed ? name + QLatin1Char('*') : name);
    else if (processed)
        central_tab->setTabText(index, tr("New*"));
    central_tab->setTabToolTip(index, path);
    central_tab->repaint();
}

// Type 1 hands the current frame to the plug-ins and marks its tab as changed; type 0 opens or
// reuses the count view first. Other types are ignored.
void UIManager::onSendCurrentData(int type)
{
    UI::PictureViewer *viewer = current_viewer.data();
    if (!viewer || !central_tab)
        return;
    GENERAL::KxData *frame = viewer->currentData();
    if (type == 1) {
        if (!frame)
            return;
        emit SendCurrentData(frame);
        const int index = central_tab->currentIndex();
        // The star makes onViewerTabClose ask about saving; the Fluo tab is left out because
        // removeTab finds it by its exact title.
        if (viewer != fluo_viewer && index >= 0)
            central_tab->setTabText(index, central_tab->tabText(index) + QLatin1Char('*'));
        return;
    }
    if (type != 0)
        return;
    // Counting needs a still frame, so the count view itself, the camera viewer and an empty
    // viewer are turned away.
    if (viewer == count_viewer || CheckCameraViewer(viewer) || !frame)
        return;
    bool countTab = false;
    for (int i = 0; i < central_tab->count(); ++i) {
        auto *tab = qobject_cast<UI::PictureViewer *>(central_tab->widget(i));
        if (tab && tab->filePath() == QLatin1String("count_viewer"))
            countTab = true;
    }
    // Signals false when the count view is about to open, the counterpart of the true that
    // onViewerTabClose sends when it closes.
    if (!count_viewer || !countTab) {
        if (!count_viewer) {
            count_viewer = new UI::PictureViewer(nullptr);
            count_viewer->setFilePath(QStringLiteral("count_viewer"));
        }
        emit signal_count_CloseTab(false);
    }
    // Built while the source tab is still the current one: from a.jpg comes "Count_a.jpg*".
    const QString text = tr("Count_") + central_tab->tabText(central_tab->currentIndex())
                         + QLatin1Char('*');
    const int index = central_tab->indexOf(count_viewer.data()) >= 0
                          ? central_tab->indexOf(count_viewer.data())
                          : central_tab->addTab(count_viewer.data(), text);
    central_tab->setTabText(index, text);
    central_tab->setCurrentIndex(index);
    // frame was fetched before the tab change, so the plug-ins get the source image although the
    // count view is now in front.
    emit SendCurrentData(frame);
}

void UIManager::on_GetPoints()
{
    if (!current_viewer)
        return;
    // Painting is stopped before the points are read, and they then go to all connected plug-ins.
    current_viewer->on_stop_paint();
    emit send_Mpoints(current_viewer->getAnnotationPoints());
}

void UIManager::on_Mpaint()
{
    if (current_viewer)
        current_viewer->on_ManualSeg_paint();
}

void UIManager::onClearPaint()
{
    if (current_viewer)
        current_viewer->on_deleteAllanno();
}

void UIManager::on_centerpoint(QPointF point)
{
    if (current_viewer)
        emit current_viewer->sigal_pointMoveToCenter(point);
}

void UIManager::ongetIsOpenCountView()
{
    // False is sent first as the default. True follows only if a count tab exists and is not the
    // current one, so a receiver has to go by the last value.
    emit Signal_isOpenCountView(false);
    if (!central_tab)
        return;
    const bool currentIsCount =
        current_viewer && current_viewer->filePath() == QLatin1String("count_viewer");
    for (int i = 0; i < central_tab->count(); ++i) {
        auto *tab = qobject_cast<UI::PictureViewer *>(central_tab->widget(i));
        if (tab && tab->filePath() == QLatin1String("count_viewer") && !currentIsCount)
            emit Signal_isOpenCountView(true);
    }
}

// Does nothing if the viewer already has a tab. The title must stay the one removeTab looks for.
void UIManager::addTab()
{
    if (fluo_viewer && central_tab && central_tab->indexOf(fluo_viewer.data()) < 0)
        central_tab->addTab(fluo_viewer.data(), tr("Fluo"));
}

void UIManager::removeTab()
{
    if (!central_tab)
        return;
    // Goes backwards, since removing a tab shifts the indexes behind it.
    for (int i = central_tab->count() - 1; i >= 0; --i) {
        if (central_tab->tabText(i) == tr("Fluo"))
            central_tab->removeTab(i);
    }
}

void UIManager::setCurrentTab()
{
    if (fluo_viewer && central_tab) {
        const int index = central_tab->indexOf(fluo_viewer.data());
        if (index >= 0)
            central_tab->setCurrentIndex(index);
    }
}

// Null before the bar is built, and again if a rebuild has deleted the action.
QAction *UIManager::fluoToolBarAction() const
{
    return fluo_toolbar_action.data();
}

// Hides the tool bar entry directly. setChecked emits no triggered, so neither the stored setting
// nor the widget's StartFluoCase slot is touched.
void UIManager::on_removeFluoToolBar()
{
    if (!fluo_toolbar_action || !fluo_lab_action)
        return;
    fluo_toolbar_action->setVisible(false);
    fluo_lab_action->setChecked(false);
}

// Keeps the switch in the settings, where CreatePluginToolBar reads it when it builds the bar.
// Switching off also clears the Fluo viewer's data.
void UIManager::onSetFluoSetting(bool enable)
{
    SettingsManager::instance()->fluo_toolbar = enable;
    if (!enable && fluo_viewer)
        fluo_viewer->on_clearViewData();
}

// A plug-in's request that acts on the camera viewer, not on the plug-in's own viewer.
void UIManager::setpcolor(int type)
{
    if (camera_viewer)
        camera_viewer->setpcolor(type);
}

} // namespace GLOBAL
} // namespace ORVIK
