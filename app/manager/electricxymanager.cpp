#include "electricxymanager.h"

#include "ielectricxy.h"
#include "stagepluginfolder_p.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>
#include <QtDebug>

#include <mutex>

namespace ORVIK {
namespace GLOBAL {

using INTERFACES::IElectricXY;

namespace {

std::shared_ptr<ElectricXYManager> &holder()
{
    static std::shared_ptr<ElectricXYManager> manager;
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

} // namespace

std::shared_ptr<ElectricXYManager> ElectricXYManager::instance()
{
    QMutexLocker lock(&instanceMutex());
    if (!holder()) {
        holder().reset(new ElectricXYManager);
        holder()->OpenDefault();
    }
    return holder();
}

std::shared_ptr<ElectricXYManager> ElectricXYManager::current()
{
    QMutexLocker lock(&instanceMutex());
    return holder();
}

void ElectricXYManager::release()
{
    std::shared_ptr<ElectricXYManager> manager;
    QMutexLocker lock(&instanceMutex());
    manager.swap(holder());
    lock.unlock();
}

void ElectricXYManager::setPluginFolder(const QString &path)
{
    folder().set(path);
}

QString ElectricXYManager::pluginFolder()
{
    return folder().get();
}

ElectricXYManager::ElectricXYManager() = default;

ElectricXYManager::~ElectricXYManager()
{
    // Without unload a QPluginLoader leaves its library loaded.
    qDeleteAll(loaders);
}

bool ElectricXYManager::LoadPlugins()
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    for (const QFileInfo &file : folder().files()) {
        auto *loader = new QPluginLoader(file.absoluteFilePath());
        QObject *root = loader->instance();
        if (!root) {
            delete loader;
            continue;
        }
        loaders.append(loader);
        qDebug("load plugin %s ", qPrintable(file.fileName()));
        auto *plugin = static_cast<IElectricXY *>(root->qt_metacast(ORVIK_ELECTRIC_XY_INTERFACE_IID));
        if (plugin && plugin->ValidDeviceCount() > 0)
            plugins.insert(plugin->GetName(), plugin);
    }
    return true;
}

bool ElectricXYManager::OpenDefault()
{
    LoadPlugins();
    return Open();
}

bool ElectricXYManager::Open()
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    // QMap iterates in ascending key order.
    for (IElectricXY *plugin : qAsConst(plugins)) {
        device = plugin;
        if (plugin->Open()) {
            opened = true;
            return true;
        }
    }
    return false;
}

void ElectricXYManager::Close()
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricXY *xy = openDevice()) {
        xy->Close();
        xy->Disconnect();
    }
    opened = false;
    device = nullptr;
}

void ElectricXYManager::UnloadPlugins()
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    opened = false;
    device = nullptr;
    plugins.clear();
    for (QPluginLoader *loader : qAsConst(loaders)) {
        loader->unload();
        delete loader;
    }
    loaders.clear();
}

bool ElectricXYManager::IsOpen()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    return opened;
}

IElectricXY *ElectricXYManager::openDevice() const
{
    return opened ? device : nullptr;
}

void ElectricXYManager::SetMode(int mode, int stopMode)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricXY *xy = openDevice()) {
        xy->SetXMode(mode, stopMode);
        xy->SetYMode(mode, stopMode);
    }
}

int ElectricXYManager::SetSpeed(double a, double b)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricXY *xy = openDevice()) {
        xy->SetXSpeed(a, b);
        xy->SetYSpeed(a, b);
    }
    return 0;
}

int ElectricXYManager::Stop()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricXY *xy = openDevice()) {
        xy->StopX();
        xy->StopY();
    }
    return 0;
}

void ElectricXYManager::SetXStep(double step)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricXY *xy = openDevice())
        xy->SetXStep(step);
}

void ElectricXYManager::SetYStep(double step)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricXY *xy = openDevice())
        xy->SetYStep(step);
}

void ElectricXYManager::JogX(int direction)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricXY *xy = openDevice())
        xy->JogX(direction);
}

void ElectricXYManager::JogY(int direction)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricXY *xy = openDevice())
        xy->JogY(direction);
}

int ElectricXYManager::MoveToX(double x)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    IElectricXY *xy = openDevice();
    if (!xy || !xy->IsReady())
        return -1;
    return xy->MoveToX(x);
}

int ElectricXYManager::MoveToY(double y)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    IElectricXY *xy = openDevice();
    if (!xy || !xy->IsReady())
        return -1;
    return xy->MoveToY(y);
}

double ElectricXYManager::GetXPosition()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    IElectricXY *xy = openDevice();
    return xy ? xy->GetXPosition() : 0.0;
}

double ElectricXYManager::GetYPosition()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    IElectricXY *xy = openDevice();
    return xy ? xy->GetYPosition() : 0.0;
}

int ElectricXYManager::GetXStatus()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    IElectricXY *xy = openDevice();
    return xy ? xy->GetXStatus() : 0;
}

int ElectricXYManager::GetYStatus()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    IElectricXY *xy = openDevice();
    return xy ? xy->GetYStatus() : 0;
}

void ElectricXYManager::GetXLimits(double *min, double *max)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricXY *xy = openDevice())
        xy->GetXLimits(min, max);
}

void ElectricXYManager::GetYLimits(double *min, double *max)
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    if (IElectricXY *xy = openDevice())
        xy->GetYLimits(min, max);
}

QStringList ElectricXYManager::pluginNames() const
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    return plugins.keys();
}

QString ElectricXYManager::deviceName() const
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    return opened ? plugins.key(device) : QString();
}

int ElectricXYManager::loaderCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    return loaders.size();
}

} // namespace GLOBAL
} // namespace ORVIK
