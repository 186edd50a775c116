#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace xop {

// One network thread polling non-blocking sockets. Watches and timers are
// added and removed on the loop's thread only; other threads hand work over
// with post() or invoke(), which wake the poll through an eventfd.
class EventLoop
{
public:
    explicit EventLoop(uint32_t threads = 1);
    ~EventLoop();
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    using Task = std::function<void()>;
    // Called with the poll revents of fd.
    using IoHandler = std::function<void(short revents)>;

    bool isLoopThread() const;
    // Runs task on the loop thread later.
    void post(Task task);
    // Runs task on the loop thread and waits for it (at once when called
    // there or when the loop has ended).
    void invoke(const Task &task);

    // Loop thread only.
    void watch(int fd, short events, IoHandler handler);
    void setEvents(int fd, short events);
    void unwatch(int fd);
    // Calls fn every intervalMs until removed; returns its id.
    uint64_t addTimer(int intervalMs, Task fn);
    void removeTimer(uint64_t id);

private:
    struct Watch {
        short events;
        std::shared_ptr<IoHandler> handler;
    };
    struct Timer {
        std::chrono::steady_clock::time_point due;
        int intervalMs;
        std::shared_ptr<Task> fn;
    };

    void run();
    void wake();
    void drainTasks();
    int runTimers();

    int m_wakeFd = -1;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_running{false};
    std::mutex m_taskLock;
    std::vector<Task> m_tasks;
    std::map<int, Watch> m_watches;
    std::map<uint64_t, Timer> m_timers;
    uint64_t m_nextTimer = 1;
    std::thread m_thread;
};

} // namespace xop
