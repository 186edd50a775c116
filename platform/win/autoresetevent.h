#pragma once

// Auto-reset event (CreateEvent with bManualReset FALSE): set() lets exactly one
// waiter through and clears itself. Waits are in milliseconds of Win::Clock.

#include "winsync_export.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Win {

class WIN_SYNC_EXPORT AutoResetEvent
{
public:
    explicit AutoResetEvent(bool initiallySet = false);
    AutoResetEvent(const AutoResetEvent &) = delete;
    AutoResetEvent &operator=(const AutoResetEvent &) = delete;

    void set();
    void reset();
    // True when the event was set within ms (ms < 0: no bound); clears it.
    bool wait(int64_t ms);
    bool isSet() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set;
};

} // namespace Win
