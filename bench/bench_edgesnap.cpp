// Line-end snapping (algorithm id 601) on a full 5472 x 3648 RGB24 frame,
// against OpenCV's RGB -> gray conversion of the whole frame. The snap runs
// in a mouse press on the GUI thread, so it must cost far less than one
// whole-frame pass.

#include "algorithmlibrary.h"
#include "orvikalgorithm.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QCoreApplication>

#include <memory>
#include <random>
#include <vector>

namespace {

// Both benchmarks work on copies of one synthetic frame, a bright horizontal bar on a dark noisy
// ground, which frame() builds once. snapEnds hands it with two line ends to the loaded library
// through an OrvikSignal record, while grayWholeFrame wraps the same pixels in a cv::Mat and
// converts them. main creates the Qt application object before the benchmarks run.
constexpr int kWidth = 5472;
constexpr int kHeight = 3648;

const std::vector<unsigned char> &frame()
{
    static const std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> p(size_t(kWidth) * kHeight * 3);
        // The fixed seed repeats the same noise in every run, so timings of different runs refer
        // to the same pixels.
        std::mt19937 engine(11);
        std::normal_distribution<double> noise(0, 6);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool bar = x >= 2000 && x < 3400 && y >= 1700 && y < 1900;
                const int v = int((bar ? 190 : 50) + noise(engine));
                // One value goes to all three channels, so the frame is gray. The clamp keeps a
                // far noise draw from wrapping: -3 would become 253.
                for (int c = 0; c < 3; ++c)
                    p[(size_t(y) * kWidth + x) * 3 + c] = static_cast<unsigned char>(std::clamp(v, 0, 255));
            }
        return p;
    }();
    return pixels;
}

void snapEnds(benchmark::State &state)
{
    ORVIK::GENERAL::AlgorithmLibrary::setFolder(QStringLiteral(TV_BENCH_LIBRARY_DIR));
    const std::unique_ptr<COrvikAlgorithmDllLite> alg = ORVIK::GENERAL::AlgorithmLibrary::create();
    if (!alg) {
        state.SkipWithError("libOrvikAlgorithmDllLite.so not found");
        return;
    }
    std::vector<unsigned char> pixels = frame();
    OrvikSignal record;
    record.inputs = {pixels.data()};
    record.inCount = 1;
    record.inChannels = 3;
    record.height = kHeight;
    record.width = kWidth;
    record.flag = 1;
    OrvikPoint a, b;
    // a lies 20 columns left of the bar's first column 2000 and b 20 right of its end 3400, both
    // on row 1800, halfway down the bar.
    a.x = 1980;
    a.y = 1800;
    b.x = 3420;
    b.y = 1800;
    for (auto _ : state) {
        // Set afresh each time, so a pass doesn't depend on what the last one left in inputPoints.
        record.inputPoints = {a, b};
        benchmark::DoNotOptimize(alg->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_EDGE_LINE));
    }
}
BENCHMARK(snapEnds)->Unit(benchmark::kMicrosecond);

void grayWholeFrame(benchmark::State &state)
{
    std::vector<unsigned char> pixels = frame();
    const cv::Mat rgb(kHeight, kWidth, CV_8UC3, pixels.data());
    cv::Mat gray;
    for (auto _ : state) {
        cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
        benchmark::DoNotOptimize(gray.data);
    }
}
BENCHMARK(grayWholeFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
