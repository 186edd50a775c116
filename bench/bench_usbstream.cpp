// The USB3 SDK's hot path on a 4K frame: the host demosaic against OpenCV's
// Bayer conversion and a copy of its output, the packet reassembly with the
// frame queue's push against two copies of the frame, and the queues' push
// and pop against one copy of the transfer.
#include "bayerrgb.h"
#include "frameassembler.h"
#include "framebufferqueue.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Times the stages a 4K frame passes through on the host: packets gathered into a frame, the frame
// copied through a queue, and raw Bayer bytes turned into RGB. The input and output buffers are
// prepared before the timed loop, so filling them stays out of the figures. A stage and its
// reference report the same number of bytes per iteration, which makes their rates directly
// comparable. randomBytes supplies the data, and frameTransfers wraps such bytes in packet headers
// for the reassembly run.
constexpr uint32_t kW = 3840, kH = 2160;
// 8294400 raw bytes, one per pixel, and 24883200 RGB bytes.
constexpr size_t kRaw = size_t(kW) * kH, kRgb = kRaw * 3;

// The fixed seed gives the same bytes for the same n in every run, so results can be compared. The
// cast keeps the low 8 bits of each draw.
std::vector<uint8_t> randomBytes(size_t n)
{
    std::mt19937 gen(9);
    std::vector<uint8_t> v(n);
    for (uint8_t &b : v)
        b = uint8_t(gen());
    return v;
}

// vector goes straight to BayerToRgb24. The rate counts output bytes, three per pixel, as
// BM_OpenCvBayer and BM_MemcpyRgb do.
void demosaic(benchmark::State &state, uint8_t vector)
{
    const std::vector<uint8_t> raw = randomBytes(kRaw);
    std::vector<uint8_t> rgb(kRgb);
    for (auto _ : state) {
        Orvikcamera::BayerToRgb24(raw.data(), rgb.data(), kW, kH, vector, 0);
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRgb));
}

void BM_DemosaicAvx2(benchmark::State &state) { demosaic(state, 1); }
void BM_DemosaicScalar(benchmark::State &state) { demosaic(state, 0); }

void BM_OpenCvBayer(benchmark::State &state)
{
    const std::vector<uint8_t> raw = randomBytes(kRaw);
    // A view of raw, not a copy, so raw must outlive it. The constructor wants a non-const
    // pointer, but cvtColor just reads its source.
    const cv::Mat in(int(kH), int(kW), CV_8UC1, const_cast<uint8_t *>(raw.data()));
    // Already has the size and type cvtColor produces, so the loop does not allocate it.
    cv::Mat out(int(kH), int(kW), CV_8UC3);
    for (auto _ : state) {
        cv::cvtColor(in, out, cv::COLOR_BayerGB2RGB);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRgb));
}

void BM_MemcpyRgb(benchmark::State &state)
{
    const std::vector<uint8_t> a = randomBytes(kRgb);
    std::vector<uint8_t> b(kRgb);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kRgb);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRgb));
}

// The 32 transfers of one 4K frame: packets 1..512, 16 a transfer.
std::vector<std::vector<uint8_t>> frameTransfers()
{
    std::vector<std::vector<uint8_t>> out;
    const std::vector<uint8_t> payload = randomBytes(16368);
    for (int t = 0; t < 32; ++t) {
        std::vector<uint8_t> transfer(262144, 0);
        for (int p = 0; p < 16; ++p) {
            // A transfer is 16 slots of 16384 bytes, each a 16-byte header followed by 16368 bytes
            // of payload.
            uint8_t *packet = transfer.data() + 16384 * p;
            // The number runs on across transfers: t = 31, p = 15 gives 512, stored low byte first
            // as 0x00 in byte 8 and 0x02 in byte 9.
            const int number = t * 16 + p + 1;
            packet[0] = packet[1] = 0xB8;
            packet[8] = uint8_t(number);
            packet[9] = uint8_t(number >> 8);
            std::memcpy(packet + 16, payload.data(), payload.size());
            // Overwrites the first payload byte, so it has to follow the memcpy.
            packet[16] = 2; // not a balance frame
        }
        out.push_back(std::move(transfer));
    }
    return out;
}

