#pragma once

// Winsock as the SDKs use it, over POSIX sockets: the process-wide start
// count of WSAStartup/WSACleanup, the thread's last socket error, and errno
// mapped to the Winsock codes callers test. Other errno values are kept.

#include "winsync_export.h"

namespace Win {

constexpr int kWsaInvalidArgument = 10022; // EINVAL
constexpr int kWsaWouldBlock = 10035;      // EWOULDBLOCK, EAGAIN, EINPROGRESS
constexpr int kWsaAlready = 10037;         // EALREADY
constexpr int kWsaMessageSize = 10040;     // a datagram longer than the buffer
constexpr int kWsaIsConnected = 10056;     // EISCONN

// 0; counts one start. WSACleanup counts one down (never below 0); 0, or
// -1 when there was no start.
WIN_SYNC_EXPORT int WSAStartup();
WIN_SYNC_EXPORT int WSACleanup();
WIN_SYNC_EXPORT int wsaStartCount();

WIN_SYNC_EXPORT int WSAGetLastError();
WIN_SYNC_EXPORT void WSASetLastError(int error);
// The Winsock code of an errno value.
WIN_SYNC_EXPORT int wsaErrorFromErrno(int error);
// Sets the thread's last socket error from errno and answers it.
WIN_SYNC_EXPORT int wsaSetLastErrorFromErrno();

} // namespace Win
