// Loopback only: a sender thread plays a camera streaming datagrams to
// 127.0.0.1. BM_ServicePackets: packets through the packet service's udp
// backend (port socket, driver record, reader, classify, queue) taken with
// iOrvikGigeServiceReceiveDataByIPPort, against BM_BareRecv, a plain recv
// loop on a socket receiving the same stream. Counters: packets per second.

#include "OrvikGigeServiceCall.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The two benchmarks use different ports, so a late datagram from one run cannot land in the
// other's socket.
constexpr std::uint16_t kServicePort = 47210;
constexpr std::uint16_t kBarePort = 47211;
// Also the base of received_share, so both benchmarks must send exactly this many datagrams an
// iteration.
constexpr int kBurst = 20000;
constexpr std::size_t kPayload = 1400;

// Sends kBurst datagrams to the port, pacing a little so loopback keeps them.
void sendBurst(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    std::vector<std::uint8_t> payload(kPayload, 0x5A);
    for (int i = 0; i < kBurst; ++i) {
        // The low byte of the counter marks the datagram and wraps: i = 256 writes 0 again.
        // Neither receive loop looks at it.
        payload[0] = std::uint8_t(i);
        ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        // Pauses after i = 63, 127 and so on: 312 pauses in a burst of 20000, so a burst lasts at
        // least 15.6 ms however fast sendto is.
        if (i % 64 == 63)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::close(fd);
}

// Lifetime of the service for one benchmark run. The environment is set before the init call, so
// whatever init reads from it already holds the private values, and the destructor undoes the
// steps in reverse.
struct Service {
    std::string root;
    Service()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/bench_gige_service.XXXXXX";
        root = ::mkdtemp(folder);
        ::setenv("TV_SYSROOT", root.c_str(), 1);
        ::setenv("TV_GIGE_ADAPTERS", "tv-loopback", 1);
        ::unsetenv("TV_PACKET_BACKEND");
        char names[256];
        iOrvikGigeServiceInit(names, sizeof names); // installs the driver's service in the private root
        const unsigned char loopback[4] = {127, 0, 0, 1};
        iOrvikGigeServiceAddFiterIp(loopback);
        iOrvikGigeServiceSetQueueNumMax(50000);
        unsigned char frame[ORVIK_GIGE_FRAME_MAX];
        // No sender runs yet, so the result is dropped; the call is made for its effect on the
        // port before the first burst.
        iOrvikGigeServiceReceiveDataByIPPort(loopback, kServicePort, frame); // the port is heard from now on
    }
    ~Service()
    {
        // The service is shut down before its root folder is deleted, so it never runs on a
        // removed tree.
        iOrvikGigeServiceUnInit();
        std::system(("rm -rf " + root).c_str());
    }
};

void BM_ServicePackets(benchmark::State &state)
{
    Service service;
    const unsigned char loopback[4] = {127, 0, 0, 1};
    unsigned char frame[ORVIK_GIGE_FRAME_MAX];
    std::int64_t received = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::thread sender(sendBurst, kServicePort);
        const auto start = std::chrono::steady_clock::now();
        // Starting at start means a burst with no packet received ends after 100 ms and adds zero
        // seconds.
        auto last = start;
        int got = 0;
        while (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(100)) {
            // A return of 0 counts as one packet and restarts the 100 ms silence window; another
            // value just yields and tries again.
            if (iOrvikGigeServiceReceiveDataByIPPort(loopback, kServicePort, frame) == 0) {
                ++got;
                last = std::chrono::steady_clock::now();
            } else {
                std::this_thread::yield();
            }
        }
        sender.join();
        received += got;
        // Measured to the last packet, leaving out the silent tail: with the last packet at 40 ms
        // the loop ends near 140 ms but adds 0.040. The benchmark's own real time does include the
        // tail.
        seconds += std::chrono::duration<double>(last - start).count();
    }
    state.counters["packets_per_s"] = seconds > 0 ? double(received) / seconds : 0;
    // Five iterations send 100000 datagrams, so 95000 received gives 0.95.
    state.counters["received_share"] = double(received) / double(kBurst * state.iterations());
}

void BM_BareRecv(benchmark::State &state)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(kBarePort);
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    // Asks for 4 MiB to absorb bursts; the kernel may grant less, since it caps the request at the
    // system limit.
    const int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Larger than a UDP datagram can be, so recv does not truncate.
    std::vector<std::uint8_t> buffer(65536);
    std::int64_t received = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::thread sender(sendBurst, kBarePort);
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        int got = 0;
        pollfd p{fd, POLLIN, 0};
        // Ends on 100 ms of silence, the same limit as the service loop, so the two counts are
        // comparable. The sender's 50 microsecond pauses are far below it.
        while (::poll(&p, 1, 100) > 0) {
            if (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
                ++got;
                last = std::chrono::steady_clock::now();
            }
        }
        // Joined before the next iteration starts a new sender, so two bursts never overlap.
        sender.join();
        received += got;
        seconds += std::chrono::duration<double>(last - start).count();
    }
    ::close(fd);
    state.counters["packets_per_s"] = seconds > 0 ? double(received) / seconds : 0;
    state.counters["received_share"] = double(received) / double(kBurst * state.iterations());
}

} // namespace

BENCHMARK(BM_ServicePackets)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRecv)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
