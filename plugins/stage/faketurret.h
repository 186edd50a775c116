#pragma once

#include "ielectriccontrol.h"
#include "simstage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QWidget;

// A simulated objective turret for tests and trials (README.md). Its panels
// (one by default) have a button per hole 1-6 and a switch for turret
// control; they report through the interface's SignalAgent, as do the test
// hooks. GUI thread.
class FakeTurret : public QObject, public ORVIK::INTERFACES::IElectricControl
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Orvik.Plugin.ElectricControlInterface")
    Q_INTERFACES(ORVIK::INTERFACES::IElectricControl)

public:
    FakeTurret();
    ~FakeTurret() override;

    Q_INVOKABLE QStringList callLog();
    Q_INVOKABLE QStringList configProblems();
    // Emit ChangeObjective / SetObjectiveEnable as the hardware would.
    Q_INVOKABLE void emitChangeObjective(int holeindex);
    Q_INVOKABLE void emitSetObjectiveEnable(bool enable);

    // Made on the first call, then the same widgets; a panel deleted by
    // whoever holds it is made anew.
    QMap<QString, QWidget *> GetPanels() override;
    QString GetName() override;

private:
    QWidget *makePanel(const QString &title);

    SimStage m_sim;
    QList<QPointer<QWidget>> m_panels;
};
