#pragma once

// A camera set's worker thread: it repeats one pass while its run flag is
// set. start() leaves a running thread alone (it keeps going with the flag
// set again); stop() clears the flag, calls wake so a waiting pass returns
// and joins the thread, except from inside the thread itself, which then
// ends after its pass.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Win {
class Thread;
}

class ZrLoopThread
{
public:
    ZrLoopThread();
    ~ZrLoopThread(); // stops without a wake
    ZrLoopThread(const ZrLoopThread &) = delete;
    ZrLoopThread &operator=(const ZrLoopThread &) = delete;

    // 0, or ZR_E_THREAD when no thread could be made (the flag stays clear).
    std::uint32_t start(std::function<void()> pass, bool timeCritical);
    void stop(const std::function<void()> &wake = {});
    bool on() const { return m_on.load(); }
    int starts() const { return m_starts.load(); }

private:
    void run(const std::function<void()> &pass);

    std::mutex m_mutex;
    std::atomic<bool> m_on{false};
    bool m_running = false;
    std::unique_ptr<Win::Thread> m_thread;
    std::atomic<int> m_starts{0};
};
