#pragma once

// Loading camera plug-ins in tests: the built plug-ins of bin/Plugins and
// the test plug-ins of tests/plugins, by absolute path.

#include "icamera.h"
#include "testkit.h"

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

} // namespace TvTest
