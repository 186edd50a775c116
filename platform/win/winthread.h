#pragma once

// Threads as CreateThread(CREATE_SUSPENDED) gives them: the body runs only
// after resume(); priority is best effort (refused changes are ignored); ids
// are unique per process and never 0. A thread is joined by join(), with a
// bound in milliseconds of Win::Clock.
//
// Window messages as PostMessageW queues them: every post is recorded per
// window as (window, message, wParam, lParam) and tests drain the queue.

#include "winsync_export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Win {

enum class ThreadPriority { Normal = 0, AboveNormal = 1, Highest = 2, TimeCritical = 3 };

class WIN_SYNC_EXPORT Thread
{
public:
    // Null when the thread cannot be created.
    static std::unique_ptr<Thread> createSuspended(std::function<void()> body);
    ~Thread(); // joins without bound when the thread was resumed; a never-resumed thread ends unrun
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    void resume();
    bool setPriority(ThreadPriority priority);
    std::uint32_t id() const { return m_id; }
    // True once the body has returned (ms < 0: no bound).
    bool join(std::int64_t ms);
    bool finished() const;

private:
    struct State;
    Thread() = default;
    std::shared_ptr<State> m_state;
    std::uint32_t m_id = 0;
};

// The calling thread's id: the Thread's id inside one, else a process-unique id.
WIN_SYNC_EXPORT std::uint32_t GetCurrentThreadId();

using HWND = void *;

struct PostedMessage {
    HWND window;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// False (nothing recorded) for a null window.
WIN_SYNC_EXPORT bool PostMessageW(HWND window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// The messages posted to window since its last drain, oldest first.
WIN_SYNC_EXPORT std::vector<PostedMessage> drainPostedMessages(HWND window);

} // namespace Win
