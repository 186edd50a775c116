#pragma once

// Simulated stage and turret plug-ins in a test's Plugins folder, and their
// test hooks reached by name.

#include "fixtures.h"
#include "testkit.h"

#include <QDir>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <memory>

namespace StageFixture {

// The plug-in folder of a host test (Host: ElectricXYManager, ElectricZManager
// or ElectricControlManager), new per test: Plugins1, Plugins2, ... below the
// kit's temporary folder, so that a library still loaded from an earlier test
// is never taken for a new copy at the same path.
template <class Host>
class HostTestFolder
{
public:
    // Makes the next folder, drops any held host and points Host at the
    // folder. False when the folder cannot be made.
    bool begin()
    {
        m_path = QDir::current().filePath(QStringLiteral("Plugins%1").arg(++m_count));
        if (!QDir().mkpath(m_path))
            return false;
        Host::release();
        Host::setPluginFolder(m_path);
        return true;
    }

    // XY and Z hosts: closes the current host, unloads its plug-ins, drops it.
    static void closeHost()
    {
        if (std::shared_ptr<Host> host = Host::current()) {
            host->Close();
            host->UnloadPlugins();
        }
        Host::release();
    }

    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_count = 0;
};

// The config of a simulated XY or Z device on the manual clock.
inline QJsonObject deviceConfig(const QString &name, bool opens = true, int devices = 1)
{
    return {{"name", name}, {"open", opens}, {"devices", devices}, {"clock", "manual"}};
}

// Copies lib<kind>.so ("fakez", "fakexy", "faketurret") into folder as
// <base>.so with <base>.json holding config.
inline bool install(const QString &folder, const QString &kind, const QString &base,
                    const QJsonObject &config = QJsonObject())
{
    return !TvTest::copyTestPlugin(QStringLiteral("lib%1.so").arg(kind), folder, base + ".so").isEmpty()
           && TvTest::writeJsonFile(QDir(folder).filePath(base + ".json"), config);
}

// The plug-in object of an installed copy: the same object the hosts got.
// The explicit load() counts this loader as a holder of the library, and the
// loader is kept (never unloaded) until the process ends, so the object lives
// until the test ends whatever the hosts unload.
inline QObject *object(const QString &folder, const QString &base)
{
    static QList<QPluginLoader *> *const kept = new QList<QPluginLoader *>;
    auto *loader = new QPluginLoader(QDir(folder).filePath(base + ".so"));
    kept->append(loader);
    return loader->load() ? loader->instance() : nullptr;
}

inline QStringList callLog(QObject *plugin)
{
    QStringList log;
    if (plugin)
        QMetaObject::invokeMethod(plugin, "callLog", Q_RETURN_ARG(QStringList, log));
    return log;
}

inline QStringList callLogWithThreads(QObject *plugin)
{
    QStringList log;
    if (plugin)
        QMetaObject::invokeMethod(plugin, "callLogWithThreads", Q_RETURN_ARG(QStringList, log));
    return log;
}

inline void clearCallLog(QObject *plugin)
{
    if (plugin)
        QMetaObject::invokeMethod(plugin, "clearCallLog");
}

inline QStringList textLines(const QString &path)
{
    return QString::fromUtf8(TvTest::readFileBytes(path)).split('\n', Qt::SkipEmptyParts);
}

} // namespace StageFixture
