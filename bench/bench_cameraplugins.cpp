// B5: the DirectShow sample conversion (row reversal with byte exchange)
// against two memcpy passes over the same frame.
// B7: the Lumenera path (id 12 mirror and flip in place, then the widening to
// RGB24) at 2592 x 1944 against cv::flip plus cv::cvtColor(GRAY2RGB).

#include "algorithmlibrary.h"
#include "dibconversion.h"
#include "graytorgb.h"
#include "orvikalgorithm.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QCoreApplication>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// i * 31 alone would repeat every 256 bytes; the added i >> 9 moves the values on by one every 512
// bytes. Byte 0 holds 0, while byte 512 holds 1.
std::vector<uint8_t> pattern(size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = uint8_t(i * 31 + (i >> 9));
    return v;
}

void B5_DibToRgb(benchmark::State &state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    // The source is sized by its stride and the result is packed. DIB rows are aligned to four
    // bytes, and at 24 bits the two widths tested give 1920 and 5760 bytes, which need no padding.
    const std::vector<uint8_t> dib = pattern(ORVIK::PLUGIN::dibStride(w) * size_t(h));
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (auto _ : state) {
        ORVIK::PLUGIN::dibToRgb(dib.data(), dib.size(), w, h, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
}

void B5_TwoMemcpy(benchmark::State &state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const size_t bytes = size_t(w) * h * 3;
    const std::vector<uint8_t> src = pattern(bytes);
    std::vector<uint8_t> staging(bytes), out(bytes);
    for (auto _ : state) {
        std::memcpy(staging.data(), src.data(), bytes);
        // Reads what the first pass wrote, so the passes depend on each other as two stages would.
        std::memcpy(out.data(), staging.data(), bytes);
        benchmark::DoNotOptimize(out.data());
    }
}

// The library object is made on the first call and shared afterwards. The pointer can be null, so
// callers must check it.
std::unique_ptr<COrvikAlgorithmDllLite> &algorithm()
{
    static std::unique_ptr<COrvikAlgorithmDllLite> alg = ORVIK::GENERAL::AlgorithmLibrary::create();
    return alg;
}

void B7_LumeneraPath(benchmark::State &state)
{
    const int w = 2592;
    const int h = 1944;
    std::vector<uint8_t> gray = pattern(size_t(w) * h);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    COrvikAlgorithmDllLite *alg = algorithm().get();
    if (!alg) {
        state.SkipWithError("libOrvikAlgorithmDllLite.so not found beside the benchmark");
        return;
    }
    OrvikSignal r;
    for (auto _ : state) {
        // Input and output are the same buffer, so each iteration turns the result of the one
        // before. Two iterations bring back the first picture, and the amount of work stays the
        // same.
        r.inputs.assign(1, gray.data());
        r.outputs.assign(1, gray.data());
        r.height = h;
        r.width = w;
        r.inChannels = r.inCount = r.outChannels = r.outCount = 1;
        r.intParams = {1, 1};
        alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_MIRROR_FLIP);
        // Has to follow the in-place step, because it widens the bytes that step left in gray.
        ORVIK::PLUGIN::grayToRgb(gray.data(), gray.size(), rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
}

void B7_OpenCv(benchmark::State &state)
{
    const int w = 2592;
    const int h = 1944;
    std::vector<uint8_t> gray = pattern(size_t(w) * h);
    // This Mat only wraps the vector's memory, so gray must live as long as it does. The two
    // result images are allocated here, outside the timed loop.
    cv::Mat in(h, w, CV_8UC1, gray.data());
    cv::Mat flipped(h, w, CV_8UC1);
    cv::Mat rgb(h, w, CV_8UC3);
    for (auto _ : state) {
        // The code -1 flips around both axes, matching the mirror and flip of the measured path.
        cv::flip(in, flipped, -1);
        cv::cvtColor(flipped, rgb, cv::COLOR_GRAY2RGB);
        benchmark::DoNotOptimize(rgb.data);
    }
}

} // namespace

// Each pair is read back as range(0) for the width and range(1) for the height.
BENCHMARK(B5_DibToRgb)->Args({640, 480})->Args({1920, 1080});
BENCHMARK(B5_TwoMemcpy)->Args({640, 480})->Args({1920, 1080});
BENCHMARK(B7_LumeneraPath)->Unit(benchmark::kMillisecond);
BENCHMARK(B7_OpenCv)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The folder must be set before a benchmark first calls algorithm(), whose static object is
    // created only once.
    ORVIK::GENERAL::AlgorithmLibrary::setFolder(QCoreApplication::applicationDirPath() + "/../bin");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
