#pragma once

// The link's i32 counters (login ids, command seqs): a draw gives the
// current value and advances it; past 2147418111 it starts again at 1000.

#include <cstdint>

namespace qlink {

constexpr std::int32_t kCounterFirst = 1000;
constexpr std::int32_t kCounterLast = 0x7FFEFFFF;

inline std::int32_t drawCounter(std::int32_t *counter)
{
    const std::int32_t value = *counter;
    *counter = value >= kCounterLast ? kCounterFirst : value + 1;
    return value;
}

} // namespace qlink
