#pragma once

// Loading the HD Wi-Fi camera plug-in in tests: the configuration is written
// to the user data folder first (the plug-in reads it when it is made), then
// a fresh copy of the built plug-in is loaded, so every case gets its own
// plug-in object. The link library is the test's own (linked), so the test
// sees the plug-in's listener and decoder when it links it.

#include "cameraplugintestutil.h"
#include "fixtures.h"
#include "icamera.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QStandardPaths>

namespace TvTest {

const char kAirlinkDeviceName[] = "Orvik HD Wi-Fi Camera";

struct AirlinkPlugin
{
    QObject *object = nullptr;
    ORVIK::INTERFACES::ICamera *camera = nullptr;
    QString error;
    explicit operator bool() const { return camera != nullptr; }
};

inline QString airlinkConfigPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/wifi_camera.config");
}

// Writes bytes as the configuration (removes it for null), then loads a copy.
inline AirlinkPlugin loadAirlink(const QByteArray *configBytes)
{
    AirlinkPlugin plugin;
    QFile::remove(airlinkConfigPath());
    if (configBytes && !writeTextFile(airlinkConfigPath(), *configBytes)) {
        plugin.error = QStringLiteral("cannot write ") + airlinkConfigPath();
        return plugin;
    }
    // Found through the plug-in's RPATH only from bin/Plugins.
    static QLibrary link(binDir() + QStringLiteral("/libq_link.so"));
    if (!link.isLoaded() && !link.load()) {
        plugin.error = link.errorString();
        return plugin;
    }
    plugin.object = loadPluginCopy(QStringLiteral("libairlinkcam.so"), QStringLiteral("airlink"), &plugin.error);
    if (!plugin.object)
        return plugin;
    plugin.camera = static_cast<ORVIK::INTERFACES::ICamera *>(plugin.object->qt_metacast(ORVIK_CAMERA_INTERFACE_IID));
    if (!plugin.camera)
        plugin.error = QStringLiteral("not a camera plug-in");
    return plugin;
}

inline AirlinkPlugin loadAirlink(const QByteArray &configBytes)
{
    return loadAirlink(&configBytes);
}

} // namespace TvTest
