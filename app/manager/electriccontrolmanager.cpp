#include "electriccontrolmanager.h"

#include "calibrationmanager.h"
#include "ielectriccontrol.h"
#include "stagepluginfolder_p.h"

#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>

namespace ORVIK {
namespace GLOBAL {

using INTERFACES::IElectricControl;

namespace {

const int kFirstHole = 1;
const int kLastHole = 6;

std::shared_ptr<ElectricControlManager> &holder()
{
    static std::shared_ptr<ElectricControlManager> manager;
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

std::shared_ptr<ElectricControlManager> ElectricControlManager::instance(QObject *parent)
{
    QMutexLocker lock(&instanceMutex());
    if (!holder())
        holder().reset(new ElectricControlManager(parent));
    return holder();
}

std::shared_ptr<ElectricControlManager> ElectricControlManager::current()
{
    QMutexLocker lock(&instanceMutex());
    return holder();
}

void ElectricControlManager::release()
{
    std::shared_ptr<ElectricControlManager> manager;
    {
        QMutexLocker lock(&instanceMutex());
        manager.swap(holder());
    }
    if (manager)
        manager->UnloadPlugins();
}

void ElectricControlManager::setPluginFolder(const QString &path)
{
    folder().set(path);
}

QString ElectricControlManager::pluginFolder()
{
    return folder().get();
}

ElectricControlManager::ElectricControlManager(QObject *owner) : m_owner(owner) {}

ElectricControlManager::~ElectricControlManager()
{
    qDeleteAll(loaders);
}

bool ElectricControlManager::Init()
{
    return LoadPlugins();
}

bool ElectricControlManager::LoadPlugins()
{
    for (const QFileInfo &file : folder().files()) {
        auto *loader = new QPluginLoader(file.absoluteFilePath());
        QObject *root = loader->instance();
        if (!root) {
            delete loader;
            continue;
        }
        loaders.append(loader);
        auto *turret = static_cast<IElectricControl *>(
            root->qt_metacast(ORVIK_ELECTRIC_CONTROL_INTERFACE_IID));
        if (!turret)
            continue;
        plugins.insert(turret->GetName(), turret);
        emit electricControlLoaded(turret);
        connect(&turret->signalAgent, &INTERFACES::SignalAgent::ChangeObjective, this,
                &ElectricControlManager::OnChangeObjective);
        connect(&turret->signalAgent, &INTERFACES::SignalAgent::SetObjectiveEnable, this,
                &ElectricControlManager::OnSetObjectiveEnable);
    }
    return true;
}

void ElectricControlManager::UnloadPlugins()
{
    for (IElectricControl *turret : qAsConst(plugins))
        disconnect(&turret->signalAgent, nullptr, this, nullptr);
    plugins.clear();
    for (QPluginLoader *loader : qAsConst(loaders)) {
        loader->unload();
        delete loader;
    }
    loaders.clear();
}

void ElectricControlManager::OnChangeObjective(int holeindex)
{
    if (holeindex < kFirstHole || holeindex > kLastHole)
        return;
    emit objectiveVisibilityRequested(false);
    const QJsonObject objectives = CalibrationManager::instance()->GetObjectiveInfo();
    for (auto it = objectives.begin(); it != objectives.end(); ++it) {
        if (it.value().toObject().value(QStringLiteral("holeindex")).toInt(0) == holeindex)
            emit objectiveRequested(it.key());
    }
}

void ElectricControlManager::OnSetObjectiveEnable(bool enable)
{
    emit objectiveVisibilityRequested(enable);
}

} // namespace GLOBAL
} // namespace ORVIK
