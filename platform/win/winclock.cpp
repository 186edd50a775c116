/*
 * Derives a scalable millisecond clock from the steady clock. One mutex-guarded state holds a
 * real-time origin, the clock reading at that origin and the scale; a scale change starts a new
 * origin at the current reading.
 */
#include "winclock.h"

#include <thread>

namespace Win {

namespace {

using Steady = std::chrono::steady_clock;

// Clock time is real time divided by the scale, stitched at each scale change.
struct ClockState
{
    std::mutex mutex;
    Steady::time_point origin = Steady::now();
    double originMs = 0;
    double scale = 1.0;
};

ClockState &state()
{
    static ClockState s;
    return s;
}

double nowLocked(const ClockState &s)
{
    const double realMs = std::chrono::duration<double, std::milli>(Steady::now() - s.origin).count();
    // With originMs 500 and scale 0.1, 20 real ms read as 500 + 200 = 700.
    return s.originMs + realMs / s.scale;
}

} // namespace

int64_t Clock::nowMs()
{
    ClockState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return int64_t(nowLocked(s));
}

void Clock::sleepMs(int64_t ms)
{
    std::this_thread::sleep_for(realDuration(ms));
}

void Clock::setScale(double scale)
{
    // Written as a negation so that NaN is clamped too.
    if (!(scale >= 0.001))
        scale = 0.001;
    if (scale > 1)
        scale = 1;
    ClockState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Must be read while the old scale and origin are still in place, or the clock would jump.
    s.originMs = nowLocked(s);
    s.origin = Steady::now();
    s.scale = scale;
}

double Clock::scale()
{
    ClockState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.scale;
}

std::chrono::microseconds Clock::realDuration(int64_t ms)
{
    if (ms <= 0)
        return std::chrono::microseconds(0);
    // scale() takes the mutex itself, so this must not run with it held.
    return std::chrono::microseconds(int64_t(double(ms) * 1000.0 * scale()));
}

} // namespace Win
