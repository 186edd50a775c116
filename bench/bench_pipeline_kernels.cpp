// Per-sample corrections, unsharp mask and binning of the camera SDK's
// pipeline. Names: <Kernel>/<path> against <Kernel>_Plain (the reference
// loop) and Memcpy of the same bytes; the unsharp mask against OpenCV's
// GaussianBlur + addWeighted; the binning averages against cv::resize
// (INTER_AREA). Paths: 0 = the 256-bit path, 1 = the 128-bit path.

#include "kernels.h"
#include "plproc.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Times the correction kernels in place on a 3840 x 2160 noise frame, on a forced vector path or
// as the plain loop. perSample carries such a run: it sets the path through the process-wide
// state, fills the frame, loops over the kernel it was given and then installs a default override.
// g_registered adds these benchmarks during static initialisation, so they exist before
// BENCHMARK_MAIN runs them. The unsharp-mask and binning benchmarks force no path and take sizes
// and modes from their arguments, with memcpy and OpenCV runs beside them for comparison.
constexpr int kW = 3840;
constexpr int kH = 2160;

// The constructor runs during static initialisation, so OpenCV is held to one thread before the
// first benchmark starts.
struct OneThread {
    OneThread() { cv::setNumThreads(1); }
} g_oneThread;

// The fixed seed gives the same samples on every call. The mask keeps the low bits, so 12 bits
// give values from 0 to 4095; bits must stay below 32, since a shift of 1u by 32 is undefined.
template <typename S>
std::vector<S> noise(std::size_t n, unsigned bits)
{
    std::mt19937 gen(7);
    std::vector<S> v(n);
    for (S &x : v)
        x = S(gen() & ((1u << bits) - 1));
    return v;
}

// Forces the path of a run: 0 AVX2 (skipped without it), 1 the 128-bit path.
bool forcePath(benchmark::State &state)
{
    orvikcam::ProcessStateOverride o;
    o.avx2 = state.range(0) == 0 ? 1 : 0;
    orvikcam::overrideProcessState(o);
    // Asking for AVX2 does not prove that it is in use, so the resulting state is read back;
    // otherwise another path could be timed under the /0 name.
    if (state.range(0) == 0 && !orvikcam::processState().avx2) {
        state.SkipWithError("no AVX2");
        return false;
    }
    return true;
}

// The override is process-wide and outlives the benchmark that set it, so it is replaced after the
// timed loop. The unsharp-mask and binning runs choose no path of their own.
void restorePath()
{
    orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
}

// Run is called as run(samples, simd) and works on the buffer in place. The frame is filled once,
// so a later iteration starts from what the earlier one left.
template <typename S, typename Run>
void perSample(benchmark::State &state, Run run, bool simd)
{
    // Plain runs are registered without an argument, so simd has to be tested first: forcePath
    // reads state.range(0).
    if (simd && !forcePath(state))
        return;
    std::vector<S> frame = noise<S>(std::size_t(kW) * kH * (sizeof(S) == 1 ? 1 : 1), sizeof(S) == 1 ? 8 : 12);
    for (auto _ : state) {
        run(frame.data(), simd);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame.size() * sizeof(S)));
    restorePath();
}

// Gains from 3000 to 5999, one per sample, built on the first call and shared by the 8-bit and
// 16-bit flat-field runs.
std::vector<std::uint32_t> &gains()
{
    static std::vector<std::uint32_t> g = [] {
        std::vector<std::uint32_t> v(std::size_t(kW) * kH);
        std::mt19937 gen(3);
        for (auto &x : v)
            x = 3000 + gen() % 3000;
        return v;
    }();
    return g;
}

// One static frame per sample type, with values from 0 to 15. It uses the same seed as the image,
// so at first each dark sample is the low four bits of the image sample at its index: 0xAB is
// paired with 0x0B and no dark value exceeds its sample.
template <typename S>
S *darkFrame()
{
    static std::vector<S> d = noise<S>(std::size_t(kW) * kH, 4);
    return d.data();
}

template <typename S>
void BlackLevel(benchmark::State &state, bool simd)
{
    perSample<S>(state, [](S *p, bool s) {
        // The branch must be if constexpr: the discarded call would not compile with a pointer to
        // the other sample type. The lambda captures nothing and gets the path choice as s.
        if constexpr (sizeof(S) == 1)
            orvikcam::BlackLevelCorrect8(kW, kH, p, 16, s);
        else
            orvikcam::BlackLevelCorrect16(kW, kH, p, 64, s);
    }, simd);
}

