// The demosaic methods (bilinear, VNG, PPG, AHD) on 1 and 2 row bands next to
// LibRaw's same method (whose dcraw_process also scales and converts colour;
// its threads follow OMP_NUM_THREADS) and OpenCV's bilinear and VNG on 1 and 2
// threads, on the same frames; the library path's 16-bit clamp next to a
// plain loop and memcpy; AHD's ratio to LibRaw's measured in turn. Names:
// <Method>_<Who>/<what>/<w>/<h>/<threads>. For
// the two-core figures run under taskset -c 0,1 with OMP_NUM_THREADS=2.

#include "kernels.h"
#include "plproc.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {


// A smooth scene with texture, so that the gradients select like on images.
template <typename S>
std::vector<S> scene(int w, int h, int bits)
{
    // The fixed seed gives every method and library the same frame for a given size and depth.
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> noise(-8, 8);
    const double M = double((1u << bits) - 1);
    std::vector<S> v(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The waves span 0.1 to 0.9 of full scale, and every other 64-pixel square is 0.05
            // brighter.
            const double base = 0.5 + 0.4 * std::sin(x * 0.01) * std::cos(y * 0.013) + ((x / 64 + y / 64) & 1) * 0.05;
            // Scaled with the depth: up to 8 levels either way at 8 bits, about 128 at 12 bits.
            const double value = base * M + noise(gen) * M / 255.0;
            // Limited before the cast, because converting a double outside the sample type's range
            // is undefined. The fraction is cut off.
            v[std::size_t(y) * w + x] = S(value < 0 ? 0 : value > M ? M : value);
        }
    return v;
}

// The first four are the method numbers RunDemosaicKernel takes, and 1 to 3 also serve as LibRaw's
// user_qual. VngIpp is this benchmark's own number: own() turns it into method 1 with ippAllowed
// set.
enum Which { Bilinear = 0, Vng = 1, Ppg = 2, Ahd = 3, VngIpp = 11 };

