#pragma once

// A Win::AllocationHook for tests: grants at most cap bytes (0: all) and
// refuses the refuse-th request (1-based; 0: none).

#include "heapalloc.h"

#include <cstddef>

namespace TestAlloc {

inline std::size_t g_cap = 0;
inline int g_refuse = 0;
inline int g_count = 0;

inline std::size_t grant(std::size_t requested)
{
    if (++g_count == g_refuse)
        return 0;
    return g_cap && requested > g_cap ? g_cap : requested;
}

inline void install(std::size_t cap, int refuse)
{
    g_cap = cap;
    g_refuse = refuse;
    g_count = 0;
    Win::setAllocationHook(grant);
}

} // namespace TestAlloc
