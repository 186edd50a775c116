/*
 * Moves a playback clock by the elapsed ticks, faster as work piles up, and restarts it at the
 * oldest picture when it can no longer be followed.
 */
#include "pacing.h"

namespace qlink {

namespace {

constexpr int kResyncBacklog = 15;
constexpr std::int64_t kMaxDrift = 1000000; // µs

// Speed factor in tenths: a little faster the more work is queued.
std::int64_t speedTenths(int backlog)
{
    if (backlog >= 9)
        return 15;
    if (backlog >= 4)
        return 13;
    if (backlog == 3)
        return 12;
    if (backlog >= 1)
        return 10;
    return 9;
}

} // namespace

bool pacingStep(PacingState &state, std::int64_t oldest, int backlog, std::uint32_t tick)
{
    if (backlog < kResyncBacklog && state.base != 0 && state.clock < oldest && oldest - state.clock < kMaxDrift) {
        const std::int64_t elapsed = std::uint32_t(tick - state.lastTick);
        // 10 ms at backlog 5 gives 10 * 13 / 10 = 13 ms, added as 13000 µs.
        state.clock += elapsed * speedTenths(backlog) / 10 * 1000;
        state.lastTick = tick;
    } else {
        // A clock that has already reached oldest also lands here; the picture is due at once.
        state.base = oldest;
        state.lastTick = tick;
        state.clock = oldest;
    }
    return state.clock >= oldest;
}

} // namespace qlink
