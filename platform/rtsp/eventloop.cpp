/*
 * A single thread repeats one cycle: run the queued tasks, fire the due timers, poll the wake
 * descriptor and the watched ones, then call the handlers of those that reported events. The task
 * queue is the part shared with other threads and has its own lock; watches and timers have none.
 * On shutdown the queue is drained once more, so a thread waiting in invoke() is released.
 */
#include "eventloop.h"

#include <algorithm>
#include <future>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace xop {

EventLoop::EventLoop(uint32_t)
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Set before the thread starts, so an early invoke() queues its task instead of running it on
    // the caller's thread.
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

EventLoop::~EventLoop()
{
    // The flag must precede the wake, or the loop could wake, miss it and sleep again. The
    // descriptor is closed after the join because the loop polls it.
    m_quit = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool EventLoop::isLoopThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void EventLoop::wake()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0)
        (void)!::write(m_wakeFd, &one, sizeof one);
}

void EventLoop::post(Task task)
{
    {
        std::lock_guard<std::mutex> lock(m_taskLock);
        m_tasks.push_back(std::move(task));
    }
    wake();
}

void EventLoop::invoke(const Task &task)
{
    // Queuing and waiting here would deadlock, as the loop cannot run the task while it waits.
    if (isLoopThread()) {
        task();
        return;
    }
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_taskLock);
        // run() clears m_running under the same lock, so a task is either queued before the final
        // drain or run by the caller.
        if (m_running) {
            m_tasks.push_back([task, done] {
                task();
                done->set_value();
            });
            queued = true;
        }
    }
    if (!queued) {
        task();
        return;
    }
    wake();
    // The loop runs every task queued while it ran before it ends.
    finished.wait();
}

void EventLoop::watch(int fd, short events, IoHandler handler)
{
    m_watches[fd] = Watch{events, std::make_shared<IoHandler>(std::move(handler))};
}

void EventLoop::setEvents(int fd, short events)
{
    auto it = m_watches.find(fd);
    if (it != m_watches.end())
        it->second.events = events;
}

void EventLoop::unwatch(int fd)
{
    m_watches.erase(fd);
}

uint64_t EventLoop::addTimer(int intervalMs, Task fn)
{
    const uint64_t id = m_nextTimer++;
    m_timers[id] = Timer{std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs),
                         intervalMs, std::make_shared<Task>(std::move(fn))};
    return id;
}

void EventLoop::removeTimer(uint64_t id)
{
    m_timers.erase(id);
}

void EventLoop::drainTasks()
{
    // Swapping the queue out lets tasks run without the lock; a task they post waits for the next
    // drain.
    std::vector<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(m_taskLock);
        tasks.swap(m_tasks);
    }
    for (Task &t : tasks)
        t();
}

// Collects the due timers first, since their functions may add or remove timers; one removed
// earlier in the pass is skipped. The next due time counts from now, so missed intervals are not
// made up.
int EventLoop::runTimers()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<uint64_t, std::shared_ptr<Task>>> due;
    for (auto &entry : m_timers) {
        if (entry.second.due <= now) {
            due.emplace_back(entry.first, entry.second.fn);
            entry.second.due = now + std::chrono::milliseconds(entry.second.intervalMs);
        }
    }
    for (auto &d : due)
        if (m_timers.count(d.first))
            (*d.second)();
    int wait = 1000;
    const auto after = std::chrono::steady_clock::now();
    for (auto &entry : m_timers) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(entry.second.due - after).count();
        // The cast drops fractions, so one is added: 4.6 ms left gives a wait of 5 instead of
        // waking early. An overdue timer gives 0.
        wait = std::max(0, std::min<int>(wait, static_cast<int>(left) + 1));
    }
    return wait;
}

void EventLoop::run()
{
    std::vector<pollfd> fds;
    while (true) {
        drainTasks();
        if (m_quit)
            break;
        const int wait = runTimers();
        fds.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        for (const auto &w : m_watches)
            fds.push_back({w.first, w.second.events, 0});
        const int n = ::poll(fds.data(), fds.size(), wait);
        if (n <= 0)
            continue;
        // Reading resets the eventfd counter; otherwise poll() would keep returning at once.
        if (fds[0].revents) {
            uint64_t count = 0;
            (void)!::read(m_wakeFd, &count, sizeof count);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            // A handler may unwatch itself or others; look each one up anew.
            auto it = m_watches.find(fds[i].fd);
            if (it == m_watches.end())
                continue;
            // This copy keeps the handler alive while it runs, even if it unwatches its own
            // descriptor.
            std::shared_ptr<IoHandler> handler = it->second.handler;
            (*handler)(fds[i].revents);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_taskLock);
        m_running = false;
    }
    drainTasks();
}

} // namespace xop
