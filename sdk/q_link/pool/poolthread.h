#pragma once

// A pool thread: a named thread running its own Lua state (the host
// environment with the thread's entry module), which takes jobs of three
// texts and a pointer from its queue one at a time, in posting order, and
// runs the entry module's on_cmd for each; between jobs it runs the timer
// pass and sleeps the idle interval (Win::Clock).

#include "bufferrecord.h"
#include "list.h"
#include "namedthread.h"
#include "qlink_host.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace qlink {

// A job or a message: three NUL-terminated texts and a pointer passed
// through untouched (never used or freed here).
struct PoolMessage {
    BufferRecord texts[3];
    void *pointer;
};

// A copy of the texts (null texts give ""); null when out of memory.
PoolMessage *createPoolMessage(const char *text1, const char *text2, const char *text3, void *pointer);
void freePoolMessage(PoolMessage *message);
// Frees every message of a list and its nodes.
void clearPoolMessages(List *messages);

struct PoolThread {
    std::string name;          // "q_pool" for an empty one
    std::int32_t idleMs = 1;   // at least 1
    BufferRecord argument;     // freed once setup and init had it
    std::string entryModule;
    qlink_script_lookup lookup = nullptr;

    std::mutex jobLock;
    List jobs; // of PoolMessage
    RunFlag runFlag{0};
    NamedThread *thread = nullptr; // null when the OS thread could not be made
};

// Starts a pool thread; null only when out of memory. Idle intervals below 2
// become 1; the named thread gets the first 32 characters of the name.
PoolThread *startPoolThread(const char *name, long long idleMs, const char *entryModule, const char *argument,
                            qlink_script_lookup lookup);
// Clears the run flag, waits for the worker without a bound, drops the
// queued jobs and frees the pool thread.
void stopPoolThread(PoolThread *thread);
// Appends a job under the job lock; false when out of memory.
bool postJob(PoolThread *thread, const char *text1, const char *text2, const char *text3, void *pointer);
int queuedJobs(PoolThread *thread);

} // namespace qlink
