/*
 * Gives one IPv4 socket Winsock-style results on top of the POSIX calls. An object starts in
 * create or accept, owns its descriptor, and ends in close, which also frees the object. Failures
 * of the OS calls are translated from errno into the thread's Winsock error. Both connect variants
 * go through startConnect, which checks the destination against isDialAllowed as sendTo does.
 * Nothing here waits except the poll in connectWithTimeout, and no lock is taken around the plain
 * fields.
 */
#include "socketobject.h"

#include "winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qlink {

namespace {

bool setReuseAddress(int handle)
{
    const int on = 1;
    return ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

// With a null value any non-empty setting matches; otherwise the text must be equal. A variable
// that is set but empty counts as unset.
bool isEnvSet(const char *name, const char *value)
{
    const char *set = std::getenv(name);
    return set && (!value || std::strcmp(set, value) == 0) && *set;
}

// Returns -1 so that a caller can set the thread's error and leave in one statement.
int failWith(int wsaError)
{
    Win::WSASetLastError(wsaError);
    return -1;
}

} // namespace

bool isDialAllowed(std::uint32_t addressNetworkOrder)
{
    if (!isEnvSet("TV_SIMULATED_DEVICES", "1") || isEnvSet("TV_NETNS_RUN", nullptr))
        return true;
    return (ntohl(addressNetworkOrder) >> 24) == 127;
}

SocketObject *SocketObject::create(int type, int protocol)
{
    const int handle = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (handle < 0) {
        Win::wsaSetLastErrorFromErrno();
        return nullptr;
    }
    if (!setReuseAddress(handle)) {
        // The error is recorded before the descriptor is closed, because close may change errno.
        Win::wsaSetLastErrorFromErrno();
        ::close(handle);
        return nullptr;
    }
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK);
    auto *object = new (std::nothrow) SocketObject;
    if (!object) {
        ::close(handle);
        return nullptr;
    }
    object->handle = handle;
    object->family = AF_INET;
    object->type = type;
    object->protocol = protocol;
    return object;
}

// The object deletes itself, so this must be the last use of the pointer, and it must have come
// from create or accept.
void SocketObject::close()
{
    if (handle >= 0)
        ::close(handle);
    delete this;
}

