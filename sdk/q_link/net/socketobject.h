#pragma once

// Socket object: one non-blocking IPv4 socket with SO_REUSEADDR, its role,
// addresses and the fields a socket driver tracks it by. Results are the OS
// results (-1 on failure, with the thread's Winsock error set) unless said
// otherwise. Close-on-exec, and sends never raise SIGPIPE.

#include <atomic>
#include <cstddef>
#include <cstdint>

struct sockaddr_in;

namespace qlink {

enum SocketRole : std::int32_t { kRoleCreated = 0, kRoleListening = 1, kRoleConnected = 2 };
constexpr std::int32_t kWantsWrite = 1;

class SocketObject
{
public:
    // Null when the socket cannot be created or SO_REUSEADDR not set.
    static SocketObject *create(int type, int protocol);
    // Closes the socket and frees the object.
    void close();

    // Binds any local address and the port, then listens; reports "127.0.0.1".
    int listen(int port, int backlog);
    // 0 with a new connected object in *accepted, or -1 when none is pending.
    int accept(SocketObject **accepted);
    long send(const void *bytes, std::size_t n);
    long receive(void *buffer, std::size_t size);
    // 0 when started (at once, or would-block, invalid argument while
    // connecting, already connecting or already connected), else -1.
    int connect(const char *address, int port);
    // The same start, then waits at most ms for writability (0: no wait);
    // 0 when writable without a pending error, else -1.
    int connectWithTimeout(const char *address, int port, int ms);
    long sendTo(const void *bytes, std::size_t n, const sockaddr_in &to);
    long receiveFrom(void *buffer, std::size_t size, sockaddr_in *from);

    // The bound local port (0 when unknown).
    int localPort() const;

    int handle = -1;
    std::int32_t role = kRoleCreated;
    std::int32_t family = 0;
    std::int32_t type = 0;
    std::int32_t protocol = 0;
    std::int32_t port = 0;
    char address[33] = {};
    std::int32_t errorCode = 0; // 0 healthy, 1 closing, else the event code that failed it
    std::atomic<std::int32_t> flags{0}; // kWantsWrite; set by senders, cleared by the driver thread
    std::uint32_t lastActivity = 0;

private:
    SocketObject() = default;
    ~SocketObject() = default;
    int startConnect(const char *address, int port, bool *connected);
};

// Whether this process may dial the IPv4 address (network order): always,
// except with TV_SIMULATED_DEVICES=1 outside the test kit's network
// namespace (TV_NETNS_RUN unset), where only loopback addresses are.
bool isDialAllowed(std::uint32_t addressNetworkOrder);

} // namespace qlink
