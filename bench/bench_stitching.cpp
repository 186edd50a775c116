// Live stitching costs per 1920 x 1080 frame: the offset (id 600) against
// cv::phaseCorrelate with a Hann window on the same pair, the sharpness
// (id 632) against one cv::GaussianBlur of the frame.

#include "algorithmlibrary.h"
#include "orvikalgorithm.h"
#include "tiletexture.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QString>

#include <memory>

namespace {

// Times two library calls and an OpenCV yardstick for each, on synthetic tiles of one texture. The
// tiles are function statics, cut on first use and then shared, so each benchmark asks for them
// before its timed loop. The library benchmarks get their algorithm object through library(),
// which also sets the folder to load from and reports a failed load.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

TileTexture::Tile &reference()
{
    static TileTexture::Tile t = TileTexture::cutTile(TileTexture::Kind::Noise, 0, 0, kWidth, kHeight,
                                                      {0.15, 1.0, 2, 1});
    return t;
}

TileTexture::Tile &current()
{
    static TileTexture::Tile t = TileTexture::cutTile(TileTexture::Kind::Noise, 600.4, -250.7, kWidth,
                                                      kHeight, {0.15, 1.05, 2, 2});
    return t;
}

// On a null result the benchmark has already been marked as skipped, so a caller only has to
// return before its loop.
std::unique_ptr<COrvikAlgorithmDllLite> library(benchmark::State &state)
{
    reference();
    current(); // the frames are made outside the timed loops
    ORVIK::GENERAL::AlgorithmLibrary::setFolder(QStringLiteral(TV_BENCH_LIBRARY_DIR));
    auto alg = ORVIK::GENERAL::AlgorithmLibrary::create();
    if (!alg)
        state.SkipWithError("libOrvikAlgorithmDllLite.so not found");
    return alg;
}

void offset600(benchmark::State &state)
{
    auto alg = library(state);
    if (!alg)
        return;
    for (auto _ : state) {
        // A new request for each pass, so no result of one call reaches the next; filling it is
        // part of the measured time.
        OrvikSignal r;
        r.inputs = {reference().data(), current().data()};
        r.inCount = 2;
        r.inChannels = 3;
        r.height = kHeight;
        r.width = kWidth;
        r.flag = 1;
        r.intParams = {1, 0, 0, 1};
        benchmark::DoNotOptimize(alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_STITCH_OFFSET));
    }
}
BENCHMARK(offset600)->Unit(benchmark::kMillisecond);

void phaseCorrelateHann(benchmark::State &state)
{
    // Wraps the tile's pixels without copying them, then makes the single-channel float image that
    // phaseCorrelate needs.
    auto gray = [](TileTexture::Tile &t) {
        cv::Mat g, f;
        cv::cvtColor(cv::Mat(kHeight, kWidth, CV_8UC3, t.data()), g, cv::COLOR_RGB2GRAY);
        g.convertTo(f, CV_32F);
        return f;
    };
    reference();
    current();
    for (auto _ : state) {
        // Grey conversion and window are made inside the loop, so the yardstick, like the library
        // call, starts from RGB frames each time.
        const cv::Mat a = gray(reference()), b = gray(current());
        cv::Mat hann;
        cv::createHanningWindow(hann, a.size(), CV_32F);
        benchmark::DoNotOptimize(cv::phaseCorrelate(a, b, hann));
    }
}
BENCHMARK(phaseCorrelateHann)->Unit(benchmark::kMillisecond);

void sharpness632(benchmark::State &state)
{
    auto alg = library(state);
    if (!alg)
        return;
    for (auto _ : state) {
        OrvikSignal r;
        r.inputs = {current().data()};
        r.inCount = 1;
        r.inChannels = 3;
        r.height = kHeight;
        r.width = kWidth;
        r.flag = 1;
        r.intParams = {1, 1};
        benchmark::DoNotOptimize(alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_SHARPNESS));
    }
}
BENCHMARK(sharpness632)->Unit(benchmark::kMillisecond);

void gaussianBlur(benchmark::State &state)
{
    reference();
    const cv::Mat frame(kHeight, kWidth, CV_8UC3, current().data());
    cv::Mat out;
    for (auto _ : state) {
        // An empty size lets OpenCV derive the kernel from sigma: for 8-bit images 0.8 * 6 + 1 =
        // 5.8 is rounded to 6 and made odd, giving 7 x 7. After the first pass out already has the
        // right size and is not allocated again.
        cv::GaussianBlur(frame, out, cv::Size(0, 0), 0.8);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(gaussianBlur)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