template <typename S>
void DarkFrame(benchmark::State &state, bool simd)
{
    perSample<S>(state, [](S *p, bool s) {
        if constexpr (sizeof(S) == 1)
            orvikcam::DarkFieldCorrect8(kW, kH, p, darkFrame<S>(), s);
        else
            orvikcam::DarkFieldCorrect16(kW, kH, p, darkFrame<S>(), s);
    }, simd);
}

template <typename S>
void FlatField(benchmark::State &state, bool simd)
{
    perSample<S>(state, [](S *p, bool s) {
        if constexpr (sizeof(S) == 1)
            orvikcam::FlatFieldCorrect8(kW, kH, p, 8, gains().data(), s);
        else
            orvikcam::FlatFieldCorrect16(kW, kH, p, 12, gains().data(), s);
    }, simd);
}

template <typename S>
void Negative(benchmark::State &state, bool simd)
{
    perSample<S>(state, [](S *p, bool s) {
        if constexpr (sizeof(S) == 1)
            orvikcam::Negative8(p, kW, kH, 1, s);
        else
            orvikcam::Negative16(p, kW, kH, 1, 12, s);
    }, simd);
}

// Source and destination are separate here, so perSample does not fit and each iteration converts
// the same input. The byte rate counts the 16-bit source only, 3840 x 2160 x 2 = 16,588,800 bytes.
void Convert16To8(benchmark::State &state, bool simd)
{
    if (simd && !forcePath(state))
        return;
    const std::vector<std::uint16_t> src = noise<std::uint16_t>(std::size_t(kW) * kH, 12);
    std::vector<std::uint8_t> dst(src.size());
    for (auto _ : state) {
        orvikcam::ConvertTo8Bit(src.data(), dst.data(), kW, kH, 1, 12, simd);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(src.size() * 2));
    restorePath();
}

template <typename S>
void Memcpy(benchmark::State &state)
{
    const std::vector<S> a = noise<S>(std::size_t(kW) * kH, 8);
    std::vector<S> b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(S));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(a.size() * sizeof(S)));
}

using u8 = std::uint8_t;
using u16 = std::uint16_t;

// Each kernel on both vector paths and as the plain loop.
const bool g_registered = [] {
    // Registers fn twice: with simd true for paths 0 and 1, and with simd false under the _Plain
    // name, where no path argument exists.
    const auto pair = [](const char *name, void (*fn)(benchmark::State &, bool)) {
        benchmark::RegisterBenchmark(name, fn, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(name) + "_Plain").c_str(), fn, false)->Unit(benchmark::kMillisecond);
    };
    pair("BlackLevel8", BlackLevel<u8>);
    pair("BlackLevel16", BlackLevel<u16>);
    pair("DarkFrame8", DarkFrame<u8>);
    pair("DarkFrame16", DarkFrame<u16>);
    pair("FlatField8", FlatField<u8>);
    pair("FlatField16", FlatField<u16>);
    pair("Negative8", Negative<u8>);
    pair("Negative16", Negative<u16>);
    pair("Convert16To8", Convert16To8);
    return true;
}();
BENCHMARK_TEMPLATE(Memcpy, u8)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Memcpy, u16)->Unit(benchmark::kMillisecond);

