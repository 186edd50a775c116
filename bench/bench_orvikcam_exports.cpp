// liborvikcam's exports: Orvikcam_deBayerV2 MONO8 and YUY2 to 24 bits at
// 2592 x 1944 against cv::cvtColor on the same data, and DllgetPrivateFlag
// (through the export and its guard, logging off) against the direct read.
// OpenCV runs on one thread, as the export does.

#include "orvikcam.h"
#include "processstate.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 2592;
constexpr int kHeight = 1944;

std::uint32_t fourCC(const char *s)
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8
           | std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

std::vector<std::uint8_t> noise(std::size_t bytes)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(bytes);
    for (std::uint8_t &b : data)
        b = std::uint8_t(random());
    return data;
}

// The export on a noise frame of the form's bytes per pixel.
void BM_DeBayerV2(benchmark::State &state, const char *form, std::size_t bytesPerPixel)
{
    const std::vector<std::uint8_t> in = noise(std::size_t(kWidth) * bytesPerPixel * kHeight);
    std::vector<std::uint8_t> out(std::size_t(kWidth) * 3 * kHeight);
    for (auto _ : state) {
        Orvikcam_deBayerV2(fourCC(form), kWidth, kHeight, in.data(), out.data(), 8, 24);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK_CAPTURE(BM_DeBayerV2, Mono8, "MONO", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeBayerV2, Yuy2, "YUY2", 2)->Unit(benchmark::kMillisecond);

void BM_CvCvtColor(benchmark::State &state, int type, int code, std::size_t bytesPerPixel)
{
    std::vector<std::uint8_t> in = noise(std::size_t(kWidth) * bytesPerPixel * kHeight);
    const cv::Mat source(kHeight, kWidth, type, in.data());
    cv::Mat out(kHeight, kWidth, CV_8UC3);
    cv::setNumThreads(1); // the export converts on the calling thread
    for (auto _ : state) {
        cv::cvtColor(source, out, code);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_CAPTURE(BM_CvCvtColor, Mono8, CV_8UC1, int(cv::COLOR_GRAY2BGR), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CvCvtColor, Yuy2, CV_8UC2, int(cv::COLOR_YUV2BGR_YUY2), 2)->Unit(benchmark::kMillisecond);

void BM_GetterThroughExport(benchmark::State &state)
{
    DllputPrivateFlag(0, ORVIKCAM_FLAG_LOG_LEVELS);
    for (auto _ : state)
        benchmark::DoNotOptimize(DllgetPrivateFlag());
}
BENCHMARK(BM_GetterThroughExport);

void BM_GetterDirect(benchmark::State &state)
{
    orvikcam::putFlags(0, ORVIKCAM_FLAG_LOG_LEVELS);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvikcam::processState().flags.load());
}
BENCHMARK(BM_GetterDirect);

} // namespace

BENCHMARK_MAIN();
