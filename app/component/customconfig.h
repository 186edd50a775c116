#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace ORVIK {
namespace GLOBAL {

// "./customconfig.ini": the window layouts, the tool bar's commands and the
// folded pages, relative to the current folder (the application folder).
QString customConfigPath();

// Opens the file as an INI store with the UTF-8 codec; every reader and
// writer of it opens it here, once per call. A file that exists but does not
// parse is first copied to "customconfig.ini.bak" (with a warning), so the
// store's next write, which keeps only what it could read, loses nothing.
// Writes stay atomic. Any thread; one store per thread at a time.
std::unique_ptr<QSettings> openCustomConfig();

} // namespace GLOBAL
} // namespace ORVIK
