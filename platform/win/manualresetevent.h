#pragma once

// Manual-reset events (CreateEvent with bManualReset TRUE) and
// WaitForMultipleObjects over them. An event stays set until reset; a wait for
// any answers the lowest index that is set, a wait for all answers 0 once
// every one is set. Waits are in milliseconds of Win::Clock.

#include "winsync_export.h"

#include <cstddef>
#include <cstdint>

namespace Win {

class ManualResetEvent;
WIN_SYNC_EXPORT int waitForMultiple(ManualResetEvent *const *events, size_t count, bool waitAll, int64_t ms);

class WIN_SYNC_EXPORT ManualResetEvent
{
public:
    explicit ManualResetEvent(bool initiallySet = false);
    ManualResetEvent(const ManualResetEvent &) = delete;
    ManualResetEvent &operator=(const ManualResetEvent &) = delete;

    void set();
    void reset();
    bool isSet() const;
    // True when the event is set within ms (ms < 0: no bound); leaves it set.
    bool wait(int64_t ms) const;

private:
    friend int waitForMultiple(ManualResetEvent *const *, size_t, bool, int64_t);
    bool m_set;
};

constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;

// Index of a set event (waitAll: 0 when all are set), kWaitTimeout, or
// kWaitFailed for no events or a null one. ms < 0: no bound.
WIN_SYNC_EXPORT int waitForMultiple(ManualResetEvent *const *events, size_t count, bool waitAll, int64_t ms);

} // namespace Win
