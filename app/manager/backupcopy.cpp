#include "backupcopy.h"

#include <QFile>
#include <QSaveFile>

namespace ORVIK {
namespace GLOBAL {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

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
        QFile existing(target);
        if (existing.open(QIODevice::ReadOnly) && sameBytes(source, existing))
            return BackupCopy::AlreadyKept;
    }
    if (!source.seek(0))
        return BackupCopy::Failed;

    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly))
        return BackupCopy::Failed;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunkBytes);
        if (chunk.isEmpty() || copy.write(chunk) != chunk.size()) {
            copy.cancelWriting();
            return BackupCopy::Failed;
        }
    }
    return copy.commit() ? BackupCopy::Made : BackupCopy::Failed;
}

} // namespace GLOBAL
} // namespace ORVIK