// Unsharp mask, radius 2, 8-bit 3-component frame: own blur (0) or the
// library's (1), on the given number of row bands.
void UnsharpMask(benchmark::State &state)
{
    // Arguments in order: width, height, blur choice, row bands.
    const int w = int(state.range(0)), h = int(state.range(1)), P = 3;
    auto proc = std::make_unique<orvikcam::PlProc8>();
    proc->samplesPerPixel = P;
    // The strength field is cleared before 100 is put in, or bits already set there would mix with
    // the new value.
    proc->settings.flags = (proc->settings.flags & ~orvikcam::kProcSharpenMask) | (100u << orvikcam::kProcSharpenShift);
    proc->sharpenRadius = 2;
    proc->ippAllowed = state.range(2) != 0;
    proc->simdAllowed = true;
    proc->bandPool.setBands(int(state.range(3)));
    proc->modelMaxWidth = w;
    proc->modelMaxHeight = h;
    // The length comes from the row stride, not from w * P, so row padding is covered if the
    // stride has it. The step sharpens this same buffer again in each iteration.
    std::vector<std::uint8_t> image = noise<std::uint8_t>(orvikcam::rowStride<std::uint8_t>(w, P) * h, 8);
    for (auto _ : state) {
        orvikcam::SharpenStep8(proc.get(), image.data(), w, h);
        benchmark::ClobberMemory();
    }
}
// Wall time is measured because work done by other bands would not show in the main thread's CPU
// time.
BENCHMARK(UnsharpMask)
    ->Args({1920, 1080, 0, 1})
    ->Args({1920, 1080, 1, 1})
    ->Args({1920, 1080, 0, 2})
    ->Args({1920, 1080, 1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void UnsharpMask_OpenCV(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<std::uint8_t> data = noise<std::uint8_t>(std::size_t(w) * h * 3, 8);
    // The Mat only borrows the vector's memory, so data must outlive it.
    cv::Mat image(h, w, CV_8UC3, data.data()), blur, out;
    for (auto _ : state) {
        cv::GaussianBlur(image, blur, cv::Size(5, 5), 1.1, 1.1, cv::BORDER_REPLICATE);
        // 2 * image - blur equals image + (image - blur), a strength of 100%. A sample of 100 with
        // blur 90 gives 110; 250 with blur 200 gives 300 and saturates to 255.
        cv::addWeighted(image, 2.0, blur, -1.0, 0, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(UnsharpMask_OpenCV)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// Binning in place; the input is not restored (the work does not depend on the values).
void Binning16(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), n = int(state.range(2));
    const auto mode = orvikcam::BinMode(state.range(3));
    std::vector<std::uint16_t> frame = noise<std::uint16_t>(std::size_t(w) * h, 12);
    // The kernel is looked up once, outside the loop, so only the binning itself is timed.
    const auto kernel = orvikcam::binKernel16(n, mode);
    for (auto _ : state) {
        kernel(frame.data(), w, h, 12, 1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame.size() * 2));
}

void BinningRgb24(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), n = int(state.range(2));
    const auto mode = orvikcam::BinMode(state.range(3));
    std::vector<std::uint8_t> frame = noise<std::uint8_t>(std::size_t(w) * h * 3, 8);
    const auto kernel = orvikcam::binKernelRgb24(n, mode);
    for (auto _ : state) {
        kernel(frame.data(), w, h);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame.size()));
}

// The third argument is the bytes per pixel: 2 for the 16-bit frames, 3 for RGB24.
void BinningMemcpy(benchmark::State &state)
{
    const std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * std::size_t(state.range(2));
    std::vector<std::uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

void BinningResize_OpenCV(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), n = int(state.range(2));
    // The fourth argument is a channel count here, not a binning mode as in the kernels'
    // benchmarks.
    const int type = state.range(3) == 3 ? CV_8UC3 : CV_16UC1;
    cv::Mat in(h, w, type), out;
    cv::randu(in, 0, 4095);
    for (auto _ : state) {
        // The registered sizes divide evenly by 2, 4 and 8 (4496 / 8 = 562), so INTER_AREA
        // averages whole n x n blocks.
        cv::resize(in, out, cv::Size(w / n, h / n), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}

// Two sizes, three factors and two modes give 12 runs.
void binningArgs16(benchmark::internal::Benchmark *b)
{
    for (const auto &size : {std::pair<int, int>{5440, 3648}, {4496, 4496}})
        for (int n : {2, 4, 8})
            for (int mode : {0, 2})
                b->Args({size.first, size.second, n, mode});
}

void binningArgsRgb(benchmark::internal::Benchmark *b)
{
    for (int n : {2, 4, 8})
        for (int mode : {0, 2})
            b->Args({3072, 2048, n, mode});
}

BENCHMARK(Binning16)->Apply(binningArgs16)->Unit(benchmark::kMillisecond);
BENCHMARK(BinningRgb24)->Apply(binningArgsRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BinningMemcpy)->Args({5440, 3648, 2})->Args({4496, 4496, 2})->Args({3072, 2048, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BinningResize_OpenCV)
    ->Args({5440, 3648, 2, 1})->Args({5440, 3648, 4, 1})->Args({5440, 3648, 8, 1})
    ->Args({4496, 4496, 2, 1})->Args({4496, 4496, 4, 1})->Args({4496, 4496, 8, 1})
    ->Args({3072, 2048, 2, 3})->Args({3072, 2048, 4, 3})->Args({3072, 2048, 8, 3})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
