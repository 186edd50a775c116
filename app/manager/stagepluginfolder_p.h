#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfoList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

namespace ORVIK {
namespace GLOBAL {

// The folder a stage or turret host scans: <application folder>/Plugins
// unless a test set another. Thread-safe.
class StagePluginFolder
{
public:
    void set(const QString &folder)
    {
        QMutexLocker lock(&m_mutex);
        m_override = folder;
    }

    QString get() const
    {
        QMutexLocker lock(&m_mutex);
        if (!m_override.isEmpty())
            return m_override;
        return QCoreApplication::applicationDirPath() + QStringLiteral("/Plugins");
    }

    // Its files by name, ignoring case; a missing folder has none.
    QFileInfoList files() const
    {
        return QDir(get()).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    }

private:
    mutable QMutex m_mutex;
    QString m_override;
};

} // namespace GLOBAL
} // namespace ORVIK
