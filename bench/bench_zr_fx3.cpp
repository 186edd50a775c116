// FX3 stream reception: the in-place compaction of a 1 MiB transfer against
// memcpy of 1 MiB (one thread), and whole 2592 x 1944 frames through the
// capture object's threads from the simulated camera (frames per second
// against the camera's 60; counters show lost and incomplete frames), and
// the CPU share of an open camera's idle threads.

#include "fx3capture.h"
#include "fx3command.h"
#include "fx3stream.h"
#include "simusb.h"
#include "winclock.h"
#include "zrfx3model.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Measures the stream path at three levels: the work on one transfer buffer, whole frames through
// the capture threads, and the CPU time those threads take when nothing streams. The two buffer
// benchmarks share one synthetic transfer, so their byte rates compare directly. The other two
// plug a simulated camera, open a capture on it, and at the end close the capture before
// unplugging the camera.
constexpr std::size_t kTransfer = 1 << 20;

std::vector<std::uint8_t> streamTransfer()
{
    std::vector<std::uint8_t> t(kTransfer, 0x5A);
    const std::size_t packets = kTransfer / Fx3::kPacketBytes;
    for (std::size_t i = 0; i < packets; ++i) {
        std::uint8_t *p = t.data() + i * Fx3::kPacketBytes;
        // The first packet is the leader, the last the trailer, the rest payload; the leader test
        // comes first, so the trailer needs at least two packets.
        const std::uint64_t magic = i == 0 ? Fx3::kLeaderMagic : i + 1 == packets ? Fx3::kTrailerMagic : Fx3::kPayloadMagic;
        // Stores the magic low byte first: bits 0 to 7 go to p[0], bits 56 to 63 to p[7].
        for (int b = 0; b < 8; ++b)
            p[b] = std::uint8_t(magic >> (8 * b));
        p[18] = 0xE8; // 1000
        p[19] = 0x03;
    }
    return t;
}

void BM_Compaction(benchmark::State &state)
{
    const auto pristine = streamTransfer();
    std::vector<std::uint8_t> work(kTransfer);
    for (auto _ : state) {
        // The analysis changes the buffer in place, so each pass needs a fresh copy; pausing keeps
        // that memcpy out of the measured time.
        state.PauseTiming();
        std::memcpy(work.data(), pristine.data(), kTransfer);
        state.ResumeTiming();
        const Fx3::SlotMarks marks = Fx3::analyseTransfer(work.data(), work.size(), nullptr, nullptr);
        benchmark::DoNotOptimize(marks);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTransfer));
}

void BM_Memcpy1MiB(benchmark::State &state)
{
    const auto pristine = streamTransfer();
    std::vector<std::uint8_t> work(kTransfer);
    for (auto _ : state) {
        std::memcpy(work.data(), pristine.data(), kTransfer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTransfer));
}

void BM_SimFrames(benchmark::State &state)
{
    ::setenv("TV_SIMULATED_DEVICES", "1", 1);
    auto model = std::make_shared<Usb::ZrFx3Model>();
    model->setFrameGeometry(2592, 1944);
    model->setFramePattern("ramp");
    const int id = Usb::Sim::plug(model);
    Fx3::Capture capture;
    if (capture.open(0) != 0) {
        state.SkipWithError("no simulated camera");
        return;
    }
    capture.setRequestLength(1048576);
    // 5,038,848 bytes, one per pixel. It has to agree with the geometry given to the model above.
    capture.frames().setFrameSize(2592u * 1944u);
    capture.frames().setDeliverIncomplete(true);
    // The receiving side is switched on before the camera starts to acquire, and the notification
    // comes last, when the model's new state is already set.
    capture.setGrabbing(true);
    model->setAcquiring(true);
    Usb::Sim::notify(id);
    std::uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Fx3::DeliveredFrame f;
        if (capture.waitFrame(5000, &f) != 0) {
            state.SkipWithError("no frame");
            break;
        }
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint32_t complete = 0, incomplete = 0;
    capture.frames().frameCounts(&complete, &incomplete);
    // Uses the assembler's own counts: 59 complete and 1 incomplete frame in 1.0 s give 60 fps and
    // a period ratio of 1.0.
    state.counters["assembled_fps"] = double(complete + incomplete) / seconds;
    state.counters["incomplete"] = incomplete;
    state.counters["period_ratio_60fps"] = (double(complete + incomplete) / seconds) / 60.0;
    capture.close();
    Usb::Sim::unplug(id);
}

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User plus system time summed over all threads of the process: 1 s 250,000 us user and 50,000
    // us system give 1.3.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// An open camera, not grabbing: the twelve threads' polls as a share of one core.
void BM_IdleThreads(benchmark::State &state)
{
    ::setenv("TV_SIMULATED_DEVICES", "1", 1);
    const int id = Usb::Sim::plug(std::make_shared<Usb::ZrFx3Model>());
    Fx3::Capture capture;
    if (capture.open(0) != 0) {
        state.SkipWithError("no simulated camera");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        // This thread sleeps through the interval, so the CPU time gained is almost entirely that
        // of the other threads.
        const double c0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += processCpuSeconds() - c0;
    }
    // 0.01 s of CPU over four sleeps of 0.5 s gives 0.005 of a core; several busy threads could
    // push it above 1.
    state.counters["core_share"] = cpu / wall;
    capture.close();
    Usb::Sim::unplug(id);
}

} // namespace

BENCHMARK(BM_Compaction);
BENCHMARK(BM_Memcpy1MiB);
// A fixed count makes the library skip its search for an iteration count, so the camera is set up
// once per run. Sixty frames are about one second at 60 fps.
BENCHMARK(BM_SimFrames)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleThreads)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
