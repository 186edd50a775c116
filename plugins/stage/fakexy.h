#pragma once

#include "ielectricxy.h"
#include "simstage.h"

#include <QObject>
#include <QStringList>

// A simulated XY stage for tests and trials (README.md): axes "x" (1 right =
// towards max) and "y" (1 up = towards max) moving at the set speed on the
// plug-in's clock. Every slot may be called from any thread.
class FakeXY : public QObject, public ORVIK::INTERFACES::IElectricXY
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Orvik.Plugin.ElectricXYInterface")
    Q_INTERFACES(ORVIK::INTERFACES::IElectricXY)

public:
    FakeXY();
    ~FakeXY() override;

    // Test hooks, reached by name (QMetaObject::invokeMethod). Axis 0 is X,
    // 1 is Y.
    Q_INVOKABLE QStringList callLog();
    Q_INVOKABLE QStringList callLogWithThreads();
    Q_INVOKABLE void clearCallLog();
    Q_INVOKABLE QStringList configProblems();
    Q_INVOKABLE void advanceClock(double ms);
    Q_INVOKABLE void forceStatus(int axis, int code);
    Q_INVOKABLE void forcePosition(int axis, double value);
    Q_INVOKABLE void clearForcedPosition(int axis);
    Q_INVOKABLE void setReady(bool ready);

    QString GetName() override;
    int ValidDeviceCount() override;
    bool Open() override;
    void GetXLimits(double *min, double *max) override;
    void GetYLimits(double *min, double *max) override;
    void Close() override;
    void Disconnect() override;
    bool IsReady() override;
    int MoveToX(double x) override;
    int MoveToY(double y) override;
    void SetXMode(int mode, int stopMode) override;
    void SetYMode(int mode, int stopMode) override;
    void SetXSpeed(double speed, double acceleration) override;
    void SetYSpeed(double speed, double acceleration) override;
    void SetXStep(double step) override;
    void SetYStep(double step) override;
    double GetXPosition() override;
    double GetYPosition() override;
    void JogX(int direction) override;
    void JogY(int direction) override;
    int GetXStatus() override;
    int GetYStatus() override;
    void StopX() override;
    void StopY() override;

private:
    SimAxis &axisOf(int axis);

    SimStage m_sim;
    bool m_ready;
};
