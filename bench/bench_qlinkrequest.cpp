// The link's request round trip through libq_link.so (export, command
// thread, script, WLPP over loopback to wlpp-fakecam and back, the caller's
// 5 ms polls) against a raw TCP echo of the same bytes on loopback.

#include "q_link.h"
#include "readypeer.h"

#include <benchmark/benchmark.h>


#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Measures a request and its answer through the link's C interface, and a plain TCP echo as the
// floor to compare with. Camera is a helper process whose port goes into the login text, and the
// id that login returns is used for each request until logout. The echo side needs no helper: one
// thread accepts a single connection and sends back what it reads until the client shuts the
// connection down.
struct Camera : ReadyPeer {
    bool start() { return ReadyPeer::start(QStringLiteral(TV_WLPP_FAKECAM), QStringList{}); }
};

void requestRoundTrip(benchmark::State &state)
{
    Camera camera;
    // The link is initialised only if the camera started, so this early return leaves no
    // initialised link behind.
    if (!camera.start() || q_link_init(nullptr) != 0) {
        state.SkipWithError("no camera or no link");
        return;
    }
    const std::string login = "{\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(camera.port)
        + ",\"login\":{\"username\":\"vesko\",\"passwd\":\"807391\"}}";
    int id = 0;
    // From here on a failure has to call q_link_quit, because initialisation has succeeded.
    if (q_link_login(&id, login.c_str()) != 0) {
        q_link_quit();
        state.SkipWithError("login failed");
        return;
    }
    for (auto _ : state) {
        char *out = nullptr;
        if (q_link_request(id, "{\"cmd\":\"hello\"}", &out) != 0)
            state.SkipWithError("request failed");
        // The answer is released with the link's own function in each iteration, as part of the
        // timed round trip.
        q_link_free(out);
    }
    q_link_logout(id);
    q_link_quit();
}

// One 50-byte message and its echo on a loopback TCP connection.
void rawTcpEcho(benchmark::State &state)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one; getsockname then writes it back into address
    // for the client to connect to.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    ::listen(listener, 1);
    std::thread echo([listener] {
        const int peer = ::accept(listener, nullptr, nullptr);
        char buffer[256];
        ssize_t got;
        while ((got = ::recv(peer, buffer, sizeof buffer, 0)) > 0)
            ::send(peer, buffer, std::size_t(got), MSG_NOSIGNAL);
        ::close(peer);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    // Turns off Nagle's algorithm on the client, so that a small message is sent without waiting
    // for more data.
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const char message[] = "{\"cmd\":\"hello\",\"llssid\":\"807391\",\"x\":\"12345\"}";
    char buffer[256];
    for (auto _ : state) {
        ::send(client, message, sizeof message, MSG_NOSIGNAL);
        std::size_t got = 0;
        // TCP may deliver the echo in pieces, so reading goes on until the whole message is back,
        // including its closing zero byte.
        while (got < sizeof message) {
            const ssize_t n = ::recv(client, buffer + got, sizeof buffer - got, 0);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    // The shutdown above ends the echo thread's recv loop, which lets this join return.
    echo.join();
    ::close(listener);
}

} // namespace

// Real time is reported because most of a round trip is spent waiting on other threads and another
// process.
BENCHMARK(requestRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)->UseRealTime();
BENCHMARK(rawTcpEcho)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(3)->UseRealTime();
BENCHMARK_MAIN();
