/*
 * Prepares a private copy of the plug-in for one test. The configuration has to be on disk before
 * the copy is loaded, so loadPloverRaw() clears the old file, writes the new one and then loads; a
 * failure at one of these steps comes back as a PloverPlugin without a camera and with an error
 * text.
 */
#include "plovertestsupport.h"

#include "cameraplugintestutil.h"
#include "fixtures.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QPluginLoader>
#include <QStandardPaths>

namespace TvTest {

const char kPloverDeviceName[] = "Orvik Plover Wi-Fi Camera";

QString ploverConfigPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/ploverwifi_camera.config");
}

QJsonObject ploverConfig(quint16 controlPort, quint16 rtspPort)
{
    return QJsonObject{{"ip", "127.0.0.1"},         {"gain", 50},
                       {"brightness", 50},          {"expose", 50},
                       {"control_port", controlPort}, {"rtsp_port", rtspPort}};
}

PloverPlugin loadPloverRaw(const QByteArray *configBytes)
{
    PloverPlugin plugin;
    QFile::remove(ploverConfigPath());
    if (configBytes && !writeTextFile(ploverConfigPath(), *configBytes)) {
        plugin.error = QStringLiteral("cannot write ") + ploverConfigPath();
        return plugin;
    }
    plugin.object = loadPluginCopy(QStringLiteral("libPloverWirelessCamera.so"), QStringLiteral("plover"),
                                   &plugin.error);
    if (!plugin.object)
        return plugin;
    // qt_metacast() looks the interface up by its IID string and gives a void pointer, null when
    // the plug-in lacks it.
    plugin.camera = static_cast<ORVIK::INTERFACES::ICamera *>(
        plugin.object->qt_metacast(ORVIK_CAMERA_INTERFACE_IID));
    if (!plugin.camera)
        plugin.error = QStringLiteral("not a camera plug-in");
    return plugin;
}

PloverPlugin loadPlover(const QJsonObject &config)
{
    // An empty object means no file at all, not a file holding {}.
    if (config.isEmpty())
        return loadPloverRaw(nullptr);
    const QByteArray bytes = QJsonDocument(config).toJson();
    return loadPloverRaw(&bytes);
}

} // namespace TvTest
