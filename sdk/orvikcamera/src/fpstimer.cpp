/*
 * Runs a callback once a second on a worker thread that start() creates and stop() wakes and
 * joins. The callback must not call stop(), which would join its own thread.
 */
#include "fpstimer.h"

#include "winclock.h"

namespace Orvikcamera {

void FpsTimer::start(std::function<void()> tick)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_active)
        return;
    m_quit = false;
    m_active = true;
    m_thread = std::thread([this, tick] {
        int64_t next = Win::Clock::nowMs() + 1000;
        while (!m_quit) {
            const int64_t left = next - Win::Clock::nowMs();
            if (left > 0) {
                m_wake.wait(left);
                continue;
            }
            tick();
            // Counting from the old deadline, not from now, keeps a late tick from delaying the
            // later ones.
            next += 1000;
        }
    });
}

void FpsTimer::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_active)
        return;
    m_quit = true;
    m_wake.set();
    m_thread.join();
    m_active = false;
}

} // namespace Orvikcamera
