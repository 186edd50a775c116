#pragma once

// GetModuleFileName: the path of the shared object or program that holds a
// given address (a function or object inside it), or of the program itself.

#include "winsync_export.h"

#include <string>

namespace Win {

// The path as the loader recorded it; empty when the address is in no module.
WIN_SYNC_EXPORT std::string moduleFileName(const void *addressInside);
// GetModuleFileName(NULL): the running program's path (/proc/self/exe);
// empty when it cannot be read.
WIN_SYNC_EXPORT std::string executablePath();

} // namespace Win
