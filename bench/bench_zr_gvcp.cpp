// READREG through the GVCP client (UDP packet service, simulated camera on
// 127.0.0.10) against a bare UDP request and answer to the same camera; the
// client's CPU time per call shows the cost of its busy poll. Also the
// library's own client over its own packet service (the driver stand-in's
// udp backend). Loopback only; discovery (which starts the client) is a
// unicast to 127.0.0.1 here. Run it under tests/kit/netns-run.

#include "gigedriverservice.h"
#include "gvcp_transport.h"
#include "processclient.h"
#include "simgvcpcamera.h"
#include "udppacketservice.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

const Gvcp::Ip4 kCamera{127, 0, 0, 10};

// The simulated camera, a discovery that starts the client, then READREGs.
void clientReadRegs(benchmark::State &state, GvcpClient &client)
{
    ::setenv("TV_GIGE_ADAPTERS", "tv-loopback", 1);
    ::setenv("TV_GIGE_LOOPBACK_MASK", "255.255.255.255", 1);
    simgige::SimGvcpCamera camera({2, 0x54, 0x56, 0x47, 0x56, 0x0A}, kCamera);
    GvcpDeviceList list{};
    for (int attempt = 0; attempt < 10 && list.count == 0; ++attempt)
        client.Discover(&list, 100);
    std::uint32_t value = 0;
    for (auto _ : state)
        if (client.ReadReg(kCamera, 0x938, &value, 300) != 0)
            state.SkipWithError("no answer");
    benchmark::DoNotOptimize(value);
}

void BM_ClientReadReg(benchmark::State &state)
{
    UdpPacketService service;
    GvcpClient client(&service);
    clientReadRegs(state, client);
}

void BM_LibraryClientReadReg(benchmark::State &state)
{
    char sysroot[] = "/tmp/bench-zr-gvcp-XXXXXX";
    if (!::mkdtemp(sysroot)) {
        state.SkipWithError("no folder");
        return;
    }
    ::setenv("TV_SYSROOT", sysroot, 1);
    ::unsetenv("TV_PACKET_BACKEND");
    if (GigeTest::installDriverService(true))
        clientReadRegs(state, processGvcpClient());
    else
        state.SkipWithError("no driver service");
    std::filesystem::remove_all(sysroot);
}

void BM_BareUdpReadReg(benchmark::State &state)
{
    simgige::SimGvcpCamera camera({2, 0x54, 0x56, 0x47, 0x56, 0x0A}, kCamera);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Gvcp::kPort);
    std::memcpy(&to.sin_addr.s_addr, kCamera.data(), 4);
    std::uint16_t id = 1;
    std::uint8_t answer[64];
    for (auto _ : state) {
        const auto request = Gvcp::encodeReadReg(id++, 0x938);
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 300) <= 0 || ::recv(fd, answer, sizeof answer, 0) < 12)
            state.SkipWithError("no answer");
        if (id == 0)
            id = 1;
    }
    ::close(fd);
}

} // namespace

BENCHMARK(BM_ClientReadReg)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_LibraryClientReadReg)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BareUdpReadReg)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_MAIN();