// Arguments are method, width, height and number of bands. All fields of the processor are set
// before the loop, so only the kernel call is timed.
template <typename S>
void own(benchmark::State &state)
{
    const int which = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    const int bits = sizeof(S) == 1 ? 8 : 12;
    const std::vector<S> raw = scene<S>(w, h, bits);
    std::vector<S> out(orvikcam::rowStride<S>(w, 3) * h);
    auto proc = std::make_unique<orvikcam::PlProc<S>>();
    proc->bandPool.setBands(int(state.range(3)));
    orvikcam::PL_SetByteOrder(proc.get(), true);
    proc->samplesPerPixel = 3;
    proc->topDown = true;
    proc->bitDepth = std::uint8_t(bits);
    proc->bayerCode = 1;
    proc->ippAllowed = which == VngIpp;
    // Allocated here to keep it out of the timing, and only for VngIpp. At 3840 x 2160 and 8 bits
    // it is 3844 * 2160 * 4 = 33,212,160 bytes, twice that for 16-bit samples.
    if (which == VngIpp)
        proc->ippOutputScratch.allocate(std::size_t(w + 4) * h * 4 * sizeof(S));
    const std::uint8_t method = std::uint8_t(which == VngIpp ? 1 : which);
    for (auto _ : state) {
        orvikcam::RunDemosaicKernel(proc.get(), 4, method, w, h, raw.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // Items are pixels, so the rates of frames of different size compare.
    state.SetItemsProcessed(state.iterations() * std::int64_t(w) * h);
}

// LibRaw opened on a copy of the frame (kept in `data`) and unpacked, ready
// for dcraw_process with the method of `quality`.
std::unique_ptr<LibRaw> librawReady(const std::vector<std::uint16_t> &raw, std::vector<std::uint16_t> &data, int w,
                                    int h, int bits, int quality)
{
    auto lr = std::make_unique<LibRaw>();
    data = raw;
    // The length is in bytes, two a sample, and the sizes have to fit a ushort. The buffer belongs
    // to the caller and must stay alive as long as LibRaw uses it.
    lr->open_bayer(reinterpret_cast<unsigned char *>(data.data()), unsigned(data.size() * 2), ushort(w), ushort(h), 0,
                   0, 0, 0, 0, LIBRAW_OPENBAYER_RGGB, 0, 0, 0);
    auto &p = lr->imgdata.params;
    p.user_qual = quality;
    p.output_bps = 16;
    // Linear gamma, no automatic brightness, raw output colour and multipliers of 1 keep the work
    // besides the demosaic small.
    p.gamm[0] = p.gamm[1] = 1.0;
    p.no_auto_bright = 1;
    p.output_color = 0;
    p.user_black = 0;
    // The white level of the frame's real depth, 255 or 4095, although the samples are stored in
    // 16 bits.
    p.user_sat = (1 << bits) - 1;
    for (float &m : p.user_mul)
        m = 1.0f;
    lr->unpack();
    return lr;
}

// 8-bit frames are widened to 16-bit samples with their values unchanged. Each iteration gets a
// newly opened and unpacked LibRaw, so every dcraw_process starts from the same raw data, and that
// preparation is kept out of the time.
template <typename S>
void libraw(benchmark::State &state)
{
    const int quality = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    const int bits = sizeof(S) == 1 ? 8 : 12;
    const std::vector<S> frame = scene<S>(w, h, bits);
    std::vector<std::uint16_t> raw(frame.begin(), frame.end()), data;
    for (auto _ : state) {
        state.PauseTiming();
        auto lr = librawReady(raw, data, w, h, bits, quality);
        state.ResumeTiming();
        lr->dcraw_process();
        benchmark::DoNotOptimize(lr->imgdata.image);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(w) * h);
}

// Own AHD on `bands` bands and LibRaw's AHD, in turn on the same frame each
// iteration, so that both meet the same load; the time is ours, the counter
// "ratio" LibRaw's time over ours (run with OMP_NUM_THREADS=1 for one LibRaw
// thread, under taskset for the cores).
template <typename S>
void ahdRatio(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const int bits = sizeof(S) == 1 ? 8 : 12;
    const std::vector<S> frame = scene<S>(w, h, bits);
    std::vector<S> out(orvikcam::rowStride<S>(w, 3) * h);
    std::vector<std::uint16_t> raw(frame.begin(), frame.end()), data;
    auto proc = std::make_unique<orvikcam::PlProc<S>>();
    proc->bandPool.setBands(int(state.range(2)));
    orvikcam::PL_SetByteOrder(proc.get(), true);
    proc->samplesPerPixel = 3;
    proc->topDown = true;
    proc->bitDepth = std::uint8_t(bits);
    proc->bayerCode = 1;
    orvikcam::RunDemosaicKernel(proc.get(), 4, Ahd, w, h, frame.data(), out.data()); // scratch in place
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        orvikcam::RunDemosaicKernel(proc.get(), 4, Ahd, w, h, frame.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        const double own = std::chrono::duration<double>(Clock::now() - t0).count();
        // Prepared between the two measurements, so neither time includes it. Quality 3 is AHD.
        auto lr = librawReady(raw, data, w, h, bits, 3);
        const auto t1 = Clock::now();
        lr->dcraw_process();
        benchmark::DoNotOptimize(lr->imgdata.image);
        theirs += std::chrono::duration<double>(Clock::now() - t1).count();
        ours += own;
        // Only our time is reported for the iteration; LibRaw's goes into the ratio alone.
        state.SetIterationTime(own);
    }
    // A ratio of the summed times, not a mean of ratios: 0.5 s of LibRaw over 0.2 s of ours gives
    // 2.5, and above 1 ours is faster.
    state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
    state.SetItemsProcessed(state.iterations() * std::int64_t(w) * h);
}

// Arguments as for own(), the last one being OpenCV's thread count.
template <typename S>
void openCV(benchmark::State &state)
{
    const int which = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    if (which == Vng && sizeof(S) == 2) {
        state.SkipWithError("OpenCV's VNG takes 8-bit samples only");
        return;
    }
    std::vector<S> raw = scene<S>(w, h, sizeof(S) == 1 ? 8 : 12);
    const cv::Mat src(h, w, sizeof(S) == 1 ? CV_8UC1 : CV_16UC1, raw.data());
    cv::Mat dst;
    // This setting holds for the whole process, so it is put back to 1 after the loop.
    cv::setNumThreads(int(state.range(3)));
    for (auto _ : state) {
        // OpenCV names a Bayer pattern after the second and third pixel of the second row. In an
        // RGGB frame that row reads G B G B, hence BayerBG for the pattern LibRaw is given as
        // RGGB.
        cv::cvtColor(src, dst, which == Vng ? cv::COLOR_BayerBG2BGR_VNG : cv::COLOR_BayerBG2BGR);
        benchmark::DoNotOptimize(dst.data);
    }
    cv::setNumThreads(1);
    state.SetItemsProcessed(state.iterations() * std::int64_t(w) * h);
}

// The last value clamps nothing: it is the memcpy the clamps are measured against.
enum ClampWho { ClampPlain = 0, ClampSse2 = 1, ClampAvx2 = 2, ClampMemcpy = 3 };

// The samples start as full 16-bit noise, of which about 63 in 64 lie above the 10-bit limit of
// 1023. The clamps work in place on image; the memcpy case copies src over it.
void clamp(benchmark::State &state)
{
    const int who = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    const std::size_t n = orvikcam::rowStride<std::uint16_t>(w, 4) * h;
    std::vector<std::uint16_t> src(n), image(n);
    std::mt19937 gen(5);
    for (auto &v : src)
        v = std::uint16_t(gen());
    image = src;
    // Checked before the loop, because AVX2 instructions fault on a processor without them.
    if (who == ClampAvx2 && !orvikcam::processState().avx2) {
        state.SkipWithError("no AVX2");
        return;
    }
    for (auto _ : state) {
        switch (who) {
        // 1023 is 2^10 - 1, the same limit the other two get as a depth of 10.
        case ClampPlain:
            for (std::size_t i = 0; i < n; ++i)
                image[i] = image[i] > 1023 ? 1023 : image[i];
            break;
        case ClampSse2:
            orvikcam::ClampToBitDepth16(image.data(), w, h, 4, 10);
            break;
        case ClampAvx2:
            orvikcam::ClampToBitDepth16Avx2(image.data(), w, h, 4, 10);
            break;
        default:
            std::memcpy(image.data(), src.data(), n * 2);
            break;
        }
        benchmark::DoNotOptimize(image.data());
        // Makes the compiler treat the written samples as read, so the stores can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(n) * 2);
}

// Registers every combination of method, frame size and thread count: five methods, two sizes and
// two counts make 20 runs. The order in Args has to match the state.range() indices of the
// benchmarks. LibRaw and the clamps don't read the fourth value, but it still shows in their
// names.
void sizes(benchmark::internal::Benchmark *b, std::initializer_list<int> whats, std::initializer_list<int> threads = {1})
{
    for (int what : whats)
        for (auto s : {std::pair<int, int>{3840, 2160}, {5000, 4000}})
            for (int t : threads)
                b->Args({what, s.first, s.second, t});
    // Wall time, because CPU time of the main thread alone would miss the work of other threads.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(own<std::uint8_t>)->Name("Demosaic8_Own")->Apply([](auto *b) { sizes(b, {Bilinear, Vng, Ppg, Ahd, VngIpp}, {1, 2}); });
BENCHMARK(own<std::uint16_t>)->Name("Demosaic16_Own")->Apply([](auto *b) { sizes(b, {Bilinear, Vng, Ppg, Ahd, VngIpp}, {1, 2}); });
// 1, 2 and 3 are VNG, PPG and AHD.
BENCHMARK(libraw<std::uint8_t>)->Name("Demosaic8_LibRaw")->Apply([](auto *b) { sizes(b, {1, 2, 3}); });
BENCHMARK(libraw<std::uint16_t>)->Name("Demosaic16_LibRaw")->Apply([](auto *b) { sizes(b, {1, 2, 3}); });
// The arguments here are width, height and bands, with no method in front. UseManualTime makes the
// library use the time given to SetIterationTime.
BENCHMARK(ahdRatio<std::uint8_t>)->Name("Ahd8_OwnOverLibRaw")->Args({5000, 4000, 2})->Args({5000, 4000, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ahdRatio<std::uint16_t>)->Name("Ahd16_OwnOverLibRaw")->Args({5000, 4000, 2})->Args({5000, 4000, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(openCV<std::uint8_t>)->Name("Demosaic8_OpenCV")->Apply([](auto *b) { sizes(b, {Bilinear, Vng}, {1, 2}); });
// Bilinear only, since openCV() skips VNG for 16-bit samples.
BENCHMARK(openCV<std::uint16_t>)->Name("Demosaic16_OpenCV")->Apply([](auto *b) { sizes(b, {Bilinear}, {1, 2}); });
BENCHMARK(clamp)->Name("Clamp16")->Apply([](auto *b) {
    sizes(b, {ClampPlain, ClampSse2, ClampAvx2, ClampMemcpy});
    // Has to follow sizes(), which sets milliseconds.
    b->Unit(benchmark::kMicrosecond);
});

BENCHMARK_MAIN();
