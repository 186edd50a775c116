/*
 * Keeps a copy of files that cannot be understood, so that their content survives a later
 * overwrite. keepUnparsableIni() ties the parts together: it tests the file, and on failure has it
 * copied beside the original and reported. The copy is compared with an earlier one first, which
 * is what limits the warning to once per content.
 */
#include "backupcopy.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>

namespace ORVIK {
namespace GLOBAL {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

// Compares from the current positions and moves both, so the caller has to rewind before reading
// again. An empty chunk before the end is a read error and counts as different.
bool sameBytes(QFile &a, QFile &b)
{
    if (a.size() != b.size())
        return false;
    while (!a.atEnd()) {
        const QByteArray left = a.read(kChunkBytes);
        const QByteArray right = b.read(kChunkBytes);
        if (left.isEmpty() || left != right)
            return false;
    }
    return b.atEnd();
}

} // namespace

QString backupCopyPath(const QString &path)
{
    return path + QStringLiteral(".bak");
}

BackupCopy keepBackupCopy(const QString &path)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return BackupCopy::Failed;

    const QString target = backupCopyPath(path);
    {
        // The block closes the old copy before it is replaced; an open file can block the
        // replacement on Windows.
        QFile existing(target);
        if (existing.open(QIODevice::ReadOnly) && sameBytes(source, existing))
            return BackupCopy::AlreadyKept;
    }
    // The comparison may have left the position anywhere in the file.
    if (!source.seek(0))
        return BackupCopy::Failed;

    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly))
        return BackupCopy::Failed;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunkBytes);
        if (chunk.isEmpty() || copy.write(chunk) != chunk.size()) {
            // Drops the unfinished copy, so an earlier one stays untouched.
            copy.cancelWriting();
            return BackupCopy::Failed;
        }
    }
    return copy.commit() ? BackupCopy::Made : BackupCopy::Failed;
}

bool iniFileParses(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // No bytes from a file that has a size means the read failed.
    if (bytes.isEmpty())
        return file.size() == 0;
    if (bytes.contains('\0'))
        return false;
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars catches a character cut off at the end, such as a lone 0xC3.
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return false;

    QTemporaryDir dir;
    // Without a private copy there is no verdict, and the file counts as parsing.
    if (!dir.isValid())
        return true;
    const QString copy = dir.filePath(QStringLiteral("probe.ini"));
    {
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return true;
    }
    QSettings probe(copy, QSettings::IniFormat);
    probe.setIniCodec("UTF-8");
    probe.allKeys();
    return probe.status() != QSettings::FormatError;
}

BackupCopy keepUnreadableFile(const QString &path, const QString &what)
{
    const QString copy = backupCopyPath(path);
    const QString name = what.isEmpty() ? path : what + QLatin1Char(' ') + path;
    const BackupCopy kept = keepBackupCopy(path);
    switch (kept) {
    case BackupCopy::Made:
        qWarning().noquote() << QStringLiteral("%1 is not fully readable; it is kept as %2").arg(name, copy);
        break;
    case BackupCopy::AlreadyKept:
        break;
    case BackupCopy::Failed:
        qWarning().noquote()
            << QStringLiteral("%1 is not fully readable and could not be copied to %2").arg(name, copy);
        break;
    }
    return kept;
}

bool keepUnparsableIni(const QString &path, const QString &what)
{
    if (iniFileParses(path))
        return true;
    keepUnreadableFile(path, what);
    return false;
}

} // namespace GLOBAL
} // namespace ORVIK
