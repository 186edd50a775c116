// One video frame through the frame processor (ProcessVideoFrame, bilinear,
// to RGB24) with 0, 1 and 3 workers, against OpenCV's cvtColor (Bayer to
// RGB) + transform (colour matrix) + LUT (tone) on the same frame, and against
// memcpy of the output's bytes. Frames: 8-bit Bayer 3072 x 2048 and 16-bit
// (12 significant bits) 4496 x 4496. OpenCV runs on one thread.

#include "pipelinefixtures.h"
#include "processstart.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <vector>

using namespace PipelineTest;

namespace {

// Times whole frames through the processor and sets them against an OpenCV chain and a memcpy of
// the output size. processFrame first fixes the worker count through useWorkers, then creates and
// starts a processor, feeds it the same raw frame in each iteration and deletes it after the loop.
// openCv demosaics, applies a colour matrix and a tone table to a frame made with the same
// arguments. The static object here limits OpenCV to one thread before main runs.
struct OneThread {
    OneThread() { cv::setNumThreads(1); }
} g_oneThread;

// Worker count w needs a processor count PL_Start maps to it.
void useWorkers(int w)
{
    static QTemporaryDir dir;
    overrideProcessorCount(w == 0 ? 2 : (w == 1 ? 4 : 8));
    startProcess((dir.path() + "/liborvikcam.so").toStdString());
}

template <typename Sample>
void processFrame(benchmark::State &state, int W, int H, int bits)
{
    useWorkers(int(state.range(0)));
    FakeModel m(MF_RAW8 | (bits > 8 ? MF_RAW12 : 0), std::uint8_t(bits), {{W, H}});
    const auto frame = randomFrame<Sample>(W, H, bits, 3);
    std::vector<Sample> raw = frame;
    // Rows are rounded up to 4 bytes. Both widths used already fit (3072 x 3 = 9216), so the size
    // equals the packed one that openCv reports.
    std::vector<std::uint8_t> out(((std::size_t(W) * 3 + 3) & ~std::size_t(3)) * std::size_t(H));
    // The two depths have different processor types, and the 16-bit call takes one more pointer,
    // so the choice is made at compile time.
    if constexpr (sizeof(Sample) == 1) {
        PlProc8 *p = PL_New8(setupFor(m.record, W, H));
        PL_Start(p);
        for (auto _ : state) {
            // The raw buffer is refilled so that each call sees the same input, whatever the last
            // one left there. This copy is part of the measured time.
            std::memcpy(raw.data(), frame.data(), raw.size());
            ProcessVideoFrame(p, raw.data(), out.data(), nullptr, 1, false);
            benchmark::DoNotOptimize(out.data());
        }
        PL_Delete(p);
    } else {
        PlProc16 *p = PL_New16(setupFor(m.record, W, H));
        PL_Start(p);
        for (auto _ : state) {
            std::memcpy(raw.data(), frame.data(), raw.size() * 2);
            ProcessVideoFrame(p, raw.data(), out.data(), nullptr, nullptr, 1, false);
            benchmark::DoNotOptimize(out.data());
        }
        PL_Delete(p);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}

void Process8(benchmark::State &state) { processFrame<std::uint8_t>(state, 3072, 2048, 8); }
void Process16(benchmark::State &state) { processFrame<std::uint16_t>(state, 4496, 4496, 12); }

void openCv(benchmark::State &state, int W, int H, bool wide)
{
    // Each row sums to 1, so grey stays grey: 100 gives 120 - 10 - 10 = 100.
    const cv::Mat matrix = (cv::Mat_<float>(3, 3) << 1.2f, -0.1f, -0.1f, -0.1f, 1.2f, -0.1f, -0.1f, -0.1f, 1.2f);
    cv::Mat lut(1, 256, CV_8U);
    // A power curve with fixed ends that lifts the middle: 128 becomes 146 after truncation.
    for (int i = 0; i < 256; ++i)
        lut.at<std::uint8_t>(i) = std::uint8_t(255.0 * std::pow(i / 255.0, 0.8));
    cv::Mat raw, rgb, mixed, toned;
    if (wide) {
        const auto f = randomFrame<std::uint16_t>(W, H, 12, 3);
        // The inner Mat borrows f, which is destroyed at the end of this block; clone() gives raw
        // its own memory.
        raw = cv::Mat(H, W, CV_16U, const_cast<std::uint16_t *>(f.data())).clone();
    } else {
        const auto f = randomFrame<std::uint8_t>(W, H, 8, 3);
        raw = cv::Mat(H, W, CV_8U, const_cast<std::uint8_t *>(f.data())).clone();
    }
    for (auto _ : state) {
        cv::cvtColor(raw, rgb, cv::COLOR_BayerBG2RGB);
        // The 256-entry table needs 8-bit input, so 12-bit values are divided by 16: 1600 becomes
        // 100, and 4095 rounds to 256 and saturates to 255.
        if (wide)
            rgb.convertTo(rgb, CV_8U, 1.0 / 16);
        cv::transform(rgb, mixed, matrix);
        cv::LUT(mixed, lut, toned);
        benchmark::DoNotOptimize(toned.data);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(toned.total() * 3));
}

void OpenCv8(benchmark::State &state) { openCv(state, 3072, 2048, false); }
void OpenCv16(benchmark::State &state) { openCv(state, 4496, 4496, true); }

void memcpyOutput(benchmark::State &state, int W, int H)
{
    const std::size_t n = ((std::size_t(W) * 3 + 3) & ~std::size_t(3)) * std::size_t(H);
    std::vector<std::uint8_t> a(n, 1), b(n);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

void Memcpy8(benchmark::State &state) { memcpyOutput(state, 3072, 2048); }
void Memcpy16(benchmark::State &state) { memcpyOutput(state, 4496, 4496); }

} // namespace

// Wall time is used since the workers' share would be absent from the main thread's CPU time.
BENCHMARK(Process8)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCv8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Memcpy8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Process16)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCv16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Memcpy16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
