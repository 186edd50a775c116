/*
 * Provides threads that start suspended, thread ids, and message queues kept per window. A new
 * thread runs at once but waits on a condition variable until resume lets it call the body, or
 * until join or the destructor cancels it. The flags for this are guarded by the state's mutex,
 * and each change notifies the waiters. Posted messages collect in a map under a separate mutex
 * until drainPostedMessages takes them.
 */
#include "winthread.h"

#include "winclock.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace Win {

namespace {

// Ids start at 1 because 0 in t_id means that the thread has none yet.
std::atomic<std::uint32_t> g_nextId{1};
thread_local std::uint32_t t_id = 0;

} // namespace

// Shared by the Thread object and the running lambda, so it stays alive for whichever of the two
// ends last.
struct Thread::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool resumed = false;
    bool cancelled = false;
    bool done = false;
    std::thread thread;
};

std::unique_ptr<Thread> Thread::createSuspended(std::function<void()> body)
{
    std::unique_ptr<Thread> t(new Thread);
    t->m_state = std::make_shared<State>();
    t->m_id = g_nextId.fetch_add(1);
    std::shared_ptr<State> s = t->m_state;
    const std::uint32_t id = t->m_id;
    try {
        s->thread = std::thread([s, id, body = std::move(body)] {
            t_id = id;
            {
                std::unique_lock<std::mutex> lock(s->mutex);
                s->cv.wait(lock, [&] { return s->resumed || s->cancelled; });
                // Resume wins over cancel: once resumed, the body runs even if the cancel arrives
                // before this thread wakes.
                if (s->cancelled && !s->resumed) {
                    s->done = true;
                    s->cv.notify_all();
                    return;
                }
            }
            // An exception leaving a std::thread function would end the process, so it is
            // swallowed and the thread still counts as done.
            try {
                body();
            } catch (...) {
            }
            std::lock_guard<std::mutex> lock(s->mutex);
            s->done = true;
            s->cv.notify_all();
        });
    } catch (...) {
        return nullptr;
    }
    return t;
}

Thread::~Thread()
{
    {
        // Wakes a thread that was not resumed so that it can end without running its body. A body
        // already running is not interrupted, and the join below waits for it.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->cancelled = true;
        m_state->cv.notify_all();
    }
    if (m_state->thread.joinable()) {
        // A thread cannot join itself, so when the body destroys its own Thread object the thread
        // is detached and goes on with its share of the state.
        if (m_state->thread.get_id() == std::this_thread::get_id())
            m_state->thread.detach();
        else
            m_state->thread.join();
    }
}

void Thread::resume()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->resumed = true;
    m_state->cv.notify_all();
}

bool Thread::setPriority(ThreadPriority priority)
{
    // Above normal needs privileges on Linux: refused changes leave the thread as it is.
    if (!m_state->thread.joinable())
        return false;
    // Priority 0 is the one SCHED_OTHER accepts. The two highest levels use round-robin real-time
    // scheduling, at its top or bottom priority; every other level maps to the normal policy.
    sched_param p{};
    int policy = SCHED_OTHER;
    if (priority == ThreadPriority::TimeCritical || priority == ThreadPriority::Highest) {
        policy = SCHED_RR;
        p.sched_priority = priority == ThreadPriority::TimeCritical ? sched_get_priority_max(SCHED_RR)
                                                                     : sched_get_priority_min(SCHED_RR);
    }
    return pthread_setschedparam(m_state->thread.native_handle(), policy, &p) == 0;
}

bool Thread::join(std::int64_t ms)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // A thread that was not resumed would keep the wait below from ending, so it is cancelled and
    // its body does not run. The cancel stays in force even if the wait times out.
    if (!m_state->resumed && !m_state->done) {
        m_state->cancelled = true;
        m_state->cv.notify_all();
    }
    const auto ended = [&] { return m_state->done; };
    // A negative time waits without limit. After a timeout the thread is left unjoined, so join
    // can be called again.
    if (ms < 0)
        m_state->cv.wait(lock, ended);
    else if (!Clock::waitFor(m_state->cv, lock, ms, ended))
        return false;
    lock.unlock();
    if (m_state->thread.joinable() && m_state->thread.get_id() != std::this_thread::get_id())
        m_state->thread.join();
    return true;
}

bool Thread::finished() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->done;
}

std::uint32_t GetCurrentThreadId()
{
    // Threads not made by createSuspended get an id on their first call, from the same counter,
    // and keep it.
    if (!t_id)
        t_id = g_nextId.fetch_add(1);
    return t_id;
}

namespace {

std::mutex g_postMutex;
std::map<HWND, std::vector<PostedMessage>> &postQueues()
{
    static std::map<HWND, std::vector<PostedMessage>> q;
    return q;
}

} // namespace

bool PostMessageW(HWND window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!window)
        return false;
    std::lock_guard<std::mutex> lock(g_postMutex);
    postQueues()[window].push_back(PostedMessage{window, message, wParam, lParam});
    return true;
}

std::vector<PostedMessage> drainPostedMessages(HWND window)
{
    std::lock_guard<std::mutex> lock(g_postMutex);
    auto it = postQueues().find(window);
    if (it == postQueues().end())
        return {};
    // Takes the whole queue in posting order and removes it under the lock, so a message posted
    // later starts a new queue and none is handed out twice.
    std::vector<PostedMessage> out;
    out.swap(it->second);
    postQueues().erase(it);
    return out;
}

} // namespace Win
