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

#include <atomic>

namespace TvTest {

const char kPloverDeviceName[] = "Orvik Plover Wi-Fi Camera";

namespace {

LogCapture *g_capture = nullptr;
std::atomic<int> g_copies{0};

} // namespace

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
    const QString folder = QDir::current().filePath(QStringLiteral("plover-%1").arg(++g_copies));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/libPloverWirelessCamera.so");
    if (!QFile::copy(builtPlugin(QStringLiteral("libPloverWirelessCamera.so")), path)) {
        plugin.error = QStringLiteral("cannot copy the built plug-in");
        return plugin;
    }
    // The copy finds the shared dialog library beside the program through
    // its RPATH only from bin/Plugins; loaded here it is found by its name.
    static QLibrary component(binDir() + QStringLiteral("/libtvcomponent.so"));
    if (!component.isLoaded() && !component.load()) {
        plugin.error = component.errorString();
        return plugin;
    }
    QPluginLoader loader(path);
    plugin.object = loader.instance();
    if (!plugin.object) {
        plugin.error = loader.errorString();
        return plugin;
    }
    plugin.camera = static_cast<ORVIK::INTERFACES::ICamera *>(
        plugin.object->qt_metacast(ORVIK_CAMERA_INTERFACE_IID));
    if (!plugin.camera)
        plugin.error = QStringLiteral("not a camera plug-in");
    return plugin;
}

PloverPlugin loadPlover(const QJsonObject &config)
{
    if (config.isEmpty())
        return loadPloverRaw(nullptr);
    const QByteArray bytes = QJsonDocument(config).toJson();
    return loadPloverRaw(&bytes);
}

void LogCapture::install()
{
    if (m_installed)
        return;
    g_capture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    m_installed = true;
}

LogCapture::~LogCapture()
{
    if (!m_installed)
        return;
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    LogCapture *capture = g_capture;
    if (!capture)
        return;
    {
        QMutexLocker locker(&capture->m_mutex);
        capture->m_messages.append(text);
        capture->m_all.append(text);
    }
    if (capture->m_previous)
        capture->m_previous(type, context, text);
}

QStringList LogCapture::messages() const
{
    QMutexLocker locker(&m_mutex);
    return m_messages;
}

QStringList LogCapture::allMessages() const
{
    QMutexLocker locker(&m_mutex);
    return m_all;
}

int LogCapture::count(const QString &text) const
{
    QMutexLocker locker(&m_mutex);
    int n = 0;
    for (const QString &m : m_messages)
        n += m.contains(text) ? 1 : 0;
    return n;
}

int LogCapture::countStarting(const QString &prefix) const
{
    QMutexLocker locker(&m_mutex);
    int n = 0;
    for (const QString &m : m_messages)
        n += m.startsWith(prefix) ? 1 : 0;
    return n;
}

bool LogCapture::waitFor(const QString &text, int n, int boundMs) const
{
    return QTest::qWaitFor([&]() { return count(text) >= n; }, boundMs);
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    m_messages.clear();
}

} // namespace TvTest
