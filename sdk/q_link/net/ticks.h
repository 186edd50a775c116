#pragma once

// Differences of the 32-bit millisecond tick count.

#include <cstdint>

namespace qlink {

// Milliseconds from since to now, across the wrap of the tick count; 0 when
// since is the later one (a tick another thread took after now was read).
inline std::uint32_t ticksSince(std::uint32_t now, std::uint32_t since)
{
    const auto difference = static_cast<std::int32_t>(now - since);
    return difference > 0 ? static_cast<std::uint32_t>(difference) : 0u;
}

} // namespace qlink
