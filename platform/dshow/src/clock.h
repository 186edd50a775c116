#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace DShowImpl {

// Real time that ms of the layer's clock take at the current scale.
std::chrono::microseconds realDuration(int64_t ms);

// Waits on cv at most ms of the layer's clock, or until pred holds.
template <typename Pred>
bool clockWait(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, int64_t ms,
               Pred pred)
{
    return cv.wait_for(lock, realDuration(ms), pred);
}

} // namespace DShowImpl
