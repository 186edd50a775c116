#pragma once

// Setting.ini in the working folder: loaded once at start-up; a file that
// opens but holds no entry is rewritten with the defaults (a non-empty one is
// first kept as "Setting.ini.bak"). Readers clamp what the file says.

#include "inifile.h"

namespace Orvikcamera {

constexpr const char *kSettingsFile = "./Setting.ini";

// The load result (IniFile::LoadResult) of path into ini, with the rewrite.
int loadSettings(IniFile &ini, const std::string &path);
void setDefaults(IniFile &ini);

// `setting` values as the SDK uses them.
int settingInt(const IniFile &ini, const char *key);
// A pause or count: negative reads 0.
int settingCount(const IniFile &ini, const char *key);

} // namespace Orvikcamera
