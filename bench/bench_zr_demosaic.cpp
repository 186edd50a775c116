// The control SDK's Bayer conversions on a 2592 x 1944 frame: method 0
// (8-bit) and method 1 (16-bit) against OpenCV's bilinear BayerRG2RGB of the
// same input, the USB3 SDK's BayerToRgb24 and a memcpy of the output's
// bytes; methods 1 and 2 with a kept work area against fresh planes per call.

#include "demosaic.h"
#include "bayerrgb.h"

#include <benchmark/benchmark.h>

#ifdef TV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstring>
#include <random>
#include <vector>

namespace {

// Times several ways of turning one raw Bayer frame into RGB, next to a plain copy of the output's
// size. The inputs come from raw8 and raw16, which build their frame on the first call and then
// share it between runs. Each run allocates its output before the loop and writes over it in every
// iteration. The OpenCV references are compiled and registered just when TV_BENCH_OPENCV is
// defined, so the rest builds without that library.
constexpr int kWidth = 2592, kHeight = 1944;
// 5038848 pixels, so raw16 holds 10077696 bytes and an 8-bit RGB output 15116544.
constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;

const std::vector<std::uint8_t> &raw8()
{
    static const std::vector<std::uint8_t> frame = [] {
        std::vector<std::uint8_t> f(kPixels);
        std::mt19937 random(1);
        for (auto &b : f)
            b = std::uint8_t(random());
        return f;
    }();
    return frame;
}

const std::vector<std::uint8_t> &raw16()
{
    static const std::vector<std::uint8_t> frame = [] {
        std::vector<std::uint8_t> f(kPixels * 2);
        std::mt19937 random(2);
        for (std::size_t i = 0; i < kPixels; ++i) {
            // Keeps 10 bits, 0 to 1023, stored low byte first below: 0x2A5 becomes A5 02.
            const std::uint16_t v = std::uint16_t(random() & 0x3FF);
            f[2 * i] = std::uint8_t(v);
            f[2 * i + 1] = std::uint8_t(v >> 8);
        }
        return f;
    }();
    return frame;
}

void BM_Method0(benchmark::State &state)
{
    std::vector<std::uint8_t> out(kPixels * 3);
    for (auto _ : state) {
        DemosaicNearest8(raw8().data(), kWidth, kHeight, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // Rates here count input bytes, one per pixel; BM_Method1 counts two for its 16-bit samples.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kPixels));
}

void BM_Method1(benchmark::State &state)
{
    const bool keep = state.range(0) != 0;
    std::vector<std::uint8_t> out(kPixels * 3);
    std::vector<std::uint32_t> wide(kPixels * 3);
    // Lives outside the loop, so with keep set each call gets the same work area again. Without it
    // the call gets a null pointer.
    DemosaicWorkArea work;
    for (auto _ : state) {
        // Height comes before width here, the reverse of DemosaicNearest8. Both are int, so a swap
        // would still compile.
        DemosaicBlock10(raw16().data(), out.data(), wide.data(), kHeight, kWidth, keep ? &work : nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kPixels * 2));
}

void BM_Method2(benchmark::State &state)
{
    const bool keep = state.range(0) != 0;
    std::vector<std::uint8_t> out(kPixels * 3);
    std::vector<std::uint32_t> wide(kPixels * 3);
    DemosaicWorkArea work;
    for (auto _ : state) {
        // Gets the same 10-bit samples as BM_Method1, so the two methods are timed on equal input.
        DemosaicBlock12(raw16().data(), out.data(), wide.data(), kHeight, kWidth, keep ? &work : nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_UsbBayerToRgb24(benchmark::State &state)
{
    std::vector<std::uint8_t> out(kPixels * 3);
    for (auto _ : state) {
        Orvikcamera::BayerToRgb24(raw8().data(), out.data(), kWidth, kHeight, 1, 0);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_MemcpyOutput(benchmark::State &state)
{
    std::vector<std::uint8_t> from(kPixels * 3, 1), to(kPixels * 3);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
    }
}

#ifdef TV_BENCH_OPENCV
void BM_OpenCvBayer8(benchmark::State &state)
{
    // Process-wide setting that keeps cvtColor on one thread, so that the comparison is not with
    // several cores.
    cv::setNumThreads(1);
    const cv::Mat in(kHeight, kWidth, CV_8UC1, const_cast<std::uint8_t *>(raw8().data()));
    cv::Mat out(kHeight, kWidth, CV_8UC3);
    for (auto _ : state) {
        cv::cvtColor(in, out, cv::COLOR_BayerRG2RGB);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_OpenCvBayer16(benchmark::State &state)
{
    cv::setNumThreads(1);
    // Views the byte pairs as native 16-bit values, which matches raw16's low-byte-first order on
    // a little-endian host.
    const cv::Mat in(kHeight, kWidth, CV_16UC1, const_cast<std::uint8_t *>(raw16().data()));
    cv::Mat out(kHeight, kWidth, CV_16UC3);
    for (auto _ : state) {
        cv::cvtColor(in, out, cv::COLOR_BayerRG2RGB);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCvBayer8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvBayer16)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK(BM_Method0)->Unit(benchmark::kMillisecond);
// Arg(1) runs with the kept work area and Arg(0) without it, which gives the two variants side by
// side.
BENCHMARK(BM_Method1)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsbBayerToRgb24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
