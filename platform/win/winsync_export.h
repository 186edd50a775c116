#pragma once

// Shows a symbol of the shared synchronisation library (libplatform_win_sync.so).
#if defined(TV_WIN_SYNC_BUILD)
#define WIN_SYNC_EXPORT __attribute__((visibility("default")))
#else
#define WIN_SYNC_EXPORT
#endif
