#pragma once

#include "signalagent.h"

#include <QMap>
#include <QString>
#include <QtPlugin>

class QWidget;

namespace ORVIK {
namespace INTERFACES {

// The objective-turret plug-in interface. Slot order is part of the contract
// between the program and every plug-in: do not reorder. Slots 1-11 are the
// plug-in's own; the host calls only GetPanels and GetName.
class IElectricControl
{
public:
    virtual ~IElectricControl() {}

    virtual void Reserved1() {}  // 1
    virtual void Reserved2() {}  // 2
    virtual void Reserved3() {}  // 3
    virtual void Reserved4() {}  // 4
    virtual void Reserved5() {}  // 5
    virtual void Reserved6() {}  // 6
    virtual void Reserved7() {}  // 7
    virtual void Reserved8() {}  // 8
    virtual void Reserved9() {}  // 9
    virtual void Reserved10() {} // 10
    virtual void Reserved11() {} // 11
    // The plug-in's panels by title; the widgets stay the plug-in's until the
    // host puts them in docks. GUI thread.
    virtual QMap<QString, QWidget *> GetPanels() = 0; // 12
    virtual QString GetName() = 0;                    // 13

    // The plug-in emits ChangeObjective and SetObjectiveEnable through it.
    SignalAgent signalAgent;
};

} // namespace INTERFACES
} // namespace ORVIK

#define ORVIK_ELECTRIC_CONTROL_INTERFACE_IID "Orvik.Plugin.ElectricControlInterface"
Q_DECLARE_INTERFACE(ORVIK::INTERFACES::IElectricControl, ORVIK_ELECTRIC_CONTROL_INTERFACE_IID)
