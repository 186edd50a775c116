#pragma once

// OutputDebugStringA: text for an attached debugger. Here it goes to standard
// error, or to the sink a test installs. One state per process.

#include "winsync_export.h"

WIN_SYNC_EXPORT void OutputDebugStringA(const char *text);

namespace Win {

// Receives each text as given; null restores standard error.
using DebugOutputSink = void (*)(const char *text);
WIN_SYNC_EXPORT void setDebugOutputSink(DebugOutputSink sink);

} // namespace Win
