#pragma once

// Loading the Plover plug-in in tests: the configuration is written beside
// the test program (the plug-in reads it from its application folder when
// it is made), then a fresh copy of the built plug-in is loaded, so every
// case gets its own plug-in object, configuration and live frame.

#include "icamera.h"
#include "logcapture.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class QObject;

namespace TvTest {

struct PloverPlugin
{
    QObject *object = nullptr;
    ORVIK::INTERFACES::ICamera *camera = nullptr;
    QString error;
    explicit operator bool() const { return camera != nullptr; }
};

extern const char kPloverDeviceName[]; // "Orvik Plover Wi-Fi Camera"
const ORVIK::INTERFACES::DeviceHandle kPloverHandle = 400202005;

// The user's "ploverwifi_camera.config" (the per-user data folder).
QString ploverConfigPath();
// {"ip": "127.0.0.1", ports, gain/brightness/expose 50}.
QJsonObject ploverConfig(quint16 controlPort, quint16 rtspPort);
// Writes config (raw bytes when given), or removes the file for a null
// config, then loads a new copy of the plug-in.
PloverPlugin loadPlover(const QJsonObject &config);
PloverPlugin loadPloverRaw(const QByteArray *configBytes);

} // namespace TvTest
