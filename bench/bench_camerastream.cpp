// 3072 x 2048 frames of the simulated colour CMOS camera (product 0x111A)
// through the camera object's grab and pipeline threads to a V4 push
// callback, with 4 front buffers, for 3 s each:
// - fps: callbacks a second; grab-to-callback latency p50 and p99 in ms, from
//   the read that completed a frame (its "seq = " trace line) to its callback;
// - a callback slower than the camera: real-time 0 holds the grab (front
//   waits grow, every frame is delivered), real-time 1 keeps reading and
//   drops the older frames (grabbed > delivered, no front waits).
// The reference is the camera's own rate: BM_GrabOnly reads frames with no
// pipeline behind them (the grab counter of the no-callback start).

#include "camerahandles.h"
#include "implusb.h"
#include "orvikcamlog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSlots = 4096;
constexpr auto kRun = std::chrono::seconds(3);

struct Run {
    std::mutex mutex;
    Clock::time_point readAt[kSlots];
    std::uint32_t readSeq[kSlots] = {};
    std::vector<double> latencyMs;
    std::atomic<int> delivered{0};
    int sleepMs = 0;
};
Run *g_run = nullptr;

void sink(const char *line)
{
    const char *p = std::strstr(line, "seq = ");
    if (!p || !g_run)
        return;
    const std::uint32_t seq = std::uint32_t(std::strtoul(p + 6, nullptr, 10));
    std::lock_guard<std::mutex> lock(g_run->mutex);
    g_run->readAt[seq % kSlots] = Clock::now();
    g_run->readSeq[seq % kSlots] = seq;
}

void onFrame(const void *image, const void *header, int, void *context)
{
    auto *run = static_cast<Run *>(context);
    if (!image || !header)
        return;
    const auto *info = static_cast<const OrvikcamFrameInfo *>(header);
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        if ((info->flag & 1) && run->readSeq[info->seq % kSlots] == info->seq)
            run->latencyMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - run->readAt[info->seq % kSlots]).count());
    }
    ++run->delivered;
    if (run->sleepMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(run->sleepMs));
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

orvikcam::BaseImpl *openCamera()
{
    orvikcam::BaseImpl *c = orvikcam::OpenInternal(u"0-111a");
    if (c)
        c->m_frontCount = 4;
    return c;
}

// realTime 0 or 1; sleepMs: the callback's own time.
void BM_Stream(benchmark::State &state, int realTime, int sleepMs)
{
    for (auto _ : state) {
        orvikcam::BaseImpl *c = openCamera();
        if (!c) {
            state.SkipWithError("no simulated camera 0x111A");
            return;
        }
        auto run = std::make_unique<Run>();
        run->sleepMs = sleepMs;
        g_run = run.get();
        c->m_realTime = realTime;
        const auto t0 = Clock::now();
        if (c->start(nullptr, nullptr, onFrame, nullptr, nullptr, run.get(), nullptr, nullptr, nullptr, 0) < 0) {
            state.SkipWithError("start failed");
            c->close();
            return;
        }
        std::this_thread::sleep_for(kRun);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const std::uint32_t grabbed = c->m_grabOk, frontWaits = c->m_frontWaits;
        const int delivered = run->delivered;
        c->stop();
        g_run = nullptr;
        c->close();
        state.counters["fps"] = delivered / seconds;
        state.counters["grabbed_fps"] = grabbed / seconds;
        state.counters["dropped"] = double(grabbed) - delivered;
        state.counters["front_waits"] = frontWaits;
        std::lock_guard<std::mutex> lock(run->mutex);
        state.counters["p50_ms"] = percentile(run->latencyMs, 0.50);
        state.counters["p99_ms"] = percentile(run->latencyMs, 0.99);
    }
}
BENCHMARK_CAPTURE(BM_Stream, RealTime0, 0, 0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Stream, RealTime1, 1, 0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Stream, RealTime0SlowCallback, 0, 200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Stream, RealTime1SlowCallback, 1, 200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The camera's own rate: frames read with nobody behind them (no callbacks,
// no pipeline thread; the grab fills the front buffers and pullax drains them).
void BM_GrabOnly(benchmark::State &state)
{
    for (auto _ : state) {
        orvikcam::BaseImpl *c = openCamera();
        if (!c) {
            state.SkipWithError("no simulated camera 0x111A");
            return;
        }
        std::vector<std::uint8_t> raw(std::size_t(3072) * 2048 * 3); // pullax asks for the 24-bit size
        c->m_store->setRawOutput(1);
        const auto t0 = Clock::now();
        c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        int frames = 0;
        while (Clock::now() - t0 < kRun)
            frames += c->pullax(raw.data(), std::uint32_t(raw.size()), nullptr, nullptr) == S_OK;
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        c->stop();
        c->close();
        state.counters["fps"] = frames / seconds;
    }
}
BENCHMARK(BM_GrabOnly)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    setenv("TV_SIMULATED_DEVICES", "1", 1);
    setenv("TV_SIM_ORVIKCAM", "111A", 0);
    orvikcam::setLogSink(sink);
    orvikcam::setLogLevel(3); // the detail lines carry the read frames' sequence numbers
    orvikcam::RegisterUsbModelFactories();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
