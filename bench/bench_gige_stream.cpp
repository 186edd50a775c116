// Loopback only: a sender thread plays the camera's stream port on 127.0.0.1.
// BM_EngineFrames: packets through GEng's socket path (reassembly, delivery,
// acks) against BM_BareRecv, a plain recv of the same datagrams; frames sized
// 1920 x 1080, 8-bit. BM_AssembleFrame: one frame copied into a front buffer
// against BM_MemcpyFrame, one memcpy of the same bytes.

#include "gcam_transport.h"
#include "gige_engine.h"
#include "gige_frame.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

// Minimal host for the camera object: wake-ups do nothing, broadcasts are refused with E_NOTIMPL,
// and tick stays 0, so time read through the host never advances.
class Host : public gige::GCamHost
{
public:
    void wake() override {}
    std::uint8_t nextSessionId() override { return 1; }
    HRESULT enqueueBroadcast(const std::shared_ptr<gige::BCmd> &, const gige::GCam &, bool) override { return E_NOTIMPL; }
    std::uint32_t tick() override { return 0; }
};

// Binds a loopback UDP socket to port 0, which makes the kernel choose a free port, then reads the
// choice back with getsockname and returns it in host byte order through port. The caller owns the
// descriptor and must close it.
int boundSocket(std::uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    port = ntohs(a.sin_port);
    // Requests a 16 MiB send buffer, as a whole frame is sent in one go without pacing; the system
    // limit may reduce it.
    int size = 0x1000000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    return fd;
}

// Builds the datagrams of one frame: a 16-byte header with 'X', 'W', the frame number at offset 4,
// the packet index at 8 and the packet count at 12, then the payload. Both stream benchmarks use
// it, so they move identical bytes.
std::vector<std::vector<std::uint8_t>> framePackets(std::uint32_t frame, std::uint32_t payload)
{
    // Rounds up so a partial last packet is counted: 2073600 bytes give 260 packets at 8000 and
    // 1473 at 1408.
    const std::uint32_t count = (kWidth * kHeight + payload - 1) / payload;
    std::vector<std::vector<std::uint8_t>> out;
    for (std::uint32_t p = 0; p < count; ++p) {
        // The last packet is full size too, so 260 packets of 8000 carry 2080000 payload bytes for
        // a 2073600-byte image. Header bytes 2 and 3 keep the fill value.
        std::vector<std::uint8_t> d(16 + payload, std::uint8_t(p));
        d[0] = 'X';
        d[1] = 'W';
        gige::writeU32(&d[4], frame);
        gige::writeU32(&d[8], p);
        gige::writeU32(&d[12], count);
        out.push_back(std::move(d));
    }
    return out;
}

