/*
 * Gives the program a writable per-user copy of files shipped beside the executable, and swaps a
 * damaged copy for a fresh one. A lookup resolves the name in the user folder and, when nothing is
 * there, fills it from the shipped default. Repair first secures a backup and then overwrites or
 * removes the user file. Both paths write through the same atomic copy under one mutex, so threads
 * of this process do not interleave these writes.
 */
#include "userdatafile.h"

#include "backupcopy.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <mutex>

namespace ORVIK {
namespace GLOBAL {

namespace {

// Not recursive: code holding it must not call userDataFile or replaceDamagedUserFile, while
// shippedDefaultFile takes no lock and may be called.
std::mutex s_copyMutex;

// Copies source over target atomically; target ends up writable by the user
// even when the shipped file is read-only.
bool copyAtomically(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // readAll gives back what it got even after a read error, so in.error() is checked before a
    // short copy can replace the target.
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError || out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    // Adds the owner bits to those already set; a failure here is not reported, since the contents
    // are in place by then.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ReadOwner
                                      | QFileDevice::WriteOwner);
    return true;
}

} // namespace

QString userDataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return folder;
}

QString shippedDefaultFile(const QString &name)
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    return QFileInfo(path).isFile() ? path : QString();
}

QString userDataFile(const QString &name)
{
    const QString path = QDir(userDataFolder()).filePath(name);
    std::lock_guard<std::mutex> lock(s_copyMutex);
    // Check and copy share the lock, or two threads could both find the file missing and both
    // copy.
    if (!QFileInfo::exists(path)) {
        const QString shipped = shippedDefaultFile(name);
        if (!shipped.isEmpty() && !copyAtomically(shipped, path))
            qWarning().noquote() << QStringLiteral("cannot copy %1 to %2").arg(shipped, path);
    }
    return path;
}

QString replaceDamagedUserFile(const QString &path, const QString &reason)
{
    const QString copy = backupCopyPath(path);
    const QString what = reason.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(path, reason);
    // The backup comes before any change to the file, so a failed backup ends the repair before
    // the damaged bytes are lost.
    const BackupCopy kept = keepBackupCopy(path);
    if (kept == BackupCopy::Failed) {
        return QCoreApplication::translate("UserDataFile",
                                           "%1 could not be read and could not be kept as %2; "
                                           "it was left as it is.")
            .arg(what, copy);
    }
    const QString shipped = shippedDefaultFile(QFileInfo(path).fileName());
    bool replaced = false;
    {
        std::lock_guard<std::mutex> lock(s_copyMutex);
        replaced = shipped.isEmpty() ? QFile::remove(path) : copyAtomically(shipped, path);
    }
    if (kept == BackupCopy::AlreadyKept)
        return QString();
    if (!replaced) {
        return QCoreApplication::translate("UserDataFile", "%1 could not be read; it was kept as %2.")
            .arg(what, copy);
    }
    return shipped.isEmpty()
               ? QCoreApplication::translate("UserDataFile",
                                             "%1 could not be read; it was kept as %2 and "
                                             "starts anew.")
                     .arg(what, copy)
               : QCoreApplication::translate("UserDataFile",
                                             "%1 could not be read; it was kept as %2 and "
                                             "the installed default is used.")
                     .arg(what, copy);
}

} // namespace GLOBAL
} // namespace ORVIK
