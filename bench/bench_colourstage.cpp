// The processor's colour stage against OpenCV on the same data: the colour
// step (Q14 matrix and tone table) against cv::transform + cv::LUT (16-bit:
// cv::transform + a table loop, cv::LUT takes 8-bit sources only), the
// histogram tables against cv::calcHist of the three channels and the level
// tables against cv::LUT. One thread each.

#include "colourstage.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// Each pair of benchmarks runs an orvikcam call and its OpenCV counterpart on the same seeded
// noise. For the colour and level steps the OpenCV half takes its matrix and tables from a
// processor object prepared the same way, so both halves apply the same numbers. The constructor
// of a global object limits OpenCV to one thread before main starts. Tables and buffers are set up
// outside the timed loops, but the orvikcam colour steps work in place and so copy the source back
// inside theirs.
struct OneThread {
    OneThread() { cv::setNumThreads(1); }
} g_oneThread;

// The fixed seed gives every call with the same size and depth the same samples, so both halves of
// a pair see one frame. The mask keeps the low bits: 12 bits give 0 to 4095. bits must stay below
// 32 for the shift.
template <typename S>
std::vector<S> noise(std::size_t n, unsigned bits)
{
    std::mt19937 gen(7);
    std::vector<S> v(n);
    for (S &x : v)
        x = S(gen() & ((1u << bits) - 1));
    return v;
}

// Recompute comes last, once depth, size and settings are in place; the benchmarks then read
// hueSatMatrix and toneTable from the object.
template <typename S>
std::unique_ptr<orvikcam::PlProc<S>> processor(int bits, int w, int h)
{
    auto p = std::make_unique<orvikcam::PlProc<S>>();
    p->bitDepth = std::uint8_t(bits);
    p->samplesPerPixel = 3;
    p->procWidth = w;
    p->procHeight = h;
    p->settings.hue = 30;
    p->settings.saturation = 200;
    p->settings.gamma = 120;
    orvikcam::Recompute(p.get(), false);
    return p;
}

// H holds nine values row by row. H[1], green's share of red, lands in m(2, 1), and H[5], blue's
// share of green, in m(1, 0).
cv::Matx33f matrixOf(const double *H)
{
    // BGR storage: rows and columns reversed from red-green-blue.
    cv::Matx33f m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(2 - i, 2 - j) = float(H[3 * i + j]);
    return m;
}

void ColourStep8(benchmark::State &state)
{
    const int w = 3072, h = 2048;
    auto p = processor<std::uint8_t>(8, w, h);
    const auto src = noise<std::uint8_t>(std::size_t(w) * h * 3, 8);
    auto img = src;
    const auto t = orvikcam::frameTables(p.get());
    for (auto _ : state) {
        // Restores the unprocessed frame, since the step overwrites img and would otherwise work
        // on its own output. The copy of 3072 * 2048 * 3 = 18,874,368 bytes is part of the
        // measured time.
        img = src;
        orvikcam::ColorStep8(p.get(), *t, img.data(), w, h);
        benchmark::DoNotOptimize(img.data());
    }
}

void ColourStep8_OpenCV(benchmark::State &state)
{
    const int w = 3072, h = 2048;
    auto p = processor<std::uint8_t>(8, w, h);
    const auto data = noise<std::uint8_t>(std::size_t(w) * h * 3, 8);
    // The Mat wraps data without copying it, and its constructor takes a non-const pointer, hence
    // the cast; transform only reads it.
    const cv::Mat src(h, w, CV_8UC3, const_cast<std::uint8_t *>(data.data()));
    const cv::Mat lut(1, 256, CV_8U, p->toneTable.data());
    const cv::Matx33f m = matrixOf(p->hueSatMatrix);
    cv::Mat mid, out;
    for (auto _ : state) {
        cv::transform(src, mid, m);
        cv::LUT(mid, lut, out);
        benchmark::DoNotOptimize(out.data);
    }
}

void ColourStep16(benchmark::State &state)
{
    const int w = 4496, h = 4496;
    auto p = processor<std::uint16_t>(12, w, h);
    const auto src = noise<std::uint16_t>(std::size_t(w) * h * 3, 12);
    auto img = src;
    const auto t = orvikcam::frameTables(p.get());
    for (auto _ : state) {
        img = src;
        orvikcam::ColorStep16(p.get(), *t, img.data(), w, h);
        benchmark::DoNotOptimize(img.data());
    }
}

