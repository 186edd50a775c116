#pragma once

#include <QString>
#include <QtPlugin>

namespace ORVIK {
namespace INTERFACES {

// The motorised XY-stage plug-in interface. Slot order is part of the
// contract between the program and every plug-in: do not reorder; the
// Reserved slots are the plug-in's own.
//
// Positions, steps and limits in micrometres, speeds in micrometres per
// second. Directions: X 1 right, 2 left; Y 1 up, 2 down. Modes: (1, 2) before
// a continuous move, (2, 2) before a step move. Axis status: 2 moving,
// 3 static, 4 at the positive limit, 5 at the negative limit, 6 at the base
// point.
//
// Threads: the GUI thread moves the stage while position threads read
// positions and states at the same time; a plug-in accepts that.
class IElectricXY
{
public:
    virtual ~IElectricXY() {}

    virtual QString GetName() = 0;                                  // 1
    virtual void Reserved2() {}                                     // 2
    virtual int ValidDeviceCount() = 0;                             // 3
    virtual bool Open() = 0;                                        // 4
    virtual void Reserved5() {}                                     // 5
    virtual void Reserved6() {}                                     // 6
    virtual void GetXLimits(double *min, double *max) = 0;          // 7
    virtual void GetYLimits(double *min, double *max) = 0;          // 8
    virtual void Reserved9() {}                                     // 9
    virtual void Reserved10() {}                                    // 10
    virtual void Close() = 0;                                       // 11
    virtual void Disconnect() = 0;                                  // 12
    virtual bool IsReady() = 0;                                     // 13
    virtual void Reserved14() {}                                    // 14
    virtual void Reserved15() {}                                    // 15
    virtual int MoveToX(double x) = 0;                              // 16
    virtual int MoveToY(double y) = 0;                              // 17
    virtual void Reserved18() {}                                    // 18
    virtual void SetXMode(int mode, int stopMode) = 0;              // 19
    virtual void SetYMode(int mode, int stopMode) = 0;              // 20
    virtual void SetXSpeed(double speed, double acceleration) = 0;  // 21
    virtual void SetYSpeed(double speed, double acceleration) = 0;  // 22
    virtual void Reserved23() {}                                    // 23
    virtual void Reserved24() {}                                    // 24
    virtual void SetXStep(double step) = 0;                         // 25
    virtual void SetYStep(double step) = 0;                         // 26
    virtual double GetXPosition() = 0;                              // 27
    virtual double GetYPosition() = 0;                              // 28
    virtual void Reserved29() {}                                    // 29
    virtual void Reserved30() {}                                    // 30
    // One step in mode 2, a continuous move in mode 1.
    virtual void JogX(int direction) = 0;                           // 31
    virtual void JogY(int direction) = 0;                           // 32
    virtual int GetXStatus() = 0;                                   // 33
    virtual int GetYStatus() = 0;                                   // 34
    virtual void Reserved35() {}                                    // 35
    virtual void Reserved36() {}                                    // 36
    virtual void StopX() = 0;                                       // 37
    virtual void StopY() = 0;                                       // 38
};

} // namespace INTERFACES
} // namespace ORVIK

#define ORVIK_ELECTRIC_XY_INTERFACE_IID "Orvik.Plugin.ElectricXYInterface"
Q_DECLARE_INTERFACE(ORVIK::INTERFACES::IElectricXY, ORVIK_ELECTRIC_XY_INTERFACE_IID)
