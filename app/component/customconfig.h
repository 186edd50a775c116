#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace ORVIK {
namespace GLOBAL {

// "customconfig.ini": the window layouts, the tool bar's commands and the
// folded pages. The user's copy in the per-user data folder (userDataFile),
// first copied from the one installed with the program.
QString customConfigPath();

// Opens the file as an INI store with the UTF-8 codec; every reader and
// writer of it opens it here, once per call. A file that exists but does not
// parse is first kept as "customconfig.ini.bak" (keepDamagedCustomConfig), so
// the store's next write, which keeps only what it could read, loses nothing. Writes stay atomic. Any thread; one
// store per thread at a time.
std::unique_ptr<QSettings> openCustomConfig();

// "UIDisplay/" + page: whether the camera control dock shows that page;
// false when missing. Logs "ReadIni " and the value.
bool readUiDisplay(const QString &page);
void writeUiDisplay(const QString &page, bool shown);

// The user's customconfig.ini does not parse: keeps it as
// "customconfig.ini.bak", puts the installed default in its place with the
// keys that still read over it, and tells the user once (a warning, and a
// message box on the GUI thread when the program has widgets). Any thread.
void keepDamagedCustomConfig();

} // namespace GLOBAL
} // namespace ORVIK
