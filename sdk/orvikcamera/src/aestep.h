#pragma once

// The AE sender's core step on one whole statistics block: the 2081-word
// walk, the window rule, the core's records and ISPAeProcess, all under the
// core mutex. With a window every cell is windowSum / area and the
// over-exposure counts are 0.

#include "aeloopstate.h"

#include <cstdint>
#include <mutex>

namespace Orvikcamera {

// False when the core refused (the exposure stays); else the core's answer.
bool runAeCore(AeLoopState &ae, std::mutex &coreMutex, void **handle, const uint8_t *block, bool windowOn,
               int64_t windowArea, double &timeMs, int32_t &gain);

} // namespace Orvikcamera
