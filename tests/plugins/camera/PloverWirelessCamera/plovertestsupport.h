#pragma once

// Loading the Plover plug-in in tests: the configuration is written beside
// the test program (the plug-in reads it from its application folder when
// it is made), then a fresh copy of the built plug-in is loaded, so every
// case gets its own plug-in object, configuration and live frame. Also a
// capture of every log message, for log texts and for the password check.

#include "icamera.h"

#include <QJsonObject>
#include <QMutex>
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

// Every message of every thread from install() on, passed on to the
// previous handler too. Install it once QTest runs (initTestCase), since
// QTest sets its own handler when it starts.
class LogCapture
{
public:
    LogCapture() = default;
    void install();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Messages since the last clear(), and every message since construction.
    QStringList messages() const;
    QStringList allMessages() const;
    // Messages that contain text.
    int count(const QString &text) const;
    bool contains(const QString &text) const { return count(text) > 0; }
    // Messages that start with prefix.
    int countStarting(const QString &prefix) const;
    // Waits (spinning the event loop) until count(text) >= n.
    bool waitFor(const QString &text, int n = 1, int boundMs = 15000) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    mutable QMutex m_mutex;
    QStringList m_messages;
    QStringList m_all;
    QtMessageHandler m_previous = nullptr;
    bool m_installed = false;
};

} // namespace TvTest
