#include "electriczmanager.h"

#include "ielectricz.h"
#include "stagepluginfolder_p.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>
#include <QSettings>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ORVIK {
namespace GLOBAL {

using INTERFACES::IElectricZ;

const char *const ElectricZManager::kDefaultName = "Larch-Z";
const char *const ElectricZManager::kFallbackName = "Thorlabs KDC101";

namespace {

// After the bound expired and Stop was sent: how long the waiting thread may
// take to come back before it is left running.
const int kStopGraceMs = 2000;

std::shared_ptr<ElectricZManager> &holder()
{
    static std::shared_ptr<ElectricZManager> manager;
    return manager;
}

QMutex &instanceMutex()
{
    static QMutex mutex;
    return mutex;
}

StagePluginFolder &folder()
{
    static StagePluginFolder value;
    return value;
}

// Shared by WaitForMove and the thread it starts, which may outlive the call.
struct WaitState
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    bool waitFor(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished; });
    }
};

} // namespace

std::shared_ptr<ElectricZManager> ElectricZManager::instance()
{
    QMutexLocker lock(&instanceMutex());
    if (!holder()) {
        holder().reset(new ElectricZManager);
        holder()->OpenDefault();
    }
    return holder();
}

std::shared_ptr<ElectricZManager> ElectricZManager::current()
{
    QMutexLocker lock(&instanceMutex());
    return holder();
}

void ElectricZManager::release()
{
    std::shared_ptr<ElectricZManager> manager;
    QMutexLocker lock(&instanceMutex());
    manager.swap(holder());
    lock.unlock();
}

void ElectricZManager::setPluginFolder(const QString &path)
{
    folder().set(path);
}

QString ElectricZManager::pluginFolder()
{
    return folder().get();
}

ElectricZManager::ElectricZManager()
{
    bool ok = false;
    const int ms = QSettings().value(QStringLiteral("stage/wait_for_move_ms")).toInt(&ok);
    if (ok)
        setWaitTimeoutMs(ms);
}

ElectricZManager::~ElectricZManager()
{
    qDeleteAll(loaders);
}

void ElectricZManager::setWaitTimeoutMs(int ms)
{
    m_waitTimeoutMs = ms > 0 ? ms : kDefaultWaitTimeoutMs;
}

bool ElectricZManager::LoadPlugins()
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    for (const QFileInfo &file : folder().files()) {
        auto *loader = new QPluginLoader(file.absoluteFilePath());
        QObject *root = loader->instance();
        auto *plugin =
            root ? static_cast<IElectricZ *>(root->qt_metacast(ORVIK_ELECTRIC_Z_INTERFACE_IID)) : nullptr;
        if (!plugin) {
            // Other kinds leave no trace: this loader's hold on the library
            // goes (their own hosts keep theirs).
            if (root)
                loader->unload();
            delete loader;
            continue;
        }
        if (plugin->ValidDeviceCount() > 0) {
            loaders.append(loader);
            qDebug("load plugin %s ", qPrintable(file.fileName()));
            plugins.insert(plugin->GetName(), plugin);
        } else {
            // unload deletes the plug-in object once no other loader holds
            // the library.
            loader->unload();
            delete loader;
        }
    }
    return true;
}

bool ElectricZManager::OpenDefault()
{
    LoadPlugins();
    if (IsOpen())
        return true;
    return Open(QString::fromLatin1(kDefaultName));
}

bool ElectricZManager::Open(QString name)
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    if (opened)
        return true;
    if (name.isEmpty())
        name = QString::fromLatin1(kFallbackName);
    IElectricZ *plugin = plugins.value(name);
    if (!plugin || !plugin->Open())
        return false;
    device = plugin;
    opened = true;
    return true;
}

void ElectricZManager::Close()
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricZ *z = openDevice()) {
        z->Close();
        z->Disconnect();
    }
    opened = false;
    device = nullptr;
}

void ElectricZManager::UnloadPlugins()
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    opened = false;
    device = nullptr;
    plugins.clear();
    if (m_waitStuck) {
        qWarning("ElectricZManager: a Z move wait never returned; the Z plug-ins stay loaded");
        qDeleteAll(loaders);
        loaders.clear();
        return;
    }
    for (QPluginLoader *loader : qAsConst(loaders)) {
        loader->unload();
        delete loader;
    }
    loaders.clear();
}

bool ElectricZManager::IsOpen()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    return opened;
}

IElectricZ *ElectricZManager::openDevice() const
{
    return opened ? device : nullptr;
}

void ElectricZManager::SetMode(int mode, int stopMode)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricZ *z = openDevice())
        z->SetMode(mode, stopMode);
}

void ElectricZManager::SetSpeed(double a, double b)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricZ *z = openDevice())
        z->SetSpeed(a, b);
}

void ElectricZManager::SetStep(double step)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricZ *z = openDevice())
        z->SetStep(step);
}

void ElectricZManager::MoveTo(double target)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricZ *z = openDevice())
        z->MoveTo(target);
}

void ElectricZManager::Step(int direction)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricZ *z = openDevice())
        z->Step(direction);
}

bool ElectricZManager::WaitForMove()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    IElectricZ *z = openDevice();
    if (!z)
        return true;
    if (m_waitStuck) {
        // An earlier wait is still inside the plug-in: do not pile up more.
        z->Stop();
        return false;
    }
    // The plug-in's wait has no bound of its own: it runs on a thread of its
    // own and this call waits for it at most the bound.
    auto state = std::make_shared<WaitState>();
    std::thread waiter([z, state] {
        z->WaitForMove();
        std::lock_guard<std::mutex> guard(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
    if (state->waitFor(m_waitTimeoutMs)) {
        waiter.join();
        return true;
    }
    qWarning("ElectricZManager: the Z move did not end within %d ms; stopping the drive",
             int(m_waitTimeoutMs));
    z->Stop();
    if (state->waitFor(std::min(int(m_waitTimeoutMs), kStopGraceMs))) {
        waiter.join();
    } else {
        m_waitStuck = true;
        waiter.detach();
    }
    return false;
}

void ElectricZManager::Stop()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricZ *z = openDevice())
        z->Stop();
}

double ElectricZManager::GetPosition()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    IElectricZ *z = openDevice();
    return z ? z->GetPosition() : 0.0;
}

int ElectricZManager::GetStatus()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    IElectricZ *z = openDevice();
    return z ? z->GetStatus() : 0;
}

void ElectricZManager::GetLimits(double *min, double *max)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricZ *z = openDevice())
        z->GetLimits(min, max);
}

QStringList ElectricZManager::pluginNames() const
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    return plugins.keys();
}

QString ElectricZManager::deviceName() const
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    return opened ? plugins.key(device) : QString();
}

int ElectricZManager::loaderCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    return loaders.size();
}

} // namespace GLOBAL
} // namespace ORVIK
