#pragma once

#include <QString>
#include <QtPlugin>

namespace ORVIK {
namespace INTERFACES {

// The motorised Z (focus) drive plug-in interface. Slot order is part of the
// contract between the program and every plug-in: do not reorder; the
// Reserved slots are the plug-in's own.
//
// Positions, steps and limits in micrometres, speeds in micrometres per
// second. Direction 1 forward, 2 reverse. Modes: (1, 2) before a continuous
// move, (2, 2) before a step move. Status: 2 moving, 3 static, 4 at the
// positive limit, 5 at the negative limit, 6 back at the base point.
//
// Threads: the GUI thread moves the drive (and blocks in WaitForMove) while a
// position thread reads position and state at the same time.
class IElectricZ
{
public:
    virtual ~IElectricZ() {}

    virtual QString GetName() = 0;                                 // 1
    virtual void Reserved2() {}                                    // 2
    virtual int ValidDeviceCount() = 0;                            // 3
    virtual bool Open() = 0;                                       // 4
    virtual void GetLimits(double *min, double *max) = 0;          // 5
    virtual void Reserved6() {}                                    // 6
    virtual void Reserved7() {}                                    // 7
    virtual void Reserved8() {}                                    // 8
    virtual void Reserved9() {}                                    // 9
    virtual void Close() = 0;                                      // 10
    virtual void Disconnect() = 0;                                 // 11
    // Returns when the running move has finished (at once when none runs).
    virtual void WaitForMove() = 0;                                // 12
    virtual void Reserved13() {}                                   // 13
    virtual void Reserved14() {}                                   // 14
    virtual void MoveTo(double z) = 0;                             // 15
    virtual void SetMode(int mode, int stopMode) = 0;              // 16
    virtual void SetSpeed(double speed, double acceleration) = 0;  // 17
    virtual void Reserved18() {}                                   // 18
    virtual void SetStep(double step) = 0;                         // 19
    virtual double GetPosition() = 0;                              // 20
    virtual void Reserved21() {}                                   // 21
    // One step in mode 2, a continuous move in mode 1.
    virtual void Step(int direction) = 0;                          // 22
    virtual int GetStatus() = 0;                                   // 23
    virtual void Reserved24() {}                                   // 24
    virtual void Reserved25() {}                                   // 25
    virtual void Stop() = 0;                                       // 26
};

} // namespace INTERFACES
} // namespace ORVIK

#define ORVIK_ELECTRIC_Z_INTERFACE_IID "Orvik.Plugin.ElectricZInterface"
Q_DECLARE_INTERFACE(ORVIK::INTERFACES::IElectricZ, ORVIK_ELECTRIC_Z_INTERFACE_IID)
