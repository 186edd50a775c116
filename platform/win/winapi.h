#pragma once

// The thread's last Win32 error and the tick count and sleep of the SDKs,
// on Win::Clock.

#include "winsync_export.h"

#include <cstdint>

namespace Win {

WIN_SYNC_EXPORT uint32_t GetLastError();
WIN_SYNC_EXPORT void SetLastError(uint32_t error);
// Milliseconds of Win::Clock, wrapping at 2^32.
WIN_SYNC_EXPORT uint32_t GetTickCount();
WIN_SYNC_EXPORT void Sleep(uint32_t ms);

} // namespace Win
