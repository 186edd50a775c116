/*
 * Keeps a separate last-error value for each thread and forwards the tick count and sleep to
 * Clock.
 */
#include "winapi.h"

#include "winclock.h"

namespace Win {

namespace {
thread_local uint32_t t_lastError = 0;
}

uint32_t GetLastError()
{
    return t_lastError;
}

void SetLastError(uint32_t error)
{
    t_lastError = error;
}

uint32_t GetTickCount()
{
    return uint32_t(uint64_t(Clock::nowMs()));
}

void Sleep(uint32_t ms)
{
    Clock::sleepMs(int64_t(ms));
}

} // namespace Win