// Sends frames to the engine, pacing by the engine's delivered count so the
// socket buffer never overflows (no drops: zero resends).
void BM_EngineFrames(benchmark::State &state)
{
    const std::uint32_t payload = std::uint32_t(state.range(0));
    std::uint16_t port = 0;
    const int camera = boundSocket(port);
    Host host;
    auto adapter = std::make_shared<gige::GigeAdapter>();
    adapter->local.sin_family = AF_INET;
    adapter->local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adapter->broadcast = adapter->local;
    // The broadcast address is the loopback address with the camera socket's port, so what the
    // engine sends there arrives at that socket.
    adapter->broadcast.sin_port = htons(port);
    adapter->bindToDevice = false;
    gige::GigeCameraInfo info;
    info.ipText = "127.0.0.1";
    info.streamPort = port;
    gige::GigeResolution r;
    r.width = kWidth;
    r.height = kHeight;
    info.resolutions.push_back(r);
    gige::GCam cam(host, adapter, 16, payload, info, nullptr);
    // Locals are destroyed in reverse order: the engine goes first, then cam, then the adapter
    // reference and host.
    gige::GEng engine(cam, 0, false, {0, 0, kWidth, kHeight});
    engine.setWaitPercent(0);
    engine.start();
    sockaddr_in peer{};
    socklen_t n = sizeof peer;
    // Blocks until the engine has sent its first datagram, because its source address is where the
    // frames must go. The content is ignored, so a longer datagram cut to 64 bytes does no harm.
    std::uint8_t first[64];
    ::recvfrom(camera, first, sizeof first, 0, reinterpret_cast<sockaddr *>(&peer), &n);
    std::uint32_t frame = 0;
    std::int64_t packets = 0, bytes = 0;
    for (auto _ : state) {
        // Frame numbers start at 1 through the pre-increment, which lets the same number serve as
        // the delivered count to wait for. Building the packets happens inside the timed loop,
        // here and in BM_BareRecv alike.
        const auto frameData = framePackets(++frame, payload);
        for (const auto &d : frameData)
            ::sendto(camera, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
        // Holds the next frame back until this one is delivered, so at most one frame is in
        // flight: after sending frame 3 it spins until delivered reaches 3.
        while (engine.stats().delivered < frame)
            std::this_thread::yield();
        packets += std::int64_t(frameData.size());
        bytes += std::int64_t(kWidth) * kHeight;
    }
    // kIsRate makes the library divide the total by the elapsed time.
    state.counters["packets/s"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
    state.counters["resends"] = double(engine.stats().requested);
    state.SetBytesProcessed(bytes);
    // The engine stops before the camera socket closes, so its peer exists for as long as it runs.
    engine.stop();
    ::close(camera);
}
// The arguments are payload sizes in bytes: 8000 gives few large packets, 1408 many small ones for
// the same image.
BENCHMARK(BM_EngineFrames)->Arg(8000)->Arg(1408)->UseRealTime()->MinTime(2.0);

// The benchmark thread sends while a reader thread receives and counts. They share the atomics
// received and running; received is a running total over all iterations, compared with the equally
// cumulative packets.
void BM_BareRecv(benchmark::State &state)
{
    const std::uint32_t payload = std::uint32_t(state.range(0));
    std::uint16_t port = 0, receiverPort = 0;
    const int camera = boundSocket(port);
    const int receiver = boundSocket(receiverPort);
    int size = 0x1000000;
    // The forced size needs the host's network privilege; without it the
    // system's limit holds.
    if (::setsockopt(receiver, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(receiverPort);
    std::atomic<std::int64_t> received{0};
    std::atomic<bool> running{true};
    std::thread reader([&] {
        // Header plus payload, the exact size framePackets produces, so no datagram is truncated.
        std::vector<std::uint8_t> buffer(16 + payload);
        while (running.load()) {
            // The 10 ms timeout lets the reader look at running again when nothing arrives;
            // without it the join below could wait forever.
            pollfd fd{receiver, POLLIN, 0};
            // poll may report a socket readable and recv still find nothing, for instance after a
            // bad checksum. MSG_DONTWAIT keeps the reader from blocking there.
            if (::poll(&fd, 1, 10) > 0 && ::recv(receiver, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0)
                ++received;
        }
    });
    std::uint32_t frame = 0;
    std::int64_t packets = 0, bytes = 0, dropped = 0;
    for (auto _ : state) {
        const auto frameData = framePackets(++frame, payload);
        for (const auto &d : frameData)
            ::sendto(camera, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        packets += std::int64_t(frameData.size());
        // A packet the socket buffer dropped never comes: 50 ms without one ends the wait.
        auto last = std::chrono::steady_clock::now();
        // seen is the count before the yield. If it moved meanwhile, the silence clock restarts;
        // otherwise the time since last decides whether to give up.
        for (std::int64_t seen = received.load(); seen < packets; seen = received.load()) {
            std::this_thread::yield();
            const auto now = std::chrono::steady_clock::now();
            if (received.load() != seen)
                last = now;
            else if (now - last > std::chrono::milliseconds(50)) {
                // The missing packets are also credited to received, or later frames would wait
                // for them again. With packets at 520 and seen at 515, dropped grows by 5 and
                // received becomes 520, so the next frame waits for 780.
                dropped += packets - seen;
                received += packets - seen;
                break;
            }
        }
        bytes += std::int64_t(kWidth) * kHeight;
    }
    // The reader uses locals by reference and the receiver socket, so it must be joined before
    // either goes away.
    running = false;
    reader.join();
    // Credited packets are taken out again here, so the rate counts datagrams really received.
    state.counters["packets/s"] = benchmark::Counter(double(packets - dropped), benchmark::Counter::kIsRate);
    state.counters["dropped"] = double(dropped);
    state.SetBytesProcessed(bytes);
    ::close(camera);
    ::close(receiver);
}
BENCHMARK(BM_BareRecv)->Arg(8000)->Arg(1408)->UseRealTime()->MinTime(2.0);

// One frame already split into packets, as input for assembleFrame. storage owns the memory and
// table holds plain pointers into it in image order, so the table is valid only while the Frame
// lives.
struct Frame {
    explicit Frame(std::uint32_t payload)
    {
        const std::size_t total = std::size_t(kWidth) * kHeight;
        for (std::size_t at = 0; at < total; at += payload) {
            // The last packet takes what is left: with 1408, the one at offset 2072576 carries
            // 1024 bytes.
            const std::size_t n = std::min<std::size_t>(payload, total - at);
            // An array of 64-bit words gives 8-byte alignment for the packet object built in it.
            // The size covers 48 + n bytes with spare: n = 1408 gives 183 words, 1464 bytes.
            storage.emplace_back(new std::uint64_t[(48 + n) / 8 + 1]);
            auto *p = new (storage.back().get()) gige::GPkt;
            // The payload starts at the datagram's first byte, as these packets carry no 16-byte
            // header, unlike those of framePackets.
            p->payload = p->datagram();
            p->length = std::uint32_t(n);
            std::memset(p->datagram(), int(at & 0xFF), n);
            table.push_back(p);
        }
        source.assign(total, 1);
        // Larger than the image by one row and 512 bytes; BM_AssembleFrame passes this full size
        // as the capacity.
        target.assign(total + kWidth + 512, 0);
    }
    std::vector<std::unique_ptr<std::uint64_t[]>> storage;
    std::vector<const gige::GPkt *> table;
    std::vector<std::uint8_t> source, target;
};

void BM_AssembleFrame(benchmark::State &state)
{
    Frame f(1408);
    gige::GigeCameraInfo info;
    orvikcam::FrontBuffer buffer;
    buffer.data = f.target.data();
    buffer.capacity = f.target.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gige::assembleFrame(f.table.data(), f.table.size(), buffer, info, kWidth, kHeight));
        // Makes the compiler treat memory as read, so the frame's writes cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_AssembleFrame);

void BM_MemcpyFrame(benchmark::State &state)
{
    Frame f(1408);
    for (auto _ : state) {
        // Copies source.size() bytes, the bare image of 2073600, not the larger target, so both
        // benchmarks move the same amount.
        std::memcpy(f.target.data(), f.source.data(), f.source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_MemcpyFrame);

} // namespace

BENCHMARK_MAIN();
