#pragma once

// Large allocations of the SDKs ask here how many bytes they may take. Tests
// install a hook that shrinks or refuses requests (a hundred cameras' frame
// buffers in a small process); without one every request is granted whole.

#include "winsync_export.h"

#include <cstddef>

namespace Win {

// Answers the bytes to grant for a request; 0 refuses it.
using AllocationHook = std::size_t (*)(std::size_t requested);

WIN_SYNC_EXPORT void setAllocationHook(AllocationHook hook);
WIN_SYNC_EXPORT std::size_t grantedAllocation(std::size_t requested);

} // namespace Win
