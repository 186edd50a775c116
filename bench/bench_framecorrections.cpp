// Frame-time corrections and camera-free image functions of the camera SDK at
// 3072 x 2048, each against OpenCV on the same data (one thread):
// ApplyVignet8Bgr against cv::transform with a 3 x 4 matrix, DynamicDefect8Color
// against a four-neighbour cv::filter2D, DeBayerBilinear against cv::cvtColor,
// CalcClarityFactor against cv::meanStdDev.

#include "plvignet.h"
#include "standalone.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

namespace {

// Each SDK function is timed next to an OpenCV call, on seeded noise held in two shared images:
// colourImage() with three bytes a pixel and mosaic() with one. Functions that take a writable
// image get a private copy, while OpenCV reads the shared one and writes to its own output. Both
// halves of a pair report the same byte count per pass, so their rates compare directly.
constexpr int kW = 3072;
constexpr int kH = 2048;

// The constructor of the global g_oneThread runs before main, so the limit is in place before the
// first benchmark. It acts on OpenCV only.
struct OneThread {
    OneThread() { cv::setNumThreads(1); }
} g_oneThread;

std::vector<std::uint8_t> noise(std::size_t n)
{
    // Seeded anew on each call, so the mosaic's bytes equal the first kW * kH bytes of the colour
    // image.
    std::mt19937 gen(3);
    std::vector<std::uint8_t> v(n);
    for (auto &x : v)
        x = std::uint8_t(gen());
    return v;
}

const std::vector<std::uint8_t> &colourImage()
{
    static const auto image = noise(std::size_t(kW) * kH * 3);
    return image;
}

void BM_ApplyVignet8Bgr(benchmark::State &state)
{
    std::vector<std::int32_t> map(std::size_t(kW) * kH);
    std::vector<double> gains(orvikcam::vignetGainCount(kW, kH));
    // The tables are made ahead of the loop, so only applying them is timed.
    orvikcam::MakeVignetTables(kW, kH, 0.5, 0.1, map.data(), gains.data());
    // A copy, since the shared image must stay as it is for the other benchmarks. It isn't
    // restored between passes: whatever one pass writes is the input of the next.
    auto image = colourImage();
    for (auto _ : state) {
        orvikcam::ApplyVignet8Bgr(image.data(), kW, kH, map.data(), gains.data(), 8, 3);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(image.size()));
}
BENCHMARK(BM_ApplyVignet8Bgr)->Unit(benchmark::kMillisecond);

void BM_ApplyVignet8Bgr_CvTransform(benchmark::State &state)
{
    // cv::Mat takes a writable pointer even for data that is only read. The shared image stays
    // intact because the result goes to out.
    cv::Mat image(kH, kW, CV_8UC3, const_cast<std::uint8_t *>(colourImage().data()));
    cv::Mat out;
    // The first three columns mix the channels and the fourth adds an offset. Each row's weights
    // sum to 1, so a gray pixel of 100 becomes 101 in every channel.
    const cv::Matx34f m(0.9f, 0.05f, 0.05f, 1.f, 0.05f, 0.9f, 0.05f, 1.f, 0.05f, 0.05f, 0.9f, 1.f);
    for (auto _ : state) {
        cv::transform(image, out, m);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(colourImage().size()));
}
BENCHMARK(BM_ApplyVignet8Bgr_CvTransform)->Unit(benchmark::kMillisecond);

void BM_DynamicDefect8Color(benchmark::State &state)
{
    auto image = colourImage();
    for (auto _ : state) {
        orvikcam::DynamicDefect8Color(image.data(), kW, kH, 3, 20, 100);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(image.size()));
}
BENCHMARK(BM_DynamicDefect8Color)->Unit(benchmark::kMillisecond);

void BM_DynamicDefect8Color_CvFilter2D(benchmark::State &state)
{
    cv::Mat image(kH, kW, CV_8UC3, const_cast<std::uint8_t *>(colourImage().data()));
    cv::Mat out;
    // The centre weight is 0 and the four direct neighbours get 0.25 each, so neighbours 10, 20,
    // 30 and 40 give 25, whatever the pixel itself holds.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, 0.25f, 0, 0.25f, 0, 0.25f, 0, 0.25f, 0);
    for (auto _ : state) {
        cv::filter2D(image, out, -1, kernel);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(colourImage().size()));
}
BENCHMARK(BM_DynamicDefect8Color_CvFilter2D)->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t> &mosaic()
{
    static const auto raw = noise(std::size_t(kW) * kH);
    return raw;
}

void BM_DeBayerBilinear(benchmark::State &state)
{
    std::vector<std::uint8_t> out(std::size_t(kW) * kH * 3);
    // The four letters are packed with the first in the lowest byte, giving 0x42474752.
    const std::uint32_t rggb = 'R' | 'G' << 8 | 'G' << 16 | std::uint32_t('B') << 24;
    for (auto _ : state) {
        orvikcam::DeBayerBilinear(rggb, kW, kH, mosaic().data(), out.data(), 8, 24);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(mosaic().size()));
}
BENCHMARK(BM_DeBayerBilinear)->Unit(benchmark::kMillisecond);

void BM_DeBayerBilinear_CvCvtColor(benchmark::State &state)
{
    cv::Mat raw(kH, kW, CV_8UC1, const_cast<std::uint8_t *>(mosaic().data()));
    cv::Mat out;
    for (auto _ : state) {
        // OpenCV names a Bayer pattern after the second and third pixels of the second row, so its
        // BG is the layout that starts with R G over G B.
        cv::cvtColor(raw, out, cv::COLOR_BayerBG2BGR);
        benchmark::DoNotOptimize(out.data);
    }
    // Counts the one-byte mosaic pixels read, not the three-byte pixels written.
    state.SetBytesProcessed(state.iterations() * std::int64_t(mosaic().size()));
}
BENCHMARK(BM_DeBayerBilinear_CvCvtColor)->Unit(benchmark::kMillisecond);

void BM_CalcClarityFactor(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(orvikcam::CalcClarityFactor(mosaic().data(), 8, kW, kH, 0, 0, kW, kH));
    state.SetBytesProcessed(state.iterations() * std::int64_t(mosaic().size()));
}
BENCHMARK(BM_CalcClarityFactor)->Unit(benchmark::kMillisecond);

void BM_CalcClarityFactor_CvMeanStdDev(benchmark::State &state)
{
    cv::Mat raw(kH, kW, CV_8UC1, const_cast<std::uint8_t *>(mosaic().data()));
    cv::Scalar mean, sd;
    for (auto _ : state) {
        cv::meanStdDev(raw, mean, sd);
        // The image has one channel, so only the first element of the scalar carries a result.
        benchmark::DoNotOptimize(sd[0]);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(mosaic().size()));
}
BENCHMARK(BM_CalcClarityFactor_CvMeanStdDev)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
