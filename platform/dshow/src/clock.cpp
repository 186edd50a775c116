#include "clock.h"
#include "dshowlayer.h"

#include <atomic>
#include <thread>

namespace DShowImpl {

namespace {

using Clock = std::chrono::steady_clock;

// The layer's time is real time divided by the scale, stitched at each scale
// change so it never runs backwards.
struct ClockState
{
    std::mutex mutex;
    Clock::time_point origin = Clock::now();
    double originMs = 0;
    double scale = 1.0;
};

ClockState &clockState()
{
    static ClockState state;
    return state;
}

double nowLocked(ClockState &s)
{
    const double realMs =
        std::chrono::duration<double, std::milli>(Clock::now() - s.origin).count();
    return s.originMs + realMs / s.scale;
}

} // namespace

std::chrono::microseconds realDuration(int64_t ms)
{
    ClockState &s = clockState();
    double scale;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        scale = s.scale;
    }
    if (ms <= 0)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(int64_t(double(ms) * 1000.0 * scale));
}

} // namespace DShowImpl

namespace DShowLayer {

int64_t clockNowMs()
{
    DShowImpl::ClockState &s = DShowImpl::clockState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return int64_t(DShowImpl::nowLocked(s));
}

void clockSleepMs(int64_t ms)
{
    std::this_thread::sleep_for(DShowImpl::realDuration(ms));
}

void setClockScale(double scale)
{
    if (!(scale >= 0.001))
        scale = 0.001;
    if (scale > 1)
        scale = 1;
    DShowImpl::ClockState &s = DShowImpl::clockState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.originMs = DShowImpl::nowLocked(s);
    s.origin = DShowImpl::Clock::now();
    s.scale = scale;
}

} // namespace DShowLayer
