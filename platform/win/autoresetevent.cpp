/*
 * Keeps one flag under a mutex; set() raises it and wakes one waiter, and a successful wait()
 * lowers it again.
 */
#include "autoresetevent.h"

#include "winclock.h"

namespace Win {

AutoResetEvent::AutoResetEvent(bool initiallySet) : m_set(initiallySet) {}

void AutoResetEvent::set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    m_cv.notify_one();
}

void AutoResetEvent::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool AutoResetEvent::wait(int64_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_set; };
    if (ms < 0)
        m_cv.wait(lock, ready);
    else if (!Clock::waitFor(m_cv, lock, ms, ready))
        return false;
    // Cleared under the lock that saw it set, so one set() passes one waiter; two before a wait
    // count once.
    m_set = false;
    return true;
}

bool AutoResetEvent::isSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

} // namespace Win
