#pragma once

// Runs an export's body; an exception never leaves the library: out of memory
// and any other exception answer failure (the export's own failure value).

#include <new>

namespace Orvikcamera {

template <typename Result, typename Body>
Result guarded(Result failure, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

} // namespace Orvikcamera
