#pragma once

#include "ielectricz.h"
#include "simstage.h"

#include <QObject>
#include <QStringList>

// A simulated Z drive for tests and trials (README.md): one axis "z" moving
// at the set speed on the plug-in's clock. Every slot may be called from any
// thread; one mutex guards the state and is released while WaitForMove waits.
class FakeZ : public QObject, public ORVIK::INTERFACES::IElectricZ
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Orvik.Plugin.ElectricZInterface")
    Q_INTERFACES(ORVIK::INTERFACES::IElectricZ)

public:
    FakeZ();
    ~FakeZ() override;

    // Test hooks, reached by name (QMetaObject::invokeMethod).
    Q_INVOKABLE QStringList callLog();
    Q_INVOKABLE QStringList callLogWithThreads();
    Q_INVOKABLE void clearCallLog();
    Q_INVOKABLE QStringList configProblems();
    Q_INVOKABLE QString configPath();
    Q_INVOKABLE void advanceClock(double ms);
    // -1 clears.
    Q_INVOKABLE void forceStatus(int code);
    Q_INVOKABLE void forcePosition(double value);
    Q_INVOKABLE void clearForcedPosition();
    // 0 off, 1 WaitForMove blocks until Stop or release, 2 until release.
    Q_INVOKABLE void hangWaitForMove(int mode);
    Q_INVOKABLE void releaseWaitForMove();
    Q_INVOKABLE int waitingCount();

    QString GetName() override;
    int ValidDeviceCount() override;
    bool Open() override;
    void GetLimits(double *min, double *max) override;
    void Close() override;
    void Disconnect() override;
    void WaitForMove() override;
    void MoveTo(double z) override;
    void SetMode(int mode, int stopMode) override;
    void SetSpeed(double speed, double acceleration) override;
    void SetStep(double step) override;
    double GetPosition() override;
    void Step(int direction) override;
    int GetStatus() override;
    void Stop() override;

private:
    SimStage m_sim;
};
