/*
 * Repeats a pass on one worker thread until the run flag is cleared. start() and the loop's exit
 * check share m_mutex, so a start() that comes late in a stop either keeps the old thread going or
 * finds m_running false and makes a new one.
 */
#include "loopthread.h"

#include "ZrCamera.h"
#include "winthread.h"

ZrLoopThread::ZrLoopThread() = default;

ZrLoopThread::~ZrLoopThread()
{
    stop();
}

std::uint32_t ZrLoopThread::start(std::function<void()> pass, bool timeCritical)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_on = true;
    if (m_running)
        return ZR_OK;
    m_thread.reset(); // ended, or ending: it cleared m_running
    auto thread = Win::Thread::createSuspended([this, pass = std::move(pass)] { run(pass); });
    if (!thread) {
        m_on = false;
        return ZR_E_THREAD;
    }
    if (timeCritical)
        thread->setPriority(Win::ThreadPriority::TimeCritical);
    m_running = true;
    ++m_starts;
    m_thread = std::move(thread);
    m_thread->resume();
    return ZR_OK;
}

void ZrLoopThread::stop(const std::function<void()> &wake)
{
    std::unique_ptr<Win::Thread> thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_on = false;
        // A thread cannot join itself, so its object stays in m_thread for a later stop() or
        // start().
        if (m_thread && m_thread->id() == Win::GetCurrentThreadId())
            return;
        thread = std::move(m_thread);
    }
    // Wake and join run without m_mutex, which run() needs to see the cleared flag.
    if (wake)
        wake();
    if (thread)
        thread->join(-1);
}

void ZrLoopThread::run(const std::function<void()> &pass)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_on) {
                m_running = false;
                return;
            }
        }
        pass();
    }
}
