#pragma once

#include <functional>

namespace ORVIK {
namespace ALGORITHM {

// Runs body and answers its result; any exception it throws becomes a result
// code (std::bad_alloc and OpenCV's out-of-memory: kOutOfMemory; anything
// else: kFailed). Every entry point of the library runs its work through this,
// so no exception leaves the library.
int runGuarded(const std::function<int()> &body) noexcept;

} // namespace ALGORITHM
} // namespace ORVIK
