/*
 * Implements events that stay set until reset, and waits for one, any or all of several. All
 * events share one mutex and one condition variable: set() changes a flag under the lock and wakes
 * every waiter, and each waiter checks its own events again. A wait on a single event goes through
 * the same function as a wait on many.
 */
#include "manualresetevent.h"

#include "winclock.h"

#include <condition_variable>
#include <mutex>

namespace Win {

namespace {

// One lock for every manual-reset event, so a wait over several sees their
// states at one instant.
struct Hub
{
    std::mutex mutex;
    std::condition_variable cv;
};

Hub &hub()
{
    static Hub *h = new Hub; // outlives events in static objects
    return *h;
}

} // namespace

ManualResetEvent::ManualResetEvent(bool initiallySet) : m_set(initiallySet) {}

void ManualResetEvent::set()
{
    Hub &h = hub();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        m_set = true;
    }
    // Wakes all, because waiters for different events share the variable and a single wake-up
    // could go to one that isn't concerned.
    h.cv.notify_all();
}

void ManualResetEvent::reset()
{
    std::lock_guard<std::mutex> lock(hub().mutex);
    m_set = false;
}

bool ManualResetEvent::isSet() const
{
    std::lock_guard<std::mutex> lock(hub().mutex);
    return m_set;
}

bool ManualResetEvent::wait(int64_t ms) const
{
    // The array form takes non-const pointers, but the wait only reads the flag. Index 0 means
    // set; timeout and failure are negative and give false.
    ManualResetEvent *self = const_cast<ManualResetEvent *>(this);
    return waitForMultiple(&self, 1, false, ms) == 0;
}

int waitForMultiple(ManualResetEvent *const *events, size_t count, bool waitAll, int64_t ms)
{
    if (!events || count == 0)
        return kWaitFailed;
    for (size_t i = 0; i < count; ++i)
        if (!events[i])
            return kWaitFailed;
    Hub &h = hub();
    std::unique_lock<std::mutex> lock(h.mutex);
    int found = kWaitTimeout;
    // Runs with the lock held, so in the waitAll case every event is set at the same moment, not
    // one after another.
    auto ready = [&] {
        if (waitAll) {
            for (size_t i = 0; i < count; ++i)
                if (!events[i]->m_set)
                    return false;
            found = 0;
            return true;
        }
        for (size_t i = 0; i < count; ++i)
            if (events[i]->m_set) {
                // Scans from the front, so with events 1 and 2 both set the answer is 1.
                found = int(i);
                return true;
            }
        return false;
    };
    if (ms < 0)
        h.cv.wait(lock, ready);
    else if (!Clock::waitFor(h.cv, lock, ms, ready))
        return kWaitTimeout;
    return found;
}

} // namespace Win
