#pragma once

// GetModuleFileName of a module: the path of the shared object or program
// that holds the given address (a function or object inside it).

#include "winsync_export.h"

#include <string>

namespace Win {

// The path as the loader recorded it; empty when the address is in no module.
WIN_SYNC_EXPORT std::string moduleFileName(const void *addressInside);

} // namespace Win
