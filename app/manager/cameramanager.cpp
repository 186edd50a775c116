/*
 * Loads the camera plug-ins of a folder, lists their devices by name and forwards camera calls to
 * the plug-in in use. Loading files each plug-in and its loader under the family name. Open()
 * finds the device by name and pairs its plug-in with the handle it returned; the forwarding
 * methods pass that handle along, and without a current plug-in they pass nothing on and return an
 * empty, zero, false or null value. Callbacks and settings therefore have to follow a successful
 * Open(). Selecting a camera is separate and serves only its property dialog.
 */
#include "cameramanager.h"

#include "cameraviewer.h"
#include "settingsmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>
#include <QSettings>

namespace ORVIK {
namespace GLOBAL {

using INTERFACES::ICamera;

namespace {

const char kDirectShow[] = "DirectShow";
const int kRoiButtonId = 18;

QMutex &instanceMutex()
{
    static QMutex mutex;
    return mutex;
}

// Holds the single manager. It is filled by instance() and emptied by release().
std::shared_ptr<CameraManager> &holder()
{
    static std::shared_ptr<CameraManager> manager;
    return manager;
}

// Empty means that no folder was set and the default applies. Access goes through folderMutex().
QString &folderOverride()
{
    static QString folder;
    return folder;
}

QMutex &folderMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

std::shared_ptr<CameraManager> CameraManager::instance()
{
    if (std::shared_ptr<CameraManager> manager = holder())
        return manager;
    QMutexLocker lock(&instanceMutex());
    if (!holder()) {
        // The holder is filled before Init() runs. A nested instance() call made while plug-ins
        // load then returns at the first test instead of locking the mutex again, which is not
        // recursive and would deadlock.
        holder().reset(new CameraManager);
        holder()->Init();
    }
    return holder();
}

// Takes the manager out of the holder under the lock and unloads outside it, so plug-in code does
// not run with the mutex held. Someone who still has a shared pointer keeps a manager without
// plug-ins; the next instance() builds and loads a new one.
void CameraManager::release()
{
    std::shared_ptr<CameraManager> manager;
    {
        QMutexLocker lock(&instanceMutex());
        manager.swap(holder());
    }
    if (manager)
        manager->UnloadPlugins();
}

// Has an effect on plug-ins only if set before the first instance(), since the folder is read
// while loading. An empty folder brings back the default beside the program.
void CameraManager::setPluginFolder(const QString &folder)
{
    QMutexLocker lock(&folderMutex());
    folderOverride() = folder;
}

QString CameraManager::pluginFolder()
{
    QMutexLocker lock(&folderMutex());
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Plugins");
}

CameraManager::CameraManager() = default;

// Also runs after release(), where the unloading finds its containers already empty and does
// nothing more.
CameraManager::~CameraManager()
{
    UnloadPlugins();
}

void CameraManager::Init()
{
    LoadPlugins();
}

void CameraManager::setCameraViewer(UI::CameraViewer *viewer)
{
    m_viewer = viewer;
}

UI::CameraViewer *CameraManager::cameraViewer() const
{
    return m_viewer.data();
}

void CameraManager::setToolButtonCheckedHook(std::function<void(int, bool)> hook)
{
    m_toolButtonChecked = std::move(hook);
}

// Tries each file in the folder and keeps those whose root object answers to the camera interface.
// Other files are passed over without an error, and the result is true even when nothing was
// loaded.
bool CameraManager::LoadPlugins()
{
    // File-name order ignoring case, so "the first of two with one family
    // name" is the same on every run.
    const QDir folder(pluginFolder());
    const QFileInfoList files =
        folder.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &file : files) {
        auto *loader = new QPluginLoader(file.absoluteFilePath());
        QObject *root = loader->instance();
        // qt_metacast() looks the interface up by its identifier text and returns an untyped
        // pointer, hence the cast. It gives null for a plug-in of another kind or of another
        // interface identifier.
        ICamera *plugin =
            root ? static_cast<ICamera *>(root->qt_metacast(ORVIK_CAMERA_INTERFACE_IID)) : nullptr;
        if (!plugin) {
            delete loader;
            continue;
        }
        const QString family = plugin->GetName();
        // The signal exists only in the plug-in's own class, which is not known here at compile
        // time, so it is connected by name. Checking the meta-object first avoids a failed connect
        // for a plug-in without it.
        if (family.contains(QLatin1String("Avocet"))
            && root->metaObject()->indexOfSignal("signal_exInfo(int)") >= 0)
            connect(root, SIGNAL(signal_exInfo(int)), this, SLOT(onExInfo(int)));
        // The first file with a family name keeps it. Deleting the loader of a later one does not
        // unload its library; QPluginLoader does that only on an explicit unload().
        if (m_loaders.contains(family)) {
            delete loader;
            continue;
        }
        m_loaders.insert(family, loader);
        qDebug().noquote() << QStringLiteral("2222load plugin %1 ").arg(file.fileName());
        qDebug().noquote() << "2222 lod typename: " << family;
        m_plugins.insert(family, plugin);
    }
    return true;
}

// Names the devices a plug-in offers. DirectShow is asked for its first device only, so with three
// devices it still yields one name. askFirstEvenIfNone asks for that name even at a count of 0:
// CameraList() wants this, while SelectCamera() and Open() accept only counted devices.
QStringList CameraManager::deviceNames(const QString &family, ICamera *plugin,
                                       bool askFirstEvenIfNone) const
{
    QStringList names;
    const int count = plugin->ValidDeviceCount();
    if (family == QLatin1String(kDirectShow)) {
        if (count >= 1 || askFirstEvenIfNone)
            names.append(plugin->GetDeviceName(0));
        return names;
    }
    for (int i = 0; i < count; ++i)
        names.append(plugin->GetDeviceName(i));
    return names;
}

// Collects the names of all families without empty ones, the "nullcam" placeholder and repeats.
// Two devices with the same name therefore show as one entry, and Open() takes the first of them
// that opens.
QList<QString> CameraManager::CameraList()
{
    QList<QString> result;
    for (auto it = m_plugins.cbegin(); it != m_plugins.cend(); ++it) {
        qDebug().noquote() << QStringLiteral("enum camera list4444 %1").arg(it.key());
        if (!it.value())
            continue;
        qDebug().noquote() << QStringLiteral("enum camera list %1").arg(it.key());
        for (const QString &name : deviceNames(it.key(), it.value(), true)) {
            if (name.isEmpty() || name == QLatin1String("nullcam") || result.contains(name))
                continue;
            result.append(name);
        }
    }
    const QString virtualCamera = tr("Virtual Camera");
    // Moves the virtual camera to the end, so real devices come before it: Virtual Camera, A, B
    // becomes A, B, Virtual Camera.
    if (result.removeAll(virtualCamera) > 0)
        result.append(virtualCamera);
    return result;
}

// Remembers the plug-in whose property dialog can be shown without opening the camera. An empty
// name clears the choice; a name that no plug-in offers leaves the earlier one.
void CameraManager::SelectCamera(const QString &name)
{
    if (name.isEmpty()) {
        m_selected = nullptr;
        return;
    }
    for (auto it = m_plugins.cbegin(); it != m_plugins.cend(); ++it) {
        if (deviceNames(it.key(), it.value(), false).contains(name))
            m_selected = it.value();
    }
}

// Tries the plug-ins that offer a device of this name until one returns a handle other than 0.
// Only then are handle, settings and signals updated, so a failed attempt leaves the stored camera
// name and the handle as they were.
bool CameraManager::Open(QString name)
{
    QStringList families = m_plugins.keys();
    // With more than three families DirectShow is tried last, so a device also offered by another
    // plug-in is opened through that one. With three or fewer the order of the keys stays as it
    // is.
    if (families.size() > 3 && families.contains(QLatin1String(kDirectShow))) {
        families.removeAll(QLatin1String(kDirectShow));
        families.append(QLatin1String(kDirectShow));
    }
    // Kept because m_current is already changed while devices are being tried; a failed search
    // puts it back at the end.
    ICamera *const previous = m_current;
    for (const QString &family : families) {
        qDebug() << "-----QList<QString> devices = plugins.keys():" << family << name << families;
        ICamera *plugin = m_plugins.value(family);
        if (!plugin)
            continue;
        for (const QString &device : deviceNames(family, plugin, false)) {
            if (device != name)
                continue;
            m_current = plugin;
            qDebug() << "device_namettt:" << name;
            const INTERFACES::DeviceHandle handle = plugin->Open(name);
            // Handle 0 means this device did not open. The search goes on, as another plug-in may
            // offer the same name.
            if (handle == 0)
                continue;

            const bool noAutoExpose = name.contains(QLatin1String("Avocet"))
                                      || name.contains(QLatin1String("Curlew WiFi"));
            // Sent as false for the two kinds of camera tested above, matched by a part of the
            // device name.
            emit signal_isAutoExposeEnable(!noAutoExpose);
            const std::shared_ptr<SettingsManager> settings = SettingsManager::instance();
            // Bit depth and gray mode are applied to the new handle before it is stored in
            // m_handle.
            plugin->EnableMaxBitDepth(handle, settings->use_high_bitdepth);
            plugin->EnableGrayMode(handle, settings->use_gray_scale_image);
            m_handle = handle;
            // A region of interest left from earlier use would not fit the newly opened camera's
            // picture, so the viewer leaves that mode.
            if (m_viewer && m_viewer->isHDROIMode())
                m_viewer->leaveHDROIMode();
            emit signal_sendCameraExposeRange(plugin->GetExposeRange(handle));
            emit signal_sendUnit(name);
            // Set in the live settings object and written to QSettings as well, so the name is
            // stored at once and not only when all settings are saved.
            settings->last_camere_name = name;
            QSettings().setValue(QStringLiteral("camera/last_camere_name"), name);
            // That plug-in reads a trigger-mode call on handle 0 as its SDK's
            // log switch.
            if (name.contains(QLatin1String("Avocet")))
                plugin->SetTriggerMode(0, settings->enable_avocet_log ? 1 : 0);
            return true;
        }
    }
    // No device of that name opened: the open camera, if any, stays paired
    // with its own plug-in.
    m_current = previous;
    return false;
}

// Closes the device only if both plug-in and handle are there, then clears the pair, so a second
// call does not close it again. The viewer is notified in either case.
void CameraManager::Close()
{
    if (m_current && m_handle)
        m_current->Close(m_handle);
    m_current = nullptr;
    m_handle = 0;
    if (m_viewer)
        m_viewer->onImageVisChanged(true);
}

// Forgets the plug-in without closing its device. Methods that test m_current then behave as if no
// camera were open; to end the device itself, use Close().
void CameraManager::Reset()
{
    m_current = nullptr;
}

bool CameraManager::IsNull() const
{
    return m_current == nullptr;
}

// Pointers into the plug-ins are cleared first, then the plug-in objects deleted and only then
// their libraries unloaded: the destructors are code inside those libraries and must still be
// mapped when they run.
void CameraManager::UnloadPlugins()
{
    m_current = nullptr;
    m_selected = nullptr;
    m_handle = 0;
    for (ICamera *plugin : qAsConst(m_plugins))
        delete plugin;
    m_plugins.clear();
    for (QPluginLoader *loader : qAsConst(m_loaders)) {
        loader->unload();
        delete loader;
    }
    m_loaders.clear();
}

// Shows a region of the camera picture. The scene starts at 0,0 and takes only the size of the
// region: a rect at 100,50 of 640 by 480 gives the scene 0,0,640,480.
void CameraManager::EnterHDROI(const QRect &rect)
{
    if (m_toolButtonChecked)
        m_toolButtonChecked(kRoiButtonId, false);
    if (m_viewer) {
        m_viewer->SetHDROIRect(rect);
        m_viewer->SetSceneRect(QRectF(0, 0, rect.width(), rect.height()));
    }
}

// Reverses EnterHDROI(): the viewer leaves the mode, the scene goes back to the preview size asked
// from the camera, and the tool button is checked again.
void CameraManager::ExitHDROI()
{
    if (m_viewer) {
        m_viewer->leaveHDROIMode();
        const QSize size = GetCurrentPreviewIndex();
        m_viewer->SetSceneRect(QRectF(0, 0, size.width(), size.height()));
    }
    if (m_toolButtonChecked)
        m_toolButtonChecked(kRoiButtonId, true);
}

QStringList CameraManager::pluginNames() const
{
    return m_plugins.keys();
}

// The code is only logged; listeners learn that something happened, not which code came.
void CameraManager::onExInfo(int code)
{
    qDebug() << "onExinfo: " << code;
    emit signal_cameraEx();
}

QString CameraManager::GetName()
{
    return m_current ? m_current->GetName() : QString();
}

// Asks for the plug-in's device 0, not for the handle in use; with several devices on one plug-in
// the two can differ.
QString CameraManager::GetDeviceName()
{
    return m_current ? m_current->GetDeviceName(0) : QString();
}

QList<QSize> CameraManager::PreviewList()
{
    return m_current ? m_current->PreviewList(m_handle) : QList<QSize>();
}

QList<QSize> CameraManager::CaptureList()
{
    return m_current ? m_current->CaptureList(m_handle) : QList<QSize>();
}

bool CameraManager::Play()
{
    return m_current ? m_current->Play(m_handle) : false;
}

// Requires a handle as well as a plug-in, unlike Trigger(), which passes on whatever handle is
// stored.
GENERAL::KxData *CameraManager::Capture()
{
    return (m_current && m_handle) ? m_current->Capture(m_handle, 0) : nullptr;
}

GENERAL::KxData *CameraManager::Trigger()
{
    return m_current ? m_current->Trigger(m_handle) : nullptr;
}

int CameraManager::GetTriggerMode()
{
    return m_current ? m_current->GetTriggerMode(m_handle) : 0;
}

int CameraManager::GetDeviceStatus()
{
    return (m_current && m_handle) ? m_current->GetDeviceStatus(m_handle) : 0;
}

void CameraManager::EnableEnhanceMode()
{
    if (m_current)
        m_current->EnableEnhanceMode(m_handle, SettingsManager::instance()->use_enhance_image);
}

// The viewer's scene is adapted first, and even without a camera; the camera is told afterwards.
void CameraManager::SetCurrentPreviewSize(QSize size)
{
    if (m_viewer)
        m_viewer->SetSceneRect(QRectF(0, 0, size.width(), size.height()));
    if (m_current)
        m_current->SetCurrentPreviewSize(m_handle, size);
}

void CameraManager::SetCurrentCaptureSize(QSize size)
{
    if (m_current)
        m_current->SetCurrentCaptureSize(m_handle, size);
}

QSize CameraManager::GetCurrentPreviewIndex()
{
    return m_current ? m_current->GetCurrentPreviewIndex(m_handle) : QSize();
}

QSize CameraManager::GetCurrentCaptureIndex()
{
    return m_current ? m_current->GetCurrentCaptureIndex(m_handle) : QSize();
}

void CameraManager::SetAutoExpose(bool enable)
{
    if (m_current)
        m_current->SetAutoExpose(m_handle, enable);
    else
        qDebug() << "SetAutoExpose nullptr";
}

double CameraManager::GetExposeValue()
{
    return m_current ? m_current->GetExposeValue(m_handle) : 0.0;
}

void CameraManager::SetExposeValue(double value)
{
    if (m_current)
        m_current->SetExposeValue(m_handle, value);
}

QPair<double, double> CameraManager::GetExposeRange()
{
    return m_current ? m_current->GetExposeRange(m_handle) : qMakePair(0.0, 0.0);
}

int CameraManager::GetTargetBrightness()
{
    return m_current ? m_current->GetTargetBrightness(m_handle) : 0;
}

void CameraManager::SetTargetBrightness(int value)
{
    if (m_current)
        m_current->SetTargetBrightness(m_handle, value);
}

int CameraManager::GetGain()
{
    return m_current ? m_current->GetGain(m_handle) : 0;
}

void CameraManager::SetGain(int value)
{
    if (m_current)
        m_current->SetGain(m_handle, value);
}

int CameraManager::GetGammaValue()
{
    return m_current ? m_current->GetGammaValue(m_handle) : 0;
}

void CameraManager::SetGammaValue(int value)
{
    if (m_current)
        m_current->SetGammaValue(m_handle, value);
}

bool CameraManager::IsAutoWhiteBalance()
{
    return m_current ? m_current->IsAutoWhiteBalance(m_handle) : false;
}

void CameraManager::SetAutoWhiteBalance(bool enable)
{
    if (m_current)
        m_current->SetAutoWhiteBalance(m_handle, enable);
}

void CameraManager::SetAutoBlackBalance(bool enable)
{
    if (m_current)
        m_current->SetAutoBlackBalance(m_handle, enable);
}

void CameraManager::SetWhiteBalance(int value)
{
    if (m_current)
        m_current->SetWhiteBalance(m_handle, value);
}

void CameraManager::SetMirror(bool enable)
{
    if (m_current)
        m_current->SetMirror(m_handle, enable);
}

void CameraManager::SetFlip(bool enable)
{
    if (m_current)
        m_current->SetFlip(m_handle, enable);
}

void CameraManager::SetAWBAuxRect(const QRect &rect)
{
    if (m_current)
        m_current->SetAWBAuxRect(m_handle, rect);
}

void CameraManager::SetAEAuxRect(const QRect &rect)
{
    if (m_current)
        m_current->SetAEAuxRect(m_handle, rect);
}

// The result is preset to 0, so a key the plug-in does not write to reads as 0. The caller cannot
// tell that from a real value of 0.
int CameraManager::GetParameter(QString key)
{
    int value = 0;
    if (m_current)
        m_current->GetParameter(m_handle, key, &value);
    return value;
}

void CameraManager::SetParameter(QString key, int value)
{
    if (m_current)
        m_current->SetParameter(m_handle, key, value);
}

// Registers on the current plug-in and handle only. The manager keeps no copy of the callback, so
// it has to be set again after another camera is opened; the same holds for the two registrations
// below.
void CameraManager::SetCallback(void *context, FrameCallback callback)
{
    if (m_current)
        m_current->SetCallback(context, m_handle, callback);
}

void CameraManager::SetCaptureCallback(void *context, FrameCallback callback)
{
    if (m_current)
        m_current->SetCaptureCallback(context, m_handle, callback);
}

void CameraManager::SetMicroscopeInfoCallback(void *context, MicroscopeInfoCallback callback)
{
    if (m_current)
        m_current->SetMicroscopeInfoCallback(context, m_handle, callback);
}

bool CameraManager::HasExtendedSettings()
{
    return m_current ? m_current->HasExtendedSettings() : false;
}

void CameraManager::ShowPropertyDlg(QWidget *parent)
{
    if (m_current)
        m_current->ShowPropertyDlg(parent);
}

// Works on the plug-in picked by SelectCamera(), which may be another one than that of the open
// camera.
void CameraManager::ShowSelectedPropertyDlg(QWidget *parent)
{
    if (m_selected)
        m_selected->ShowPropertyDlg(parent);
}

} // namespace GLOBAL
} // namespace ORVIK
