#pragma once

#include "stagepluginfolder_p.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <memory>

namespace ORVIK {
namespace GLOBAL {

// The process-wide holder of one stage or turret host (Host derives from
// StageHostHolder<Host>) and the folder that host scans. The holder's lock
// guards creation, look-up and release; the host itself outlives release
// while callers still hold it.
template <class Host>
class StageHostHolder
{
public:
    // The host if one exists, never creating one (position threads).
    static std::shared_ptr<Host> current()
    {
        QMutexLocker lock(&mutex());
        return held();
    }

    // Folder scanned by LoadPlugins; empty restores <application folder>/Plugins.
    static void setPluginFolder(const QString &folder) { folderStore().set(folder); }
    static QString pluginFolder() { return folderStore().get(); }

protected:
    StageHostHolder() = default;
    ~StageHostHolder() = default;

    // The held host; on the first call the one make() returns, made inside
    // the lock so that no second host is ever made.
    template <class Make>
    static std::shared_ptr<Host> holdOrMake(Make make)
    {
        QMutexLocker lock(&mutex());
        if (!held())
            held() = make();
        return held();
    }

    // Takes the holder's reference out under the lock; the caller drops it
    // after the lock is gone (the host's destructor may take time).
    static std::shared_ptr<Host> takeHeld()
    {
        std::shared_ptr<Host> host;
        QMutexLocker lock(&mutex());
        host.swap(held());
        return host;
    }

    // The folder LoadPlugins scans.
    static const StagePluginFolder &scannedFolder() { return folderStore(); }

private:
    static std::shared_ptr<Host> &held()
    {
        static std::shared_ptr<Host> host;
        return host;
    }

    static QMutex &mutex()
    {
        static QMutex value;
        return value;
    }

    static StagePluginFolder &folderStore()
    {
        static StagePluginFolder value;
        return value;
    }
};

} // namespace GLOBAL
} // namespace ORVIK
