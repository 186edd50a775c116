#pragma once

// A 1000 ms (Win::Clock) tick on its own thread; start() on a running timer
// leaves it as it is. stop() returns once the thread ended.

#include "autoresetevent.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace Orvikcamera {

class FpsTimer
{
public:
    ~FpsTimer() { stop(); }
    void start(std::function<void()> tick);
    void stop();
    bool isActive() const { return m_active; }

private:
    std::mutex m_mutex;
    std::thread m_thread;
    Win::AutoResetEvent m_wake;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_quit{false};
};

} // namespace Orvikcamera
