// The pull copy of a queued 3072 x 2048 frame: 24 bits at the frame's own
// pitch against memcpy of the same bytes (ratio about 1.0 to 1.2), and
// 24 to 32 bits against a plain per-pixel loop and, where OpenCV is found,
// cv::cvtColor(BGR2BGRA) on one thread (the pull copy runs on one).

#include "baseimpl.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#ifdef TV_BENCH_PULLBUFFER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times CopyPulledFrame on one generated 24-bit frame, once to 24 bits and once to 32, and puts a
// reference loop over the same data beside each. Every benchmark builds its own source and
// destination before its timed loop, so they share no state and can run in any order. The 24-bit
// pair also reports a byte rate; the 32-bit ones are compared by time.
constexpr std::uint32_t kWidth = 3072, kHeight = 2048;

std::vector<std::uint8_t> frame()
{
    std::vector<std::uint8_t> f(orvikcam::paddedImageBytes(24, kWidth, kHeight));
    // The product wraps modulo 256, so index 2 gives 262 - 256 = 6. As 131 is odd, all 256 byte
    // values occur before the pattern repeats.
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = std::uint8_t(i * 131);
    return f;
}

void BM_Memcpy24(benchmark::State &state)
{
    const auto src = frame();
    std::vector<std::uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}

void BM_Pull24SamePitch(benchmark::State &state)
{
    const auto src = frame();
    // Source and destination have equal length, 9216 x 2048 = 18,874,368 bytes, so the rate
    // compares directly with BM_Memcpy24.
    std::vector<std::uint8_t> dst(src.size());
    for (auto _ : state) {
        orvikcam::CopyPulledFrame(src.data(), kWidth, kHeight, 0, dst.data(), 24, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}

void BM_Loop24To32(benchmark::State &state)
{
    const auto src = frame();
    std::vector<std::uint8_t> dst(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            // Rows of 3072 x 3 = 9216 bytes need no padding to 4, so the packed offset is right.
            // Pixel 2 of row 1 is read at 9216 + 6 and written at 12288 + 8.
            const std::uint8_t *s = src.data() + std::size_t(y) * kWidth * 3;
            std::uint8_t *d = dst.data() + std::size_t(y) * kWidth * 4;
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                d[4 * x] = s[3 * x];
                d[4 * x + 1] = s[3 * x + 1];
                d[4 * x + 2] = s[3 * x + 2];
                // The fourth byte is written as 0, whereas cvtColor fills it with 255; the amount
                // of work is the same.
                d[4 * x + 3] = 0;
            }
        }
        benchmark::DoNotOptimize(dst.data());
    }
}

void BM_Pull24To32(benchmark::State &state)
{
    const auto src = frame();
    std::vector<std::uint8_t> dst(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        orvikcam::CopyPulledFrame(src.data(), kWidth, kHeight, 0, dst.data(), 32, 0);
        benchmark::DoNotOptimize(dst.data());
    }
}

#ifdef TV_BENCH_PULLBUFFER_OPENCV
void BM_CvtColorBgr2Bgra(benchmark::State &state)
{
    cv::setNumThreads(1);
    auto src = frame(); // 3072 x 3 rows: padded and packed are the same
    std::vector<std::uint8_t> dst(std::size_t(kWidth) * kHeight * 4);
    const cv::Mat in(int(kHeight), int(kWidth), CV_8UC3, src.data());
    // out wraps dst with the size and type that cvtColor produces, so the result lands in dst.
    // With a mismatch OpenCV would allocate a new buffer and leave dst untouched.
    cv::Mat out(int(kHeight), int(kWidth), CV_8UC4, dst.data());
    for (auto _ : state) {
        cv::cvtColor(in, out, cv::COLOR_BGR2BGRA);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_CvtColorBgr2Bgra);
#endif

} // namespace

BENCHMARK(BM_Memcpy24);
BENCHMARK(BM_Pull24SamePitch);
BENCHMARK(BM_Loop24To32);
BENCHMARK(BM_Pull24To32);
BENCHMARK_MAIN();
