// The stitching plug-in's frame hand-over (InputData, the thread asking for a
// frame of the slot's size) against one memcpy of the same 1920 x 1080 RGB24
// frame. The stitching thread is ended first, so every call copies.

#include "algorithmlibrary.h"
#include "autostitchthread.h"
#include "tilemerge.h"

#include "kxdata.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Both benchmarks read one static frame that is filled on first use, so they move the same bytes
// and their bytes-per-second figures compare directly. The hand-over side ends the plug-in's
// thread and then drives that thread's flags from the loop. main chooses Qt's offscreen platform
// and the algorithm library's folder before a benchmark runs, because the plug-in is built inside
// the benchmark function.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

ORVIK::GENERAL::KxData &frame()
{
    static ORVIK::GENERAL::KxData f(kWidth, kHeight, ORVIK::GENERAL::IMAGE_RGB24);
    static bool filled = false;
    if (!filled) {
        // The product is cut to a byte: index 36 gives 252, index 37 gives 259 and so 3.
        for (size_t i = 0; i < size_t(f.m_len); ++i)
            f.GetData()[i] = static_cast<unsigned char>(i * 7);
        filled = true;
    }
    return f;
}

void inputData(benchmark::State &state)
{
    ORVIK::PLUGIN::Tilemerge plugin;
    ORVIK::PLUGIN::AutoStitchThread *thread = plugin.stitchThread();
    thread->RequestExit();
    // The flags below are set from this thread, so the stitching thread must have ended first. The
    // bound of 10 s turns a hang into a reported error.
    if (!thread->wait(10000)) {
        state.SkipWithError("the stitching thread did not end");
        return;
    }
    thread->m_running = true;
    ORVIK::GENERAL::KxData &f = frame();
    for (auto _ : state) {
        // Raised again in each pass, so that a call finds the request standing whatever the call
        // before did to it.
        thread->m_waiting = true;
        plugin.InputData(0, &f);
        benchmark::DoNotOptimize(plugin.m_frameSlot);
        benchmark::ClobberMemory();
    }
    // Lowered before the plug-in is destroyed at the end of the scope, as no thread is running
    // behind the flag.
    thread->m_running = false;
    state.SetBytesProcessed(int64_t(state.iterations()) * f.m_len);
}

void plainMemcpy(benchmark::State &state)
{
    ORVIK::GENERAL::KxData &f = frame();
    std::vector<unsigned char> target(size_t(f.m_len));
    for (auto _ : state) {
        std::memcpy(target.data(), f.m_data, size_t(f.m_len));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.m_len);
}

} // namespace

BENCHMARK(inputData)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainMemcpy)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ORVIK::GENERAL::AlgorithmLibrary::setFolder(QStringLiteral(TV_BENCH_LIBRARY_DIR));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
