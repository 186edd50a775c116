/*
 * Loads image-processing plug-ins from a folder, adds their panels, menus and tool-bar widgets to
 * the main window and runs one when its agent signals. Init scans the folder and fills the plug-in
 * map and the loader list; UnloadPlugins empties both and is also run by the destructor. A
 * doprocess signal reaches DoProcess, which hands the plug-in either a null frame or the current
 * tab's image, and an image it returns goes through openResult to the hook or a new tab. One mutex
 * guards the shared instance and the folder name, and the folder has to be set before Init to
 * count for that scan.
 */
#include "imageprocessmanager.h"

#include "component/dialogseam.h"
#include "iprocess.h"
#include "kxdata.h"
#include "pictureviewer.h"
#include "uimanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMenu>
#include <QMutex>
#include <QPluginLoader>
#include <QTabWidget>

namespace ORVIK {
namespace GLOBAL {

using GENERAL::KxData;
using INTERFACES::IProcess;

namespace {

QMutex g_mutex;
std::shared_ptr<ImageProcessManager> g_instance;
QString g_folder; // guarded by g_mutex

} // namespace

std::shared_ptr<ImageProcessManager> ImageProcessManager::instance(QWidget *parent)
{
    QMutexLocker lock(&g_mutex);
    if (!g_instance)
        g_instance.reset(new ImageProcessManager(parent));
    return g_instance;
}

void ImageProcessManager::release()
{
    // Declared before the locker and so destroyed after it: when this is the last reference, the
    // destructor, which unloads the plug-ins, runs with the mutex free. Under the lock, teardown
    // code that called instance() or pluginFolder() would block, as the mutex is not recursive.
    std::shared_ptr<ImageProcessManager> dropped;
    QMutexLocker lock(&g_mutex);
    dropped.swap(g_instance);
    lock.unlock();
}

void ImageProcessManager::setPluginFolder(const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    g_folder = folder;
}

QString ImageProcessManager::pluginFolder()
{
    QMutexLocker lock(&g_mutex);
    if (!g_folder.isEmpty())
        return g_folder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Plugins");
}

ImageProcessManager::ImageProcessManager(QWidget *parent)
    : QObject(nullptr)
    , m_parent(parent)
{
    qRegisterMetaType<IProcess *>("ORVIK::INTERFACES::IProcess*");
}

ImageProcessManager::~ImageProcessManager()
{
    UnloadPlugins();
}

void ImageProcessManager::setOpenResultHook(std::function<void(KxData *)> hook)
{
    m_openResult = std::move(hook);
}

bool ImageProcessManager::Init()
{
    m_loaded = true;
    return LoadPlugins();
}

bool ImageProcessManager::LoadPlugins()
{
    const QDir folder(pluginFolder());
    if (!folder.exists())
        return true;
    std::shared_ptr<UIManager> ui = UIManager::instance();
    const QFileInfoList files = folder.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &file : files) {
        auto *loader = new QPluginLoader(file.absoluteFilePath());
        QObject *object = loader->instance();
        if (!object) {
            delete loader;
            continue;
        }
        // Kept before the interface check, so a library that loads but does not offer IProcess is
        // still unloaded by UnloadPlugins.
        m_loaders.append(loader);
        // The lookup goes by interface name and returns an untyped address already adjusted to the
        // IProcess part, so the static_cast holds only for this IID.
        auto *plugin = static_cast<IProcess *>(object->qt_metacast(ORVIK_PROCESS_INTERFACE_IID));
        if (!plugin)
            continue;
        m_plugins.insert(plugin->GetName(), plugin);
        if (ui->menuImage)
            ui->menuImage->setEnabled(true);
        ui->AddPanelMenus(plugin->GetPanels());
        ui->AddToolBarWidget(plugin->GetToolBarWidget());
        plugin->Setup(ui->menuImage);
        // By name: the agent's meta-object is the plug-in's own copy.
        connect(&plugin->signalAgent, SIGNAL(doprocess(ORVIK::INTERFACES::IProcess *)), this,
                SLOT(DoProcess(ORVIK::INTERFACES::IProcess *)));
    }
    return true;
}

void ImageProcessManager::UnloadPlugins()
{
    // Signals are cut and the map is emptied before the libraries go, because unload() destroys
    // the plug-in objects these pointers refer to. Deleting a QPluginLoader alone leaves its
    // library loaded, hence the explicit unload().
    for (IProcess *plugin : qAsConst(m_plugins))
        disconnect(&plugin->signalAgent, nullptr, this, nullptr);
    m_plugins.clear();
    for (QPluginLoader *loader : qAsConst(m_loaders)) {
        loader->unload();
        delete loader;
    }
    m_loaders.clear();
    m_loaded = false;
}

void ImageProcessManager::DoProcess(IProcess *obj)
{
    if (!obj)
        return;
    std::shared_ptr<UIManager> ui = UIManager::instance();
    const QList<QRect> rois = ui->GetCurrentROIRects();
    UI::PictureViewer *viewer = ui->GetCurrentViewer();
    if (viewer && !viewer->isMovieMode()) {
        obj->Process(nullptr, rois);
        return;
    }
    if (ui->CheckCameraViewer(nullptr)) {
        qDebug() << __FILE__ << __LINE__ << Q_FUNC_INFO << "Cannot Process Dynamic image ..";
        UI::DialogSeam::messageBox(m_parent, QMessageBox::Information,
                                   QStringLiteral("Tessaview Desk"),
                                   tr("Cannot Process Dynamic image .. "));
        obj->Process(nullptr, rois);
        return;
    }
    // The viewer's mutex is not recursive and its frame getter takes it, so
    // the frame is read first; a still tab's frame changes only on this
    // thread.
    KxData *frame = ui->GetCurrentImage();
    if (!frame) {
        UI::DialogSeam::messageBox(m_parent, QMessageBox::Information,
                                   QStringLiteral("Tessaview Desk"),
                                   tr("Cannot perform image processing.. "));
        return;
    }
    ui->LockViewer();
    KxData *result = obj->Process(frame, rois);
    ui->UnlockViewer();
    if (result) {
        result->ClearProcessedFlag();
        openResult(result);
        ui->UpdateCurrentTabTitle();
    }
    // Covers a plug-in that changed the frame in place. When openResult has just switched to a new
    // tab, the current viewer is no longer this one and the refresh is skipped.
    if (frame->IsProcessed() && ui->GetCurrentViewer() == viewer) {
        viewer->updateHistogram();
        ui->UpdateCurrentTabTitle();
    }
}

void ImageProcessManager::OnAction(bool checked)
{
    Q_UNUSED(checked);
}

void ImageProcessManager::openResult(KxData *result)
{
    if (m_openResult) {
        m_openResult(result);
        return;
    }
    std::shared_ptr<UIManager> ui = UIManager::instance();
    QTabWidget *tabs = ui->central_tab;
    if (!tabs) {
        delete result;
        return;
    }
    auto *viewer = new UI::PictureViewer;
    // For a viewer not in movie mode DoProcess passes a null frame; setting the mode lets the
    // result itself be processed later.
    viewer->SetMovieMode(true);
    viewer->setData(result, false); // the viewer owns it
    const int index = tabs->addTab(viewer, tr("New*"));
    tabs->setCurrentIndex(index);
}

} // namespace GLOBAL
} // namespace ORVIK