void ColourStep16_OpenCV(benchmark::State &state)
{
    const int w = 4496, h = 4496;
    auto p = processor<std::uint16_t>(12, w, h);
    const auto data = noise<std::uint16_t>(std::size_t(w) * h * 3, 12);
    const cv::Mat src(h, w, CV_16UC3, const_cast<std::uint16_t *>(data.data()));
    const cv::Matx33f m = matrixOf(p->hueSatMatrix);
    cv::Mat mid;
    for (auto _ : state) {
        cv::transform(src, mid, m);
        auto *v = mid.ptr<std::uint16_t>();
        // total() counts pixels, hence the factor 3: 4496 * 4496 * 3 = 60,642,048 samples. One
        // pointer can walk them all because transform allocates mid as one continuous block.
        const std::size_t n = mid.total() * 3;
        // transform saturates at 65535, not at 12 bits, so a result such as 5000 is held to 4095
        // before it indexes the tone table.
        for (std::size_t i = 0; i < n; ++i)
            v[i] = p->toneTable[std::min<std::uint16_t>(v[i], 4095)];
        benchmark::DoNotOptimize(mid.data);
    }
}

void Histogram8(benchmark::State &state)
{
    const int w = 3072, h = 2048;
    auto p = processor<std::uint8_t>(8, w, h);
    const auto img = noise<std::uint8_t>(std::size_t(w) * h * 3, 8);
    std::int32_t counts[4][256];
    for (auto _ : state) {
        orvikcam::HistogramTables8(p.get(), false, img.data(), w, h, true, counts);
        benchmark::DoNotOptimize(counts);
    }
}

void Histogram8_OpenCV(benchmark::State &state)
{
    const int w = 3072, h = 2048;
    const auto data = noise<std::uint8_t>(std::size_t(w) * h * 3, 8);
    const cv::Mat src(h, w, CV_8UC3, const_cast<std::uint8_t *>(data.data()));
    const int size = 256;
    // The upper bound is exclusive, so 256 bins over 0 to 256 are one value wide and 255 falls in
    // the last.
    const float range[] = {0, 256};
    const float *ranges[] = {range};
    cv::Mat hist[3];
    for (auto _ : state) {
        // &c is a channel list of length one, so the frame is read once per channel.
        for (int c = 0; c < 3; ++c)
            cv::calcHist(&src, 1, &c, cv::Mat(), hist[c], 1, &size, ranges);
        benchmark::DoNotOptimize(hist[2].data);
    }
}

void Levels8(benchmark::State &state)
{
    const int w = 3072, h = 2048;
    auto p = processor<std::uint8_t>(8, w, h);
    // The levels change after processor() has run Recompute, so BuildLevelTables has to follow,
    // and frameTables is asked only after that.
    for (int k = 0; k < 4; ++k) {
        p->settings.levelLow[k] = 16;
        p->settings.levelHigh[k] = 235;
    }
    orvikcam::BuildLevelTables(p.get());
    const auto t = orvikcam::frameTables(p.get());
    auto img = noise<std::uint8_t>(std::size_t(w) * h * 3, 8);
    for (auto _ : state) {
        // Works in place with no refill: the noise is the input of the first pass only, as in the
        // OpenCV half.
        orvikcam::ApplyLevels8(*t, false, img.data(), w, h, 3);
        benchmark::DoNotOptimize(img.data());
    }
}

void Levels8_OpenCV(benchmark::State &state)
{
    const int w = 3072, h = 2048;
    auto p = processor<std::uint8_t>(8, w, h);
    for (int k = 0; k < 4; ++k) {
        p->settings.levelLow[k] = 16;
        p->settings.levelHigh[k] = 235;
    }
    orvikcam::BuildLevelTables(p.get());
    // Interleaves three separate tables into one three-channel table, which makes cv::LUT use a
    // table of its own for each channel.
    std::vector<cv::Vec3b> lutData(256);
    for (int i = 0; i < 256; ++i)
        lutData[std::size_t(i)] = {p->levelTables[0][std::size_t(i)], p->levelTables[1][std::size_t(i)],
                                   p->levelTables[2][std::size_t(i)]};
    const cv::Mat lut(1, 256, CV_8UC3, lutData.data());
    auto data = noise<std::uint8_t>(std::size_t(w) * h * 3, 8);
    cv::Mat img(h, w, CV_8UC3, data.data());
    for (auto _ : state) {
        // Source and destination have the same size and type, so OpenCV keeps the buffer and
        // writes into data.
        cv::LUT(img, lut, img);
        benchmark::DoNotOptimize(img.data);
    }
}

} // namespace

BENCHMARK(ColourStep8)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourStep8_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourStep16)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourStep16_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(Histogram8)->Unit(benchmark::kMillisecond);
BENCHMARK(Histogram8_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(Levels8)->Unit(benchmark::kMillisecond);
BENCHMARK(Levels8_OpenCV)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
