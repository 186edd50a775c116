#pragma once

#include <QString>

namespace ORVIK {
namespace GLOBAL {

enum class BackupCopy {
    Made,        // path + ".bak" now holds the file's bytes
    AlreadyKept, // it already held them; nothing written
    Failed,      // the file could not be read or the copy not written
};

// The name a kept copy of path goes under: path + ".bak".
QString backupCopyPath(const QString &path);

// Copies a file that exists but cannot be understood to backupCopyPath(path)
// before anything overwrites it. The copy is written atomically and streamed,
// so a file of any size is kept whole. An earlier copy with other bytes is
// replaced.
BackupCopy keepBackupCopy(const QString &path);

} // namespace GLOBAL
} // namespace ORVIK
