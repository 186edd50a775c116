/*
 * Counts units under a mutex and wakes waiters through a condition variable when units are added.
 */
#include "semaphore.h"

#include "winclock.h"

namespace Win {

Semaphore::Semaphore(int initial, int maximum)
    : m_count(initial < 0 ? 0 : initial), m_maximum(maximum < 1 ? 1 : maximum)
{
    if (m_count > m_maximum)
        m_count = m_maximum;
}

bool Semaphore::release(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Subtracting avoids the overflow that m_count + count could reach. With 5 units and a
        // maximum of 7, releasing 3 is refused.
        if (count < 1 || count > m_maximum - m_count)
            return false;
        m_count += count;
    }
    m_cv.notify_all();
    return true;
}

bool Semaphore::wait(int64_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_count > 0; };
    if (ms < 0)
        m_cv.wait(lock, ready);
    else if (!Clock::waitFor(m_cv, lock, ms, ready))
        return false;
    // The lock is held again here, so no other waiter can take the unit between check and
    // decrement.
    --m_count;
    return true;
}

bool Semaphore::tryWait()
{
    return wait(0);
}

int Semaphore::drain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int n = m_count;
    m_count = 0;
    return n;
}

int Semaphore::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

} // namespace Win
