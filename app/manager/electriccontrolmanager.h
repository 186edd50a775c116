#pragma once

#include "stagehostholder_p.h"
#include "stagepluginloaders_p.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace ORVIK {
namespace INTERFACES {
class IElectricControl;
}

namespace GLOBAL {

// The host of objective-turret plug-ins: keeps every plug-in of the Plugins
// folder that answers "Orvik.Plugin.ElectricControlInterface", announces each
// (electricControlLoaded: the main window builds its menu and docks) and
// turns the turret's reports into requests to the measure panel.
//
// The panel side is reached through signals only: objectiveVisibilityRequested
// (the measure panel's objective selector) and objectiveRequested (switch the
// measurement calibration to that objective). GUI thread.
//
// current, setPluginFolder and pluginFolder come from StageHostHolder.
class ElectricControlManager : public QObject, public StageHostHolder<ElectricControlManager>
{
    Q_OBJECT

public:
    // Created on the first call; later calls ignore parent. The parent (the
    // main window) is kept as a field only: the shared holder is the one
    // owner, so the host is never deleted twice.
    static std::shared_ptr<ElectricControlManager> instance(QObject *parent = nullptr);
    // Unloads the plug-ins and drops the holder's reference.
    static void release();

    ~ElectricControlManager() override;

    QObject *owner() const { return m_owner.data(); }

    bool Init();
    bool LoadPlugins();
    // Disconnects the relay signals, empties the map, unloads every kept loader.
    void UnloadPlugins();

    QStringList pluginNames() const { return plugins.keys(); }
    INTERFACES::IElectricControl *plugin(const QString &name) const { return plugins.value(name); }
    int loaderCount() const { return loaders.size(); }

signals:
    // A turret plug-in was loaded: build its menu entries and docks
    // (UIManager::AddElectricControlMenu).
    void electricControlLoaded(ORVIK::INTERFACES::IElectricControl *plugin);
    // Show or hide the measure panel's objective selector.
    void objectiveVisibilityRequested(bool visible);
    // Select this objective of the calibration file in the measure panel.
    void objectiveRequested(const QString &objectiveName);

public slots:
    // Holes 1-6; other values are ignored.
    void OnChangeObjective(int holeindex);
    void OnSetObjectiveEnable(bool enable);

private:
    explicit ElectricControlManager(QObject *owner);

    QMap<QString, INTERFACES::IElectricControl *> plugins;
    StagePluginLoaders loaders;
    QPointer<QObject> m_owner;
};

} // namespace GLOBAL
} // namespace ORVIK
