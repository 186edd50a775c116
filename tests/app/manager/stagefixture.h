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

namespace StageFixture {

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
