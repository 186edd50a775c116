#include "testkit.h"
#include "userdatafolder.h"

#include "programidentity.h"

#include <QCoreApplication>
#include <QDir>

namespace TvTest {

TempAppFolder::TempAppFolder()
    : m_previousCwd(QDir::currentPath())
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary application folder");
    const QByteArray root = m_dir.path().toLocal8Bit();
    QDir(m_dir.path()).mkpath("config");
    QDir(m_dir.path()).mkpath("home");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("HOME", root + "/home");
    // Bare file names in tests then name the user's files (customconfig.ini,
    // the camera parameter files, calibration), as the program finds them.
    const QString work = userDataFolderIn(m_dir.path());
    QDir().mkpath(work);
    QDir::setCurrent(work);
}

TempAppFolder::~TempAppFolder()
{
    QDir::setCurrent(m_previousCwd);
}

QString userDataFolderIn(const QString &root)
{
    return QStringLiteral("%1/data/%2/%3")
        .arg(root, QString::fromLatin1(ORVIK::GLOBAL::kOrganizationName),
             QString::fromLatin1(ORVIK::GLOBAL::kApplicationName));
}

QString TempAppFolder::settingsFile() const
{
    return QStringLiteral("%1/config/%2/%3.conf")
        .arg(m_dir.path(), QString::fromLatin1(ORVIK::GLOBAL::kOrganizationName),
             QString::fromLatin1(ORVIK::GLOBAL::kApplicationName));
}

QString binDir() { return QStringLiteral(TV_BIN_DIR); }
QString testPluginDir() { return QStringLiteral(TV_TEST_PLUGIN_DIR); }
QString testSourceDir() { return QStringLiteral(TV_TEST_SOURCE_DIR); }

void setProgramIdentity() { ORVIK::GLOBAL::applyProgramIdentity(); }

} // namespace TvTest
