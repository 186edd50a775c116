/*
 * Reads the camera's connection settings from a JSON file and writes them back. load always
 * returns a usable object: members that are missing or unfit take a fallback. It keeps the parsed
 * object in m_read and save starts from that, so members unknown to this code survive a rewrite.
 * When the file could not be parsed, load sets m_keepBackup, and the next save must first keep the
 * old file as .bak.
 */
#include "ploverconfig.h"

#include "backupcopy.h"
#include "boundedfileread.h"
#include "userdatafile.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>

#include <climits>
#include <cmath>

namespace ORVIK {
namespace PLUGIN {

const char *const PloverConfig::kFileName = "ploverwifi_camera.config";
const char *const PloverConfig::kDefaultIp = "192.168.43.1";
const char *const PloverConfig::kDefaultPassword = "86903";

namespace {

// An integer member: the value, or fallback (logged) when missing or not a
// whole number within int.
int intMember(const QJsonObject &object, const char *name, int fallback, int min, int max)
{
    const QJsonValue value = object.value(QLatin1String(name));
    // A missing member takes the fallback without a warning; one that is present but unfit is
    // logged.
    if (value.isUndefined())
        return fallback;
    // A member that is not a number becomes NaN, which fails every test for a whole number. 8080.0
    // passes, 8080.5 does not, and 70000 fails as a port. The range check also keeps the cast to
    // int defined.
    const double d = value.toDouble(std::nan(""));
    if (!value.isDouble() || d != std::floor(d) || d < min || d > max) {
        qWarning("ploverwifi_camera.config: \"%s\" is not an integer in %d..%d; using %d", name,
                 min, max, fallback);
        return fallback;
    }
    return int(d);
}

QString textMember(const QJsonObject &object, const char *name, const QString &fallback)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined())
        return fallback;
    if (!value.isString()) {
        qWarning("ploverwifi_camera.config: \"%s\" is not a text; using the default", name);
        return fallback;
    }
    return value.toString();
}

} // namespace

QString PloverConfig::userPath()
{
    return GLOBAL::userDataFile(QString::fromLatin1(kFileName));
}

PloverConfig PloverConfig::load(const QString &path)
{
    PloverConfig config;
    QFile file(path);
    // A file that cannot be opened, as before the first save, gives kDefaultIp and leaves the
    // other fields at their initial values.
    if (!file.open(QIODevice::ReadOnly)) {
        config.ip = QString::fromLatin1(kDefaultIp);
        return config;
    }
    // The file holds an address and a few names.
    constexpr qint64 kMaxFileBytes = 1024 * 1024;
    QByteArray bytes;
    QString reason;
    GLOBAL::readBoundedFile(file, kMaxFileBytes, bytes, reason);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning("ploverwifi_camera.config: not a JSON object (%s); using the defaults, the file "
                 "is kept as .bak before it is rewritten",
                 qPrintable(error.errorString()));
        config.m_keepBackup = true;
        return config;
    }
    const QJsonObject object = document.object();
    config.m_read = object;
    // Without an "ip" member the address stays empty, unlike the case of no file.
    config.ip = textMember(object, "ip", QString());
    config.gain = intMember(object, "gain", kDefaultValue, INT_MIN, INT_MAX);
    config.brightness = intMember(object, "brightness", kDefaultValue, INT_MIN, INT_MAX);
    config.expose = intMember(object, "expose", kDefaultValue, INT_MIN, INT_MAX);
    config.password = textMember(object, "passwd", QString::fromLatin1(kDefaultPassword));
    config.controlPort = intMember(object, "control_port", kDefaultControlPort, 1, 65535);
    config.rtspPort = intMember(object, "rtsp_port", kDefaultRtspPort, 1, 65535);
    return config;
}

bool PloverConfig::save(const QString &path)
{
    // The copy comes before any writing, and a failed copy stops the save, or the user's
    // unreadable file would be lost.
    if (m_keepBackup) {
        const GLOBAL::BackupCopy kept = GLOBAL::keepBackupCopy(path);
        if (kept == GLOBAL::BackupCopy::Failed) {
            qWarning("ploverwifi_camera.config: the unreadable file could not be kept as .bak; "
                     "not rewritten");
            return false;
        }
        qWarning("ploverwifi_camera.config: the unreadable file is kept as '%s'",
                 qPrintable(GLOBAL::backupCopyPath(path)));
        // Cleared once the copy exists, so later saves do not back up the rewritten file.
        m_keepBackup = false;
    }
    // insert replaces a member of the same name and leaves the others as they were read.
    QJsonObject object = m_read;
    object.insert(QStringLiteral("ip"), ip);
    object.insert(QStringLiteral("gain"), gain);
    object.insert(QStringLiteral("brightness"), brightness);
    object.insert(QStringLiteral("expose"), expose);
    object.insert(QStringLiteral("passwd"), password);
    object.insert(QStringLiteral("control_port"), controlPort);
    object.insert(QStringLiteral("rtsp_port"), rtspPort);

    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed save
    // leaves the old file whole. commit() also reports earlier write errors.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("ploverwifi_camera.config: cannot write '%s': %s", qPrintable(path),
                 qPrintable(file.errorString()));
        return false;
    }
    // Limited to the owner before the contents, which include the password, are written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qWarning("ploverwifi_camera.config: writing '%s' failed: %s", qPrintable(path),
                 qPrintable(file.errorString()));
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Updated only after a successful commit, so m_read matches what is on disk.
    m_read = object;
    return true;
}

} // namespace PLUGIN
} // namespace ORVIK
