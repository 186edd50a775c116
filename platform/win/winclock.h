#pragma once

// The one injectable clock of every SDK pause, time-out and sleep (the
// DirectShow stand-in's clock forwards here too). Its state lives once per
// process in libplatform_win_sync.so, so the SDKs, the USB layer and the tests
// share one scale. Times are milliseconds of this clock; with
// scale s it runs 1/s times real speed, alike for all threads.

#include "winsync_export.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Win {

class WIN_SYNC_EXPORT Clock
{
public:
    // Milliseconds of this clock since the process's first use; never goes back.
    static int64_t nowMs();
    static void sleepMs(int64_t ms);
    // 0.001 .. 1 (values outside clamp), default 1. Changing it keeps nowMs() continuous.
    static void setScale(double scale);
    static double scale();
    // Real time that ms of this clock take at the current scale (0 for ms <= 0).
    static std::chrono::microseconds realDuration(int64_t ms);

    // Waits on cv at most ms of this clock, or until pred holds; answers pred().
    template <typename Pred>
    static bool waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, int64_t ms,
                        Pred pred)
    {
        return cv.wait_for(lock, realDuration(ms), pred);
    }
};

} // namespace Win
