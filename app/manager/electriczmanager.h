#pragma once

#include "ielectricz.h"
#include "stagedevicehost_p.h"
#include "stagehostholder_p.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace ORVIK {
namespace GLOBAL {

// The host of Z-drive plug-ins: keeps every plug-in of the Plugins folder
// that answers "Orvik.Plugin.ElectricZInterface" and reports a device (the
// others are unloaded again), opens the one named "Larch-Z" or, when asked
// with an empty name, "Thorlabs KDC101", and forwards the panel's and the
// Z-stack's calls to it. Units: micrometres, micrometres per second.
//
// Without an open device every forwarder calls nothing and returns 0 (0.0 for
// the position; limits are left as they were).
//
// Threads: the GUI thread moves the drive and waits for its moves; the
// position thread reads position and state at the same time. A forwarder
// never runs while Close or UnloadPlugins does.
//
// current, setPluginFolder and pluginFolder come from StageHostHolder; Close,
// IsOpen, pluginNames, deviceName and loaderCount from StageDeviceHost.
class ElectricZManager : public StageHostHolder<ElectricZManager>,
                         private StageDeviceHost<INTERFACES::IElectricZ>
{
public:
    // The name the host opens first, and the one an empty name stands for.
    static const char *const kDefaultName;  // "Larch-Z"
    static const char *const kFallbackName; // "Thorlabs KDC101"
    // Bound of WaitForMove unless the setting "stage/wait_for_move_ms" says
    // otherwise (milliseconds, > 0).
    static const int kDefaultWaitTimeoutMs = 60000;

    // Created on the first call (loading the plug-ins and trying "Larch-Z",
    // inside the creation lock), then the same host.
    static std::shared_ptr<ElectricZManager> instance();
    // Drops the holder's reference (program exit, tests); no Close, no unload.
    static void release();

    // Frees its map and loader list only (no Close, no unload).
    ~ElectricZManager();
    ElectricZManager(const ElectricZManager &) = delete;
    ElectricZManager &operator=(const ElectricZManager &) = delete;

    bool LoadPlugins();
    bool OpenDefault();
    // True at once when a device is open; an empty name means "Thorlabs KDC101".
    bool Open(QString name);
    using StageDeviceHost::Close;
    // Unloads every kept loader and empties the list. Skipped (the plug-ins
    // stay loaded) while a WaitForMove that never returned still runs in one.
    void UnloadPlugins();
    using StageDeviceHost::IsOpen;

    void SetMode(int mode, int stopMode);
    void SetSpeed(double a, double b);
    void SetStep(double step);
    void MoveTo(double z);
    void Step(int direction);
    // Waits for the running move, at most waitTimeoutMs(). True when the move
    // ended (or no device is open); false when the bound expired, in which
    // case the drive has been told to stop.
    bool WaitForMove();
    void Stop();
    double GetPosition();
    int GetStatus();
    void GetLimits(double *min, double *max);

    int waitTimeoutMs() const { return m_waitTimeoutMs; }
    void setWaitTimeoutMs(int ms);

    using StageDeviceHost::pluginNames;
    using StageDeviceHost::deviceName;
    using StageDeviceHost::loaderCount;

private:
    ElectricZManager();

    std::atomic<int> m_waitTimeoutMs{kDefaultWaitTimeoutMs};
    // A WaitForMove thread that did not return even after Stop; it still runs
    // in the plug-in, so the plug-in must never be unloaded.
    std::atomic<bool> m_waitStuck{false};
};

} // namespace GLOBAL
} // namespace ORVIK
