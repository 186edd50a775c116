/*
 * Grants each request whole or, with a hook installed, whatever the hook answers, capped at the
 * size requested.
 */
#include "heapalloc.h"

#include <algorithm>
#include <atomic>

namespace Win {

namespace {
std::atomic<AllocationHook> g_hook{nullptr};
}

void setAllocationHook(AllocationHook hook)
{
    g_hook.store(hook);
}

std::size_t grantedAllocation(std::size_t requested)
{
    // Loaded once, so a hook cleared by another thread can't turn null between the test and the
    // call.
    const AllocationHook hook = g_hook.load();
    return hook ? std::min(hook(requested), requested) : requested;
}

} // namespace Win
