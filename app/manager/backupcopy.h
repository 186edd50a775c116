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

// Whether path reads whole as an INI file: UTF-8 text without NUL bytes in
// which every line is a key, a section header or a comment. A missing or
// empty file parses. Qt parses a store's sections only when a key is first
// read and caches parsed files per path, so a private copy is parsed here
// with every key read.
bool iniFileParses(const QString &path);

// Copies an existing file that cannot be understood to backupCopyPath(path)
// and says so in one warning, "<what> <path> is not fully readable; it is
// kept as <copy>" (what may be empty). Nothing is said when that copy was
// already kept, so the user is told once per bad content.
BackupCopy keepUnreadableFile(const QString &path, const QString &what);

// keepUnreadableFile(path, what) when path does not parse as INI; returns
// whether it parses.
bool keepUnparsableIni(const QString &path, const QString &what);

} // namespace GLOBAL
} // namespace ORVIK
