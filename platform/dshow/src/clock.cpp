/*
 * Forwards the layer's clock calls to Win::Clock, so sleeps, time readings and waits built on
 * realDuration share one scale.
 */
#include "clock.h"
#include "dshowlayer.h"
#include "winclock.h"

namespace DShowImpl {

std::chrono::microseconds realDuration(int64_t ms)
{
    return Win::Clock::realDuration(ms);
}

} // namespace DShowImpl

namespace DShowLayer {

int64_t clockNowMs()
{
    return Win::Clock::nowMs();
}

void clockSleepMs(int64_t ms)
{
    Win::Clock::sleepMs(ms);
}

void setClockScale(double scale)
{
    Win::Clock::setScale(scale);
}

} // namespace DShowLayer
