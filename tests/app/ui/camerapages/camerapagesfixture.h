#pragma once

// Shared set-up of the camera page tests: a fakecam copy in the temporary
// application folder's Plugins folder, the camera host over it, and the part
// of the fakecam call log written after a mark.

#include "cameramanager.h"
#include "fixtures.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStringList>

namespace CameraPagesTest {

inline QString pluginDir()
{
    return QDir::current().filePath(QStringLiteral("Plugins"));
}

inline QString logFile()
{
    return QDir::current().filePath(QStringLiteral("fakecam.log"));
}

// Fresh camera host over one fakecam copy with config (family, devices,
// exposeRange ...); its log goes to <app folder>/fakecam.log.
inline bool installFakecam(QJsonObject config)
{
    ORVIK::GLOBAL::CameraManager::release();
    QDir(pluginDir()).removeRecursively();
    QFile::remove(logFile());
    config.insert(QStringLiteral("log"), QStringLiteral("../fakecam.log"));
    config.insert(QStringLiteral("logFrames"), false);
    if (!config.contains(QStringLiteral("mode")))
        config.insert(QStringLiteral("mode"), 3); // no worker frames
    if (TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), pluginDir()).isEmpty())
        return false;
    if (!TvTest::writeJsonFile(pluginDir() + QStringLiteral("/libfakecam.json"), config))
        return false;
    ORVIK::GLOBAL::CameraManager::setPluginFolder(pluginDir());
    return true;
}

inline QStringList logLines()
{
    return QString::fromUtf8(TvTest::readFileBytes(logFile())).split('\n', Qt::SkipEmptyParts);
}

// Lines logged since construction (or the last reset).
class LogMark
{
public:
    LogMark() { reset(); }
    void reset() { m_start = logLines().size(); }
    QStringList lines() const { return logLines().mid(m_start); }
    // Lines that call a setter or open a dialog (everything but getters).
    QStringList writes() const
    {
        QStringList out;
        for (const QString &line : lines()) {
            if (line.startsWith(QLatin1String("Set")) || line.startsWith(QLatin1String("Show")))
                out.append(line);
        }
        return out;
    }

private:
    int m_start = 0;
};

} // namespace CameraPagesTest
