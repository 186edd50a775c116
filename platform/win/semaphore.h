#pragma once

// Counting semaphore as the SDKs use it (CreateSemaphore / ReleaseSemaphore /
// WaitForSingleObject). Waits are in milliseconds of Win::Clock.

#include "winsync_export.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Win {

class WIN_SYNC_EXPORT Semaphore
{
public:
    explicit Semaphore(int initial = 0, int maximum = 0x7fffffff);
    Semaphore(const Semaphore &) = delete;
    Semaphore &operator=(const Semaphore &) = delete;

    // Adds count; refuses (false, nothing changes) when the maximum would be passed
    // or count < 1.
    bool release(int count = 1);
    // Takes one unit; false when none came within ms (ms < 0: no bound).
    bool wait(int64_t ms);
    // Takes one unit if there is one, without waiting.
    bool tryWait();
    // Takes every unit at once; answers how many there were.
    int drain();
    int count() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count;
    int m_maximum;
};

} // namespace Win
