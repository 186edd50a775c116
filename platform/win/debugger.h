#pragma once

// Whether a debugger traces this process: the TracerPid of its status file
// is non-zero. Tests set an override.

#include "winsync_export.h"

#include <cstdint>
#include <string>

namespace Win {

WIN_SYNC_EXPORT bool IsDebuggerPresent();

// -1 reads the process status again; 0 or 1 is answered as it stands.
WIN_SYNC_EXPORT void overrideDebuggerPresent(int value);

// The TracerPid of a status file's text; false without the line.
WIN_SYNC_EXPORT bool tracerPidOf(const std::string &statusText, std::int64_t &pid);

} // namespace Win
