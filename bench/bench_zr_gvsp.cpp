// One 2048 x 2048 Mono8 GVSP stream over loopback (the simulated camera's
// encoder, 1464 data bytes a packet): the packet driver stand-in's assembler,
// the SDK's stream channel (receive steps and mode-0 copy into the request)
// against recvmmsg + memcpy of the same datagrams into a frame. Frames/s and
// CPU per frame; the ratio is BM_StreamBaseline / BM_StreamAssembledDelivered.
// Also the mode-0 copy against memcpy of the same n.

#include "gvspassembler.h"
#include "gvspchannel.h"
#include "gvspconvert.h"
#include "simgvsp.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Compares the SDK's stream and conversion steps with the least work that moves the same bytes.
// Loopback encodes one frame in advance, sends its datagrams to itself in batches and hands what
// arrives to a callback. The baseline callback only appends payloads to an image; the other feeds
// the assembler, whose records go on to the channel that fills a placed request. The remaining
// benchmarks work on memory alone and set conversion routines against memcpy or a simple loop of
// equal input size.
constexpr std::uint32_t kSide = 2048;
constexpr std::uint32_t kFrame = kSide * kSide;
// Limits what waits in the socket at once: 64 * 1464 = 93,696 payload bytes, far below the 8 MiB
// receive buffer requested. UDP drops what does not fit, and the receive loop counts on getting
// the whole batch.
constexpr unsigned kBatch = 64;

struct Loopback {
    Loopback()
    {
        receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
        sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // The port stays 0, so the kernel picks a free one; getsockname then reads the real
        // address back into `to`, the destination of the sends.
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(receiver, reinterpret_cast<sockaddr *>(&local), sizeof local);
        socklen_t length = sizeof to;
        ::getsockname(receiver, reinterpret_cast<sockaddr *>(&to), &length);
        const int bytes = 8 << 20;
        ::setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        simgige::GvspFrame f;
        f.width = kSide;
        f.height = kSide;
        f.dataBytes = 1464;
        // Encoded once here, so the encoder's cost stays out of the timed loops. 4,194,304 / 1464
        // rounds up to 2865 data packets.
        packets = simgige::gvspPackets(f);
    }
    ~Loopback()
    {
        ::close(receiver);
        ::close(sender);
    }
    // Sends the frame in batches; each batch received before the next goes.
    template <typename Take>
    bool frame(Take take)
    {
        // One 9000-byte slot per message, ample for 1464 data bytes plus headers.
        std::vector<std::uint8_t> in(kBatch * 9000);
        mmsghdr messages[kBatch];
        iovec vectors[kBatch];
        for (std::size_t at = 0; at < packets.size(); at += kBatch) {
            // The last batch may be short: 130 packets go as 64, 64 and 2.
            const unsigned n = unsigned(std::min<std::size_t>(kBatch, packets.size() - at));
            for (unsigned i = 0; i < n; ++i)
                ::sendto(sender, packets[at + i].data(), packets[at + i].size(), 0,
                         reinterpret_cast<sockaddr *>(&to), sizeof to);
            unsigned got = 0;
            while (got < n) {
                // After a partial receive only the missing messages are asked for. Filling
                // restarts at slot 0, since `take` has already handled the earlier datagrams; a
                // callback must therefore not keep its pointer.
                for (unsigned i = 0; i < n - got; ++i) {
                    vectors[i] = {in.data() + i * 9000, 9000};
                    // The kernel writes results into these headers, so they are cleared before
                    // reuse.
                    messages[i] = {};
                    messages[i].msg_hdr.msg_iov = &vectors[i];
                    messages[i].msg_hdr.msg_iovlen = 1;
                }
                const int r = ::recvmmsg(receiver, messages, n - got, 0, nullptr);
                if (r <= 0)
                    return false;
                for (int i = 0; i < r; ++i)
                    take(in.data() + i * 9000, messages[i].msg_len);
                got += unsigned(r);
            }
        }
        return true;
    }
    int receiver = -1, sender = -1;
    sockaddr_in to{};
    std::vector<std::vector<std::uint8_t>> packets;
};

