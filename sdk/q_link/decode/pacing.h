#pragma once

// Release of decoded pictures in step with their timestamps. A pure function
// of the queue state and the tick, so callers (polling exports, the video
// window) and tests drive it alike.

#include <cstdint>

namespace qlink {

struct PacingState {
    std::uint32_t lastTick = 0; // ms, wraps
    std::int64_t clock = 0;     // playback clock, µs
    std::int64_t base = 0;      // base timestamp, 0 = none yet
};

// One pacing step with a picture queued: oldest = timestamp of the oldest
// picture (µs), backlog = queued pictures + queued media records, tick = now
// in ms. Advances or re-synchronises the clock; true when the oldest picture
// is due.
bool pacingStep(PacingState &state, std::int64_t oldest, int backlog, std::uint32_t tick);

} // namespace qlink
