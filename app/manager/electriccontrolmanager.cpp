/*
 * Loads turret plug-ins and relays their reports as signals. LoadPlugins takes the turret
 * interface from each plug-in's root object, files it by name, announces it and connects its
 * signal agent to the two On slots. A reported hole number is looked up in the calibration data
 * and leaves as objective names. UnloadPlugins takes the same steps back, connections first and
 * libraries last.
 */
#include "electriccontrolmanager.h"

#include "calibrationmanager.h"
#include "ielectriccontrol.h"

#include <QFileInfo>
#include <QJsonObject>

namespace ORVIK {
namespace GLOBAL {

using INTERFACES::IElectricControl;

namespace {

const int kFirstHole = 1;
const int kLastHole = 6;

} // namespace

std::shared_ptr<ElectricControlManager> ElectricControlManager::instance(QObject *parent)
{
    return holdOrMake([parent] {
        return std::shared_ptr<ElectricControlManager>(new ElectricControlManager(parent));
    });
}

void ElectricControlManager::release()
{
    if (const std::shared_ptr<ElectricControlManager> host = takeHeld())
        host->UnloadPlugins();
}

ElectricControlManager::ElectricControlManager(QObject *owner) : m_owner(owner) {}

ElectricControlManager::~ElectricControlManager() = default;

bool ElectricControlManager::Init()
{
    return LoadPlugins();
}

bool ElectricControlManager::LoadPlugins()
{
    // Every file that gives an instance keeps its loader, of any kind.
    loaders.load(scannedFolder().files(), [this](QObject *root, const QFileInfo &) {
        // qt_metacast gives a pointer already adjusted to the interface, or null when the object
        // does not implement it, so the static_cast from void* is exact.
        auto *turret = static_cast<IElectricControl *>(
            root->qt_metacast(ORVIK_ELECTRIC_CONTROL_INTERFACE_IID));
        if (!turret)
            return StagePluginLoaders::Keep;
        plugins.insert(turret->GetName(), turret);
        // Receivers hear of the turret before its reports are connected; a report it emits ahead
        // of the connects below is not relayed.
        emit electricControlLoaded(turret);
        connect(&turret->signalAgent, &INTERFACES::SignalAgent::ChangeObjective, this,
                &ElectricControlManager::OnChangeObjective);
        connect(&turret->signalAgent, &INTERFACES::SignalAgent::SetObjectiveEnable, this,
                &ElectricControlManager::OnSetObjectiveEnable);
        return StagePluginLoaders::Keep;
    });
    return true;
}

void ElectricControlManager::UnloadPlugins()
{
    // The agents are members of the plug-in objects, so they must be disconnected while the
    // libraries are still loaded.
    for (IElectricControl *turret : qAsConst(plugins))
        disconnect(&turret->signalAgent, nullptr, this, nullptr);
    plugins.clear();
    loaders.unloadAll();
}

void ElectricControlManager::OnChangeObjective(int holeindex)
{
    // The range check also protects the lookup below, where an entry without a hole index reads as
    // 0 and so can never match.
    if (holeindex < kFirstHole || holeindex > kLastHole)
        return;
    emit objectiveVisibilityRequested(false);
    const QJsonObject objectives = CalibrationManager::instance()->GetObjectiveInfo();
    for (auto it = objectives.begin(); it != objectives.end(); ++it) {
        // For hole 3, each objective whose holeindex is 3 gets its own request; with no match only
        // the hide request above goes out.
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
