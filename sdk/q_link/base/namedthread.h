#pragma once

// A worker thread with a name and its owner's run flag. The worker polls the
// flag; the owner stops it with stopNamedThread (flag 0, join, free).

#include <atomic>
#include <cstdint>
#include <thread>

namespace qlink {

using RunFlag = std::atomic<std::int32_t>;
using ThreadWorker = int (*)(void *argument, RunFlag *runFlag);

constexpr int kThreadNameMax = 32;

struct NamedThread {
    std::thread handle;
    void *argument = nullptr;
    RunFlag *runFlag = nullptr;
    ThreadWorker worker = nullptr;
    // At most 32 characters, NUL-padded. The OS gets the first 15 (its limit).
    char name[40] = {};
};

// Sets *runFlag to 1 and starts worker(argument, runFlag) on a new thread;
// null (nothing left behind) when the thread cannot be created.
NamedThread *startNamedThread(ThreadWorker worker, void *argument, RunFlag *runFlag, const char *name);
// Stores 0 in the run flag, waits for the worker without a bound, frees the record.
void stopNamedThread(NamedThread *thread);

} // namespace qlink
