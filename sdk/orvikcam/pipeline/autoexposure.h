#pragma once

// Host auto exposure of the frame processors: the light-frequency rounding
// every exposure-time setter uses.

#include "plproc.h"

#include <cstdint>

namespace orvikcam {

// Rounds a time (microseconds) to whole flicker periods: mode 0 to multiples
// of 25000/3, mode 1 of 10000, any other mode leaves it. At least one period;
// a multiple above maxTime drops one period.
std::uint32_t antiFlickerRound(std::uint32_t mode, std::uint32_t time, std::uint32_t maxTime);

// The same with the processor's light frequency and maximum exposure time;
// no processor: the time unchanged.
template <typename Sample>
std::uint32_t AntiFlickerRoundExpoTime(const PlProc<Sample> *proc, std::uint32_t time)
{
    return proc ? antiFlickerRound(proc->settings.lightFrequency, time, proc->exposureMax) : time;
}

} // namespace orvikcam