void BM_ReassembleAndPush(benchmark::State &state)
{
    const auto transfers = frameTransfers();
    // Room for 634 slots, more than the 512 packets sent. The assembler is given this memory, so
    // the vector is declared first and outlives it.
    std::vector<uint8_t> assembly(size_t(634) * 16384);
    Orvikcamera::FrameAssembler assembler(assembly.data(), assembly.size());
    Orvikcamera::FrameBufferQueue frames;
    frames.setCapacity(5);
    // At 16368 bytes a packet, 506 packets carry 8282208 bytes, so 507 is the smallest count that
    // covers 8294400.
    Orvikcamera::FrameGeometry g{512, 507, 8294400, 1};
    std::atomic<uint16_t> temperature{0};
    int complete = 0;
    const auto push = [&](const uint8_t *frame, uint32_t bytes) {
        frames.push(frame, bytes);
        ++complete;
    };
    for (auto _ : state) {
        for (const auto &t : transfers)
            assembler.add(t.data(), t.size(), g, temperature, push);
        // Taking one frame out per iteration keeps the queue from filling its 5 places.
        frames.release(frames.pop());
    }
    // Each pass over the transfers must yield exactly one frame. Otherwise the rate would credit
    // bytes that were not delivered, so the run is marked as failed.
    if (complete != int(state.iterations()))
        state.SkipWithError("frames were lost");
    state.SetBytesProcessed(int64_t(state.iterations()) * 8294400);
}

void BM_TwoMemcpyFrame(benchmark::State &state)
{
    const std::vector<uint8_t> a = randomBytes(8294400);
    std::vector<uint8_t> b(8294400), c(8294400);
    for (auto _ : state) {
        // The second copy reads what this one wrote, so the frame really moves twice, one copy
        // after the other.
        std::memcpy(b.data(), a.data(), b.size());
        std::memcpy(c.data(), b.data(), c.size());
        benchmark::DoNotOptimize(c.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 8294400);
}

void BM_QueuePushPop256K(benchmark::State &state)
{
    const std::vector<uint8_t> a = randomBytes(262144);
    Orvikcamera::FrameBufferQueue q;
    q.setCapacity(160);
    for (auto _ : state) {
        q.push(a.data(), uint32_t(a.size()));
        auto r = q.pop();
        // Has to come before release, because r is moved from there.
        benchmark::DoNotOptimize(r->data.get());
        q.release(std::move(r));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 262144);
}

void BM_Memcpy256K(benchmark::State &state)
{
    const std::vector<uint8_t> a = randomBytes(262144);
    std::vector<uint8_t> b(262144);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), b.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 262144);
}

// The frame thread's work per 4K frame: pop, demosaic into the output
// buffer, give the record back (the camera's period is 28.5 ms).
void BM_FrameThreadPerFrame(benchmark::State &state)
{
    const std::vector<uint8_t> raw = randomBytes(kRaw);
    std::vector<uint8_t> rgb(kRgb);
    Orvikcamera::FrameBufferQueue frames;
    frames.setCapacity(5);
    for (auto _ : state) {
        // The push just supplies a frame and is kept out of the time, which leaves pop, demosaic
        // and release.
        state.PauseTiming();
        frames.push(raw.data(), uint32_t(raw.size()));
        state.ResumeTiming();
        auto r = frames.pop();
        Orvikcamera::BayerToRgb24(r->data.get(), rgb.data(), kW, kH, 1, 0);
        frames.release(std::move(r));
        benchmark::DoNotOptimize(rgb.data());
    }
}

} // namespace

BENCHMARK(BM_DemosaicAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemosaicScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvBayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReassembleAndPush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoMemcpyFrame)->Unit(benchmark::kMillisecond);
// Microseconds here, since a transfer holds about 1/32 of a frame's raw bytes.
BENCHMARK(BM_QueuePushPop256K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy256K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameThreadPerFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
