#pragma once

// Loading camera plug-ins in tests: the built plug-ins of bin/Plugins and
// the test plug-ins of tests/plugins, by absolute path.

#include "icamera.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QPluginLoader>
#include <QString>

namespace TvTest {

inline ORVIK::INTERFACES::ICamera *loadCameraPlugin(const QString &path, QString *error = nullptr)
{
    QPluginLoader loader(path);
    QObject *instance = loader.instance();
    if (!instance) {
        if (error)
            *error = loader.errorString();
        return nullptr;
    }
    return static_cast<ORVIK::INTERFACES::ICamera *>(instance->qt_metacast(ORVIK_CAMERA_INTERFACE_IID));
}

inline QObject *pluginObject(const QString &path)
{
    QPluginLoader loader(path);
    return loader.instance();
}

inline QString builtPlugin(const QString &file)
{
    return binDir() + QStringLiteral("/Plugins/") + file;
}

// Loads a fresh copy of the built plug-in file from a new folder under the
// current one (prefix-N), so each call gets its own plug-in object; null
// with *error on failure.
inline QObject *loadPluginCopy(const QString &file, const QString &prefix, QString *error)
{
    static int copies = 0;
    const QString folder = QDir::current().filePath(prefix + QStringLiteral("-%1").arg(++copies));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + file;
    QFile::remove(path);
    if (!QFile::copy(builtPlugin(file), path)) {
        *error = QStringLiteral("cannot copy the built plug-in");
        return nullptr;
    }
    // The copy finds the shared dialog library beside the program through
    // its RPATH only from bin/Plugins; loaded here it is found by its name.
    static QLibrary component(binDir() + QStringLiteral("/libtvcomponent.so"));
    if (!component.isLoaded() && !component.load()) {
        *error = component.errorString();
        return nullptr;
    }
    QPluginLoader loader(path);
    QObject *object = loader.instance();
    if (!object)
        *error = loader.errorString();
    return object;
}

} // namespace TvTest