int SocketObject::listen(int listenPort, int backlog)
{
    role = kRoleListening;
    port = listenPort;
    std::snprintf(address, sizeof address, "%s", "127.0.0.1");
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // The socket is bound to all interfaces although the address field reports loopback. With port
    // 0 the kernel picks a free port; the port field then stays 0 and localPort gives the real
    // number.
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(std::uint16_t(listenPort));
    if (::bind(handle, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
        return failWith(Win::wsaErrorFromErrno(errno));
    if (::listen(handle, backlog) != 0)
        return failWith(Win::wsaErrorFromErrno(errno));
    return 0;
}

int SocketObject::accept(SocketObject **accepted)
{
    // Cleared first, so the caller holds null on every failing path.
    if (accepted)
        *accepted = nullptr;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // The flags are passed to accept4 because on Linux an accepted socket does not inherit
    // non-blocking mode from the listener.
    const int client = ::accept4(handle, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0)
        return failWith(Win::wsaErrorFromErrno(errno));
    if (!setReuseAddress(client)) {
        ::close(client);
        return -1;
    }
    auto *object = new (std::nothrow) SocketObject;
    if (!object) {
        ::close(client);
        return -1;
    }
    object->handle = client;
    object->role = kRoleConnected;
    object->family = family;
    object->type = type;
    object->protocol = protocol;
    object->port = ntohs(peer.sin_port);
    inet_ntop(AF_INET, &peer.sin_addr, object->address, sizeof object->address);
    // A caller that passes no place for the result still takes the connection off the backlog; it
    // is closed at once and the call returns 0.
    if (accepted)
        *accepted = object;
    else
        object->close();
    return 0;
}

long SocketObject::send(const void *bytes, std::size_t n)
{
    const ssize_t sent = ::send(handle, bytes, n, MSG_NOSIGNAL);
    if (sent < 0)
        Win::wsaSetLastErrorFromErrno();
    // On a non-blocking stream the count may be smaller than n, so the caller has to keep its own
    // position and send the rest later.
    return long(sent);
}

long SocketObject::receive(void *buffer, std::size_t size)
{
    const ssize_t got = ::recv(handle, buffer, size, 0);
    if (got < 0)
        Win::wsaSetLastErrorFromErrno();
    return long(got);
}

// A return of 0 means only that the attempt is under way; connected tells whether it has already
// finished. The role and port fields are set before the checks and keep their new values after a
// refusal, while address is written only once the destination is accepted.
int SocketObject::startConnect(const char *text, int connectPort, bool *connected)
{
    *connected = false;
    role = kRoleConnected;
    port = connectPort;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(connectPort));
    if (!text || inet_pton(AF_INET, text, &to.sin_addr) != 1 || connectPort < 0 || connectPort > 0xFFFF)
        return failWith(Win::kWsaInvalidArgument);
    if (!isDialAllowed(to.sin_addr.s_addr))
        return failWith(Win::kWsaInvalidArgument);
    std::snprintf(address, sizeof address, "%s", text);
    if (::connect(handle, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
        *connected = true;
        return 0;
    }
    // errno is read straight after connect, before another call can overwrite it.
    const int error = Win::wsaErrorFromErrno(errno);
    if (error == Win::kWsaIsConnected) {
        *connected = true;
        return 0;
    }
    // Invalid argument counts as started only when it comes from connect itself. The same code set
    // by the checks above goes with -1, so the return value, not the error code, separates the
    // two.
    if (error == Win::kWsaWouldBlock || error == Win::kWsaInvalidArgument || error == Win::kWsaAlready)
        return 0;
    return failWith(error);
}

int SocketObject::connect(const char *text, int connectPort)
{
    bool connected = false;
    return startConnect(text, connectPort, &connected);
}

int SocketObject::connectWithTimeout(const char *text, int connectPort, int ms)
{
    bool connected = false;
    if (startConnect(text, connectPort, &connected) != 0)
        return -1;
    if (connected)
        return 0;
    pollfd fd{handle, POLLOUT, 0};
    // A negative timeout would make poll wait forever, so it is turned into 0, a single look
    // without waiting.
    if (::poll(&fd, 1, ms > 0 ? ms : 0) != 1 || !(fd.revents & POLLOUT))
        return -1;
    // A failed connect also makes a socket writable, so POLLOUT alone proves nothing. SO_ERROR
    // holds the outcome of the attempt, and reading it clears it.
    int pending = 0;
    socklen_t length = sizeof pending;
    // A non-zero pending value is the connect error itself; errno is used only when getsockopt
    // failed and left pending at 0.
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0)
        return failWith(pending ? Win::wsaErrorFromErrno(pending) : Win::wsaErrorFromErrno(errno));
    return 0;
}

long SocketObject::sendTo(const void *bytes, std::size_t n, const sockaddr_in &to)
{
    // Checked for each datagram, since every call may name another destination.
    if (!isDialAllowed(to.sin_addr.s_addr))
        return failWith(Win::kWsaInvalidArgument);
    const ssize_t sent =
        ::sendto(handle, bytes, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    if (sent < 0)
        Win::wsaSetLastErrorFromErrno();
    return long(sent);
}

long SocketObject::receiveFrom(void *buffer, std::size_t size, sockaddr_in *from)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const ssize_t got = ::recvfrom(handle, buffer, size, 0, reinterpret_cast<sockaddr *>(&peer), &length);
    if (got < 0)
        Win::wsaSetLastErrorFromErrno();
    // The sender address is copied out even when the receive failed, so it means something only
    // with a result of 0 or more.
    if (from)
        *from = peer;
    return long(got);
}

int SocketObject::localPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(handle, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

} // namespace qlink