void BM_StreamBaseline(benchmark::State &state)
{
    Loopback loop;
    std::vector<std::uint8_t> image(kFrame);
    for (auto _ : state) {
        std::size_t offset = 0;
        const bool ok = loop.frame([&](const std::uint8_t *p, std::size_t n) {
            // Picks data packets by the low four bits of byte 4 and skips their 8-byte header.
            // Payloads are appended in arrival order, without looking at packet numbers: the first
            // lands at 0, the second at 1464. The bound keeps a surplus payload from running past
            // the image.
            if ((p[4] & 0x0F) == 3 && n > 8 && offset + n - 8 <= image.size()) {
                std::memcpy(image.data() + offset, p + 8, n - 8);
                offset += n - 8;
            }
        });
        if (!ok)
            state.SkipWithError("receive failed");
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StreamAssembledDelivered(benchmark::State &state)
{
    Loopback loop;
    const std::uint32_t camera = htonl(0x7F00000A);
    Pkt::GvspAssembler assembler(camera, kFrame + 0x20000);
    const Gvcp::Ip4 ip{127, 0, 0, 10};
    GvspChannel channel(nullptr, ip, 0, 53249);
    channel.setFrameSize(kFrame);
    std::vector<std::uint8_t> image(kFrame + 1);
    std::vector<std::vector<std::uint8_t>> records;
    std::uint16_t block = 1;
    for (auto _ : state) {
        // The same packets every round: a new block id each, as the camera counts.
        for (auto &p : loop.packets) {
            // The block id sits in bytes 2 and 3, high byte first: 0x0102 is stored as 01 02.
            p[2] = std::uint8_t(block >> 8);
            p[3] = std::uint8_t(block);
        }
        // Wraps from 65535 to 1, because GVSP reserves block id 0.
        block = block == 0xFFFF ? 1 : std::uint16_t(block + 1);
        GvspLeaderInfo leader;
        // Placed before the first datagram is sent, so the frame has a destination when its
        // records arrive. `leader` and `image` must stay alive until awaitRequest has returned.
        channel.placeRequest(&leader, image.data(), std::uint32_t(image.size()), 0);
        const bool ok = loop.frame([&](const std::uint8_t *p, std::size_t n) {
            // Cleared per datagram so that no record reaches the channel twice; the vector keeps
            // its capacity between calls.
            records.clear();
            assembler.add(p, n, records);
            for (const auto &r : records)
                channel.handleRecord(r.data(), std::uint32_t(r.size()));
        });
        std::uint8_t lost = 0;
        // All records were handled on this thread before this point, so a zero wait is enough for
        // a finished frame.
        if (!ok || channel.awaitRequest(0, &lost) != 0)
            state.SkipWithError("frame not delivered");
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State &state)
{
    // Both vectors are written on construction, so first-touch page faults fall outside the loop.
    std::vector<std::uint8_t> in(kFrame, 1), out(kFrame);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kFrame);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrame);
}

void BM_ModeZeroCopy(benchmark::State &state)
{
    std::vector<std::uint8_t> in(kFrame, 1), out(kFrame);
    for (auto _ : state) {
        if (!GvspConvertFrame(0, 0x01080001, in.data(), kFrame, out.data(), kFrame))
            state.SkipWithError("no conversion");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrame);
}

// One conversion routine over a 2592 x 1944 payload, bytes/s against BM_MemcpyPayload.
void convertPayload(benchmark::State &state, std::uint32_t mode, std::uint32_t format)
{
    // The same 15,116,544 input bytes are used for every format, whatever its bits per pixel, so
    // the rates compare.
    constexpr std::uint32_t n = 2592 * 1944 * 3;
    // Eight output bytes per input byte cover the widest case, one bit expanded to one byte. The
    // size, 120,932,352, still fits the 32-bit argument.
    std::vector<std::uint8_t> in(n, 0x5A), out(std::size_t(n) * 8);
    for (auto _ : state) {
        if (!GvspConvertFrame(mode, format, in.data(), n, out.data(), std::uint32_t(out.size())))
            state.SkipWithError("no conversion");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * n);
}

void BM_MemcpyPayload(benchmark::State &state)
{
    constexpr std::uint32_t n = 2592 * 1944 * 3;
    std::vector<std::uint8_t> in(n, 0x5A), out(n);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * n);
}

// Mono12Packed by a plain loop over the pairs, the reference of BM_Unpack12Packed.
void BM_Unpack12Naive(benchmark::State &state)
{
    constexpr std::uint32_t n = 2592 * 1944 * 3;
    std::vector<std::uint8_t> in(n, 0x5A), out(std::size_t(n) * 8);
    for (auto _ : state) {
        for (std::size_t i = 0; i + 3 <= n; i += 3) {
            // The middle byte holds the low four bits of both pixels: 0x12 0x34 0x56 gives a =
            // 0x124 and b = 0x563.
            const std::uint16_t a = std::uint16_t(in[i] << 4 | (in[i + 1] & 15));
            const std::uint16_t b = std::uint16_t(in[i + 2] << 4 | in[i + 1] >> 4);
            // Three input bytes become four output bytes: the group at i = 3 is written to bytes 4
            // to 7.
            std::memcpy(&out[i / 3 * 4], &a, 2);
            std::memcpy(&out[i / 3 * 4 + 2], &b, 2);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * n);
}

void BM_ReorderBgr8(benchmark::State &state) { convertPayload(state, 2, 0x02180015); }
void BM_Unpack12Packed(benchmark::State &state) { convertPayload(state, 0, 0x010C0006); }
void BM_ExpandBits1(benchmark::State &state) { convertPayload(state, 1, 0x01010037); }

} // namespace

BENCHMARK(BM_MemcpyPayload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReorderBgr8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unpack12Packed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unpack12Naive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpandBits1)->Unit(benchmark::kMicrosecond);
// Wall time is used, since the rate should include time spent waiting in the socket calls.
BENCHMARK(BM_StreamBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamAssembledDelivered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModeZeroCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
