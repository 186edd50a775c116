#pragma once

#include <QString>

namespace ORVIK {
namespace GLOBAL {

// The program's writable files (camera parameter files, customconfig.ini,
// calibration, the crash log) live in one per-user data folder,
// QStandardPaths::AppDataLocation ($XDG_DATA_HOME/<organisation>/<application>).
// The files shipped in the application folder are read-only defaults: the
// program never writes its own folder. Call after the program's identity is
// set (it names the folder). Any thread.

// The per-user data folder, made when missing.
QString userDataFolder();

// The shipped default of a file name: the application folder's file of that
// name; empty when none is shipped.
QString shippedDefaultFile(const QString &name);

// The user's copy of the file name (a bare name, no separators). On first
// use, when the user has none, the shipped default is copied there
// (writable); without a default nothing is made and the caller sees no file.
QString userDataFile(const QString &name);

// path, a user file that exists but cannot be understood (reason, when
// given, says why), is kept as "<path>.bak" and replaced by the shipped
// default of its name (removed when none is shipped), so the next read
// succeeds. When the backup cannot be written the file is left as it is.
// Returns the text to tell the user; empty when the backup already held
// these bytes, so each damage is told once.
QString replaceDamagedUserFile(const QString &path, const QString &reason = QString());

} // namespace GLOBAL
} // namespace ORVIK
