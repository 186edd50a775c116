/*
 * Keeps an atomic start count for the process and a separate last error for each thread, so one
 * thread's failure does not overwrite another's. Socket code calls wsaSetLastErrorFromErrno right
 * after a failed call, before errno changes.
 */
#include "winsock.h"

#include <atomic>
#include <cerrno>

namespace Win {

namespace {
std::atomic<int> g_starts{0};
thread_local int t_lastSocketError = 0;
} // namespace

int WSAStartup()
{
    g_starts.fetch_add(1);
    return 0;
}

int WSACleanup()
{
    int starts = g_starts.load();
    // A failed exchange reloads starts, so the zero test is repeated and concurrent cleanups
    // cannot push the count below 0.
    while (starts > 0) {
        if (g_starts.compare_exchange_weak(starts, starts - 1))
            return 0;
    }
    return -1;
}

int wsaStartCount()
{
    return g_starts.load();
}

int WSAGetLastError()
{
    return t_lastSocketError;
}

void WSASetLastError(int error)
{
    t_lastSocketError = error;
}

int wsaErrorFromErrno(int error)
{
    switch (error) {
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EINPROGRESS:
        return kWsaWouldBlock;
    case EINVAL:
        return kWsaInvalidArgument;
    case EALREADY:
        return kWsaAlready;
    case EISCONN:
        return kWsaIsConnected;
    default:
        return error;
    }
}

int wsaSetLastErrorFromErrno()
{
    t_lastSocketError = wsaErrorFromErrno(errno);
    return t_lastSocketError;
}

} // namespace Win
