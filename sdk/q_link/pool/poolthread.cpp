/*
 * Runs one script environment per pool thread and feeds it jobs from a locked queue. The worker
 * creates the environment, runs setup and init, then alternates between jobs and timer passes
 * until its run flag drops, and ends with quit and destroy on the same thread. Messages own copies
 * of their three texts but only pass the pointer along; l_tmsg uses the same message type for its
 * queues. A thread must be out of reach of other callers before it is stopped, because stopping
 * frees it.
 */
#include "poolthread.h"

#include "qpool_p.h"

#include "winapi.h"

#include <cstring>
#include <new>

namespace qlink {

namespace {

// Pause before trying again when a poster or a counter holds the job lock.
constexpr std::uint32_t kBusyRetryMs = 5;

bool copyText(BufferRecord *buffer, const char *text)
{
    if (!text)
        text = "";
    return bufferInitText(buffer, text, std::strlen(text));
}

const char *textOf(const BufferRecord &buffer)
{
    return buffer.data ? reinterpret_cast<const char *>(buffer.data) : "";
}

int worker(void *argument, RunFlag *runFlag)
{
    auto *self = static_cast<PoolThread *>(argument);
    clua_env *env = qlink_env_create(self->lookup);
    if (env) {
        // Workers reach the shared cache and queues without a search path.
        qlink_env_add_preload_hook(env, &pre_loadlib_q_pool);
        // Comes after the hook, so the entry module can already require q_pool, l_mcache and
        // l_tmsg.
        qlink_env_bootstrap(env, self->entryModule.c_str());
    }
    std::uint32_t tick = Win::GetTickCount();
    qlink_env_set_tick(env, tick);
    qlink_env_call(env, QLINK_ENTRY_SETUP, textOf(self->argument), nullptr);
    qlink_env_call(env, QLINK_ENTRY_INIT, textOf(self->argument), nullptr);
    bufferRelease(&self->argument);

    bool firstPass = true;
    // Looked at once per turn, so a stop takes effect after the current job; those still waiting
    // are dropped by stopPoolThread.
    while (runFlag->load()) {
        std::unique_lock<std::mutex> lock(self->jobLock, std::try_to_lock);
        if (!lock.owns_lock()) {
            Win::Sleep(kBusyRetryMs);
            tick = Win::GetTickCount();
            continue;
        }
        auto *job = static_cast<PoolMessage *>(listTakeFirst(&self->jobs));
        // Released before the job runs, so others can post during a long job and the script can
        // post to its own thread.
        lock.unlock();
        if (job) {
            qlink_env_set_tick(env, tick);
            qlink_env_on_cmd(env, textOf(job->texts[0]), textOf(job->texts[1]), textOf(job->texts[2]), job->pointer,
                             nullptr);
            freePoolMessage(job);
            // Skips the timers and the sleep: three waiting jobs run back to back, under the same
            // tick, before the next timer pass.
            continue;
        }
        qlink_env_timer_pass(env, tick, firstPass ? 1 : 0);
        firstPass = false;
        Win::Sleep(std::uint32_t(self->idleMs));
        tick = Win::GetTickCount();
    }
    qlink_env_call(env, QLINK_ENTRY_QUIT, nullptr, nullptr);
    qlink_env_destroy(env);
    return 0;
}

} // namespace

PoolMessage *createPoolMessage(const char *text1, const char *text2, const char *text3, void *pointer)
{
    // Starts with empty buffers, so a message whose second text fails to copy can be released
    // whole.
    auto *message = new (std::nothrow) PoolMessage{};
    if (!message)
        return nullptr;
    message->pointer = pointer;
    if (!copyText(&message->texts[0], text1) || !copyText(&message->texts[1], text2)
        || !copyText(&message->texts[2], text3)) {
        freePoolMessage(message);
        return nullptr;
    }
    return message;
}

void freePoolMessage(PoolMessage *message)
{
    if (!message)
        return;
    for (BufferRecord &text : message->texts)
        bufferRelease(&text);
    delete message;
}

// Takes no lock; the caller must hold the one that guards the list.
void clearPoolMessages(List *messages)
{
    while (messages && messages->first)
        freePoolMessage(static_cast<PoolMessage *>(listTakeFirst(messages)));
}

PoolThread *startPoolThread(const char *name, long long idleMs, const char *entryModule, const char *argument,
                            qlink_script_lookup lookup)
{
    PoolThread *thread = nullptr;
    try {
        thread = new PoolThread;
        thread->name = name && *name ? name : "q_pool";
        thread->entryModule = entryModule ? entryModule : "";
    } catch (...) {
        delete thread;
        return nullptr;
    }
    // -5, 0 and 1 all give 1, so an idle worker sleeps at least a millisecond between passes.
    thread->idleMs = idleMs < 2 ? 1 : idleMs > 0x7FFFFFFF ? 0x7FFFFFFF : std::int32_t(idleMs);
    thread->lookup = lookup;
    if (!copyText(&thread->argument, argument)) {
        delete thread;
        return nullptr;
    }
    // Comes last, because the worker may read the fields as soon as it starts.
    thread->thread = startNamedThread(&worker, thread, &thread->runFlag, thread->name.c_str());
    if (!thread->thread)
        bufferRelease(&thread->argument);
    return thread;
}

void stopPoolThread(PoolThread *thread)
{
    if (!thread)
        return;
    // The worker is stopped before its queue is emptied and its memory freed, since it uses both.
    stopNamedThread(thread->thread);
    thread->thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(thread->jobLock);
        clearPoolMessages(&thread->jobs);
    }
    bufferRelease(&thread->argument);
    delete thread;
}

// The caller must keep the thread from being freed meanwhile, as withPool does with the registry
// lock. On false the texts are freed, and the pointer is left to the caller.
bool postJob(PoolThread *thread, const char *text1, const char *text2, const char *text3, void *pointer)
{
    PoolMessage *job = createPoolMessage(text1, text2, text3, pointer);
    if (!job)
        return false;
    std::lock_guard<std::mutex> guard(thread->jobLock);
    if (!listAppend(&thread->jobs, job)) {
        freePoolMessage(job);
        return false;
    }
    return true;
}

int queuedJobs(PoolThread *thread)
{
    std::lock_guard<std::mutex> guard(thread->jobLock);
    return thread->jobs.count;
}

} // namespace qlink
