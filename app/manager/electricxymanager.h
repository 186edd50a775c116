#pragma once

#include "ielectricxy.h"
#include "stagedevicehost_p.h"
#include "stagehostholder_p.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace ORVIK {
namespace GLOBAL {

// The host of XY-stage plug-ins: loads every plug-in of the Plugins folder
// that answers "Orvik.Plugin.ElectricXYInterface" and reports a device, opens
// the first that opens (in name order) and forwards the panel's calls to it.
// Units are the interface's: micrometres, micrometres per second.
//
// Without an open device every forwarder calls nothing and returns 0 (0.0 for
// positions, -1 for the absolute moves; limits are left as they were).
//
// Threads: the GUI thread moves the stage; position threads read positions
// and states at the same time. A forwarder never runs while Close or
// UnloadPlugins does, so a device is never called after it was closed or its
// plug-in unloaded.
//
// current, setPluginFolder and pluginFolder come from StageHostHolder; Close,
// IsOpen, pluginNames, deviceName and loaderCount from StageDeviceHost.
class ElectricXYManager : public StageHostHolder<ElectricXYManager>,
                          private StageDeviceHost<INTERFACES::IElectricXY>
{
public:
    // Created on the first call (loading the plug-ins and opening the first
    // device that opens, inside the creation lock), then the same host.
    static std::shared_ptr<ElectricXYManager> instance();
    // Drops the holder's reference; the host stays alive while callers hold
    // it and neither closes its device nor unloads ("Reset", program exit).
    static void release();

    // Frees its map and loader list only (no Close, no unload).
    ~ElectricXYManager();
    ElectricXYManager(const ElectricXYManager &) = delete;
    ElectricXYManager &operator=(const ElectricXYManager &) = delete;

    bool LoadPlugins();
    bool OpenDefault();
    bool Open();
    using StageDeviceHost::Close;
    // Unloads every kept loader (of any plug-in kind) and empties the list.
    void UnloadPlugins();
    using StageDeviceHost::IsOpen;

    void SetMode(int mode, int stopMode);
    int SetSpeed(double a, double b);
    int Stop();
    void SetXStep(double step);
    void SetYStep(double step);
    void JogX(int direction);
    void JogY(int direction);
    // -1 without a device or while the stage is not ready.
    int MoveToX(double x);
    int MoveToY(double y);
    double GetXPosition();
    double GetYPosition();
    int GetXStatus();
    int GetYStatus();
    void GetXLimits(double *min, double *max);
    void GetYLimits(double *min, double *max);

    using StageDeviceHost::pluginNames;
    using StageDeviceHost::deviceName;
    using StageDeviceHost::loaderCount;

private:
    ElectricXYManager();
};

} // namespace GLOBAL
} // namespace ORVIK
