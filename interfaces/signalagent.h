#pragma once

#include <QObject>

namespace ORVIK {
namespace INTERFACES {

class IProcess;

// The relay object that image-processing and objective-turret interfaces
// embed as their first data member: the plug-in emits through it, the host
// connects to the one inside each loaded plug-in.
//
// Header only: every target that uses it lists this header among its sources
// so that moc runs on it there. Signal indices are the same in every copy.
class SignalAgent : public QObject
{
    Q_OBJECT

public:
    explicit SignalAgent(QObject *parent = nullptr) : QObject(parent) {}

signals:
    void doprocess(ORVIK::INTERFACES::IProcess *obj);
    // The turret has turned to hole holeindex (1-6).
    void ChangeObjective(int holeindex);
    // Turret control was switched on or off.
    void SetObjectiveEnable(bool enable);
};

} // namespace INTERFACES
} // namespace ORVIK
