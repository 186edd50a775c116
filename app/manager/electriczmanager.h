#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <shared_mutex>

class QPluginLoader;

namespace ORVIK {
namespace INTERFACES {
class IElectricZ;
}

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
class ElectricZManager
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
    // The host if one exists, never creating one (position threads).
    static std::shared_ptr<ElectricZManager> current();
    // Drops the holder's reference (program exit, tests); no Close, no unload.
    static void release();
    // Folder scanned by LoadPlugins; empty restores <application folder>/Plugins.
    static void setPluginFolder(const QString &folder);
    static QString pluginFolder();

    // Frees its map and loader list only (no Close, no unload).
    ~ElectricZManager();
    ElectricZManager(const ElectricZManager &) = delete;
    ElectricZManager &operator=(const ElectricZManager &) = delete;

    bool LoadPlugins();
    bool OpenDefault();
    // True at once when a device is open; an empty name means "Thorlabs KDC101".
    bool Open(QString name);
    // Close, then Disconnect of the open device; the host is closed after it.
    void Close();
    // Unloads every kept loader and empties the list. Skipped (the plug-ins
    // stay loaded) while a WaitForMove that never returned still runs in one.
    void UnloadPlugins();
    bool IsOpen();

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

    QStringList pluginNames() const;
    QString deviceName() const;
    int loaderCount() const;

private:
    ElectricZManager();
    INTERFACES::IElectricZ *openDevice() const;

    QMap<QString, INTERFACES::IElectricZ *> plugins;
    INTERFACES::IElectricZ *device = nullptr;
    bool opened = false;
    QList<QPluginLoader *> loaders;

    mutable std::shared_mutex m_callLock;
    std::atomic<int> m_waitTimeoutMs{kDefaultWaitTimeoutMs};
    // A WaitForMove thread that did not return even after Stop; it still runs
    // in the plug-in, so the plug-in must never be unloaded.
    std::atomic<bool> m_waitStuck{false};
};

} // namespace GLOBAL
} // namespace ORVIK
