/*
 * Runs a worker function on its own thread under a run flag that the caller owns. Stopping clears
 * the flag and joins, so it returns only once the worker has; the flag must stay valid until then.
 */
#include "namedthread.h"

#include <pthread.h>

#include <cstring>
#include <new>
#include <system_error>

namespace qlink {

NamedThread *startNamedThread(ThreadWorker worker, void *argument, RunFlag *runFlag, const char *name)
{
    if (!worker || !runFlag)
        return nullptr;
    auto *thread = new (std::nothrow) NamedThread;
    if (!thread)
        return nullptr;
    thread->argument = argument;
    thread->runFlag = runFlag;
    thread->worker = worker;
    if (name)
        std::strncpy(thread->name, name, kThreadNameMax);
    // Set before the thread exists, so a worker that polls at once already sees 1.
    runFlag->store(1);
    try {
        thread->handle = std::thread([thread] {
            char osName[16] = {};
            std::memcpy(osName, thread->name, sizeof osName - 1);
            pthread_setname_np(pthread_self(), osName);
            thread->worker(thread->argument, thread->runFlag);
        });
    } catch (const std::system_error &) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void stopNamedThread(NamedThread *thread)
{
    if (!thread)
        return;
    thread->runFlag->store(0);
    if (thread->handle.joinable())
        thread->handle.join();
    delete thread;
}

} // namespace qlink
