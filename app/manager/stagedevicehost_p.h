#pragma once

#include "stagepluginloaders_p.h"

#include <QFileInfo>
#include <QFileInfoList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtDebug>

#include <mutex>
#include <shared_mutex>

namespace ORVIK {
namespace GLOBAL {

// What the XY and Z hosts share: their plug-ins by name, the open device, the
// loaders, and the lock that keeps every device call apart from Close and
// UnloadPlugins. Device is a plug-in interface with GetName, ValidDeviceCount,
// Close and Disconnect.
//
// Threads: forwarders take m_callLock shared (the GUI thread and position
// threads at once); whatever changes the device, the list or the loaders
// takes it exclusively, so a device is never called after it was closed or
// its plug-in unloaded.
template <class Device>
class StageDeviceHost
{
public:
    StageDeviceHost(const StageDeviceHost &) = delete;
    StageDeviceHost &operator=(const StageDeviceHost &) = delete;

    // Close, then Disconnect of the open device; the host is closed after it.
    void Close()
    {
        std::unique_lock<std::shared_mutex> lock(m_callLock);
        if (Device *open = openDevice()) {
            open->Close();
            open->Disconnect();
        }
        opened = false;
        device = nullptr;
    }

    bool IsOpen()
    {
        std::shared_lock<std::shared_mutex> lock(m_callLock);
        return opened;
    }

    QStringList pluginNames() const
    {
        std::shared_lock<std::shared_mutex> lock(m_callLock);
        return plugins.keys();
    }

    // Name of the open device's plug-in; empty when none is open.
    QString deviceName() const
    {
        std::shared_lock<std::shared_mutex> lock(m_callLock);
        return opened ? plugins.key(device) : QString();
    }

    int loaderCount() const
    {
        std::shared_lock<std::shared_mutex> lock(m_callLock);
        return loaders.size();
    }

protected:
    StageDeviceHost() = default;
    // Frees the loaders only (no Close, no unload).
    ~StageDeviceHost() = default;

    // The open device, or null; m_callLock held.
    Device *openDevice() const { return opened ? device : nullptr; }

    // call(device) under the shared lock when a device is open.
    template <class Call>
    void forward(Call call) const
    {
        std::shared_lock<std::shared_mutex> lock(m_callLock);
        if (Device *open = openDevice())
            call(open);
    }

    // call(device) under the shared lock; fallback without an open device.
    template <class Result, class Call>
    Result forward(Result fallback, Call call) const
    {
        std::shared_lock<std::shared_mutex> lock(m_callLock);
        Device *open = openDevice();
        return open ? call(open) : fallback;
    }

    // Loads every file and lists each plug-in answering iid that reports a
    // device, under its name. keepEveryInstance: every file that gave an
    // instance, of any kind, keeps its loader; otherwise only the listed
    // plug-ins do. Each kept loader is logged. Takes m_callLock exclusively.
    void loadDevices(const QFileInfoList &files, const char *iid, bool keepEveryInstance)
    {
        std::unique_lock<std::shared_mutex> lock(m_callLock);
        loaders.load(files, [this, iid, keepEveryInstance](QObject *root, const QFileInfo &file) {
            auto *plugin = static_cast<Device *>(root->qt_metacast(iid));
            const bool hasDevice = plugin && plugin->ValidDeviceCount() > 0;
            if (!hasDevice && !keepEveryInstance)
                return StagePluginLoaders::Unload;
            qDebug("load plugin %s ", qPrintable(file.fileName()));
            if (hasDevice)
                plugins.insert(plugin->GetName(), plugin);
            return StagePluginLoaders::Keep;
        });
    }

    // No device, no listed plug-ins; the loaders stay. m_callLock held
    // exclusively.
    void forgetDevices()
    {
        opened = false;
        device = nullptr;
        plugins.clear();
    }

    QMap<QString, Device *> plugins;
    Device *device = nullptr;
    bool opened = false;
    StagePluginLoaders loaders;
    mutable std::shared_mutex m_callLock;
};

} // namespace GLOBAL
} // namespace ORVIK
