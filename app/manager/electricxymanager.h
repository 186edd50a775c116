#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <shared_mutex>

class QPluginLoader;

namespace ORVIK {
namespace INTERFACES {
class IElectricXY;
}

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
class ElectricXYManager
{
public:
    // Created on the first call (loading the plug-ins and opening the first
    // device that opens, inside the creation lock), then the same host.
    static std::shared_ptr<ElectricXYManager> instance();
    // The host if one exists, never creating one (position threads).
    static std::shared_ptr<ElectricXYManager> current();
    // Drops the holder's reference; the host stays alive while callers hold
    // it and neither closes its device nor unloads ("Reset", program exit).
    static void release();
    // Folder scanned by LoadPlugins; empty restores <application folder>/Plugins.
    static void setPluginFolder(const QString &folder);
    static QString pluginFolder();

    // Frees its map and loader list only (no Close, no unload).
    ~ElectricXYManager();
    ElectricXYManager(const ElectricXYManager &) = delete;
    ElectricXYManager &operator=(const ElectricXYManager &) = delete;

    bool LoadPlugins();
    bool OpenDefault();
    bool Open();
    // Close, then Disconnect of the open device; the host is closed after it.
    void Close();
    // Unloads every kept loader (of any plug-in kind) and empties the list.
    void UnloadPlugins();
    bool IsOpen();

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

    QStringList pluginNames() const;
    // Name of the open device's plug-in; empty when none is open.
    QString deviceName() const;
    int loaderCount() const;

private:
    ElectricXYManager();
    // The open device, or null; m_callLock held.
    INTERFACES::IElectricXY *openDevice() const;

    QMap<QString, INTERFACES::IElectricXY *> plugins;
    INTERFACES::IElectricXY *device = nullptr;
    bool opened = false;
    QList<QPluginLoader *> loaders;

    mutable std::shared_mutex m_callLock;
};

} // namespace GLOBAL
} // namespace ORVIK
