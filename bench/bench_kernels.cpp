// Pixel kernels of the camera SDK next to single-threaded OpenCV on the same
// frames. Pairs share a name stem: <Kernel>/<size> and <Kernel>_OpenCV/<size>.

#include "kernels.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

namespace {

// The global object's constructor runs before main, so OpenCV is limited to one thread before any
// benchmark starts.
struct OneThread {
    OneThread() { cv::setNumThreads(1); }
} g_oneThread;

// Fills n samples with random values of the given bit depth. The fixed seed gives the same
// sequence on each run, so a kernel sees the same input from run to run. The distribution works on
// unsigned and the result is narrowed, because the standard does not allow it for 8-bit types.
template <typename S>
std::vector<S> noise(std::size_t n, unsigned bits)
{
    std::mt19937 gen(7);
    std::uniform_int_distribution<unsigned> dist(0, (1u << bits) - 1);
    std::vector<S> v(n);
    for (S &x : v)
        x = S(dist(gen));
    return v;
}

template <typename S>
void bilinearOwn(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    // 16-bit samples carry 12 significant bits, so values run from 0 to 4095; the OpenCV twin uses
    // the same depth.
    const int bits = sizeof(S) == 1 ? 8 : 12;
    const std::vector<S> raw = noise<S>(std::size_t(w) * h, bits);
    // Sized through rowStride rather than w * 3, since that function sets the row layout of the
    // SDK's kernels.
    std::vector<S> out(orvikcam::rowStride<S>(w, 3) * h);
    std::uint8_t table[16];
    orvikcam::fillBayerChannelTable(table, true);
    for (auto _ : state) {
        // if constexpr drops the branch not taken; with a plain if, the kernel for the other
        // sample size would have to accept this pointer type as well.
        if constexpr (sizeof(S) == 1)
            orvikcam::Demosaic8BilinearBgr(1, table, w, h, raw.data(), out.data(), bits, 3, true);
        else
            orvikcam::Demosaic16BilinearBgr(1, table, w, h, raw.data(), out.data(), bits, 3, true);
        benchmark::DoNotOptimize(out.data());
    }
}

template <typename S>
void bilinearOpenCV(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<S> raw = noise<S>(std::size_t(w) * h, sizeof(S) == 1 ? 8 : 12);
    // The Mat wraps raw without copying, so raw must outlive src.
    const cv::Mat src(h, w, sizeof(S) == 1 ? CV_8UC1 : CV_16UC1, raw.data());
    // Allocated by the first cvtColor call and reused afterwards, as size and type do not change.
    cv::Mat dst;
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
        benchmark::DoNotOptimize(dst.data);
    }
}

// Plain functions around the templates, so the registered names follow the <Kernel> and
// <Kernel>_OpenCV scheme.
void Bilinear8(benchmark::State &s) { bilinearOwn<std::uint8_t>(s); }
void Bilinear8_OpenCV(benchmark::State &s) { bilinearOpenCV<std::uint8_t>(s); }
void Bilinear16(benchmark::State &s) { bilinearOwn<std::uint16_t>(s); }
void Bilinear16_OpenCV(benchmark::State &s) { bilinearOpenCV<std::uint16_t>(s); }
BENCHMARK(Bilinear8)->Args({3840, 2160})->Args({5000, 4000})->Unit(benchmark::kMillisecond);
BENCHMARK(Bilinear8_OpenCV)->Args({3840, 2160})->Args({5000, 4000})->Unit(benchmark::kMillisecond);
BENCHMARK(Bilinear16)->Args({3840, 2160})->Args({5000, 4000})->Unit(benchmark::kMillisecond);
BENCHMARK(Bilinear16_OpenCV)->Args({3840, 2160})->Args({5000, 4000})->Unit(benchmark::kMillisecond);

constexpr int kW = 3840, kH = 2160;
// Row-major, in red, green, blue order; the OpenCV version below has to reorder it for BGR pixels.
const float kMatrix[9] = {1.5f, -0.3f, -0.2f, -0.25f, 1.4f, -0.15f, -0.1f, -0.4f, 1.5f};

void ColorMatrixLut8(benchmark::State &state)
{
    std::vector<std::uint8_t> img = noise<std::uint8_t>(orvikcam::rowStride<std::uint8_t>(kW, 3) * kH, 8);
    std::vector<std::uint8_t> tone(256);
    // An inverting curve, 0 to 255 and 255 to 0; the OpenCV version builds the same one.
    for (int i = 0; i < 256; ++i)
        tone[i] = std::uint8_t(255 - i);
    // One product table per matrix entry, so the kernel can look products up instead of
    // multiplying.
    std::vector<std::vector<std::int32_t>> T(9, std::vector<std::int32_t>(256));
    const std::int32_t *ptr[9];
    for (int k = 0; k < 9; ++k) {
        // Entries are fixed point with 14 fraction bits: 1.5 becomes 24576, so sample 255 gives
        // 6266880; -0.3 rounds to -4915. Such products fit 32 bits with ample room.
        for (int i = 0; i < 256; ++i)
            T[k][i] = std::int32_t(i * std::lround(kMatrix[k] * 16384));
        // Taken when the inner vector has its final size; resizing it later would leave the
        // pointer dangling.
        ptr[k] = T[k].data();
    }
    for (auto _ : state) {
        orvikcam::ColorMatrixLut8Bgr(tone.data(), ptr, kW, kH, img.data(), 8, 3);
        benchmark::DoNotOptimize(img.data());
    }
}

void ColorMatrixLut8_OpenCV(benchmark::State &state)
{
    std::vector<std::uint8_t> img = noise<std::uint8_t>(std::size_t(kW) * kH * 3, 8);
    cv::Mat image(kH, kW, CV_8UC3, img.data());
    // BGR order: swap the matrix's red and blue rows and columns.
    const int order[3] = {2, 1, 0};
    cv::Mat m(3, 3, CV_32F);
    // For example m(0, 1), green's share of blue, takes kMatrix[2 * 3 + 1] = -0.4.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.at<float>(r, c) = kMatrix[order[r] * 3 + order[c]];
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        lut.at<std::uint8_t>(i) = std::uint8_t(255 - i);
    cv::Mat mixed;
    for (auto _ : state) {
        // The result saturates to 0..255, so each value is a valid index for the table lookup that
        // follows.
        cv::transform(image, mixed, m);
        // Writes back into image, whose size and type match, so the next iteration starts from
        // this output, as with the SDK's in-place kernel.
        cv::LUT(mixed, lut, image);
        benchmark::DoNotOptimize(image.data);
    }
}
BENCHMARK(ColorMatrixLut8)->Unit(benchmark::kMillisecond);
BENCHMARK(ColorMatrixLut8_OpenCV)->Unit(benchmark::kMillisecond);

// Products of each 8-bit level with the luma weights, one table per channel: r[100] is 29.9,
// g[100] 58.7 and b[100] 11.4, which add up to 100.
struct GrayWeights {
    std::vector<double> r = std::vector<double>(256), g = std::vector<double>(256), b = std::vector<double>(256);
    GrayWeights()
    {
        for (int i = 0; i < 256; ++i) {
            r[i] = 0.299 * i;
            g[i] = 0.587 * i;
            b[i] = 0.114 * i;
        }
    }
};

void GrayLut8(benchmark::State &state)
{
    std::vector<std::uint8_t> img = noise<std::uint8_t>(orvikcam::rowStride<std::uint8_t>(kW, 3) * kH, 8);
    const GrayWeights W;
    std::vector<std::uint8_t> tone(256);
    // An identity curve: the lookup's cost is measured, but it leaves the gray value as it is.
    for (int i = 0; i < 256; ++i)
        tone[i] = std::uint8_t(i);
    for (auto _ : state) {
        orvikcam::ColorToGrayLut8Bgr(true, true, kW, kH, img.data(), W.r.data(), W.g.data(), W.b.data(), tone.data(),
                                     8, 3);
        benchmark::DoNotOptimize(img.data());
    }
}

void GrayLut8_PlainLoop(benchmark::State &state)
{
    std::vector<std::uint8_t> img = noise<std::uint8_t>(orvikcam::rowStride<std::uint8_t>(kW, 3) * kH, 8);
    std::vector<std::uint8_t> tone(256);
    for (int i = 0; i < 256; ++i)
        tone[i] = std::uint8_t(i);
    // The same stride as the SDK kernel's image, so both walk the same memory layout.
    const std::size_t stride = orvikcam::rowStride<std::uint8_t>(kW, 3);
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) {
            std::uint8_t *row = img.data() + y * stride;
            for (int x = 0; x < kW; ++x) {
                std::uint8_t *px = row + x * 3;
                // Pixels are stored blue, green, red, so px[2] takes the red weight. Blue 10,
                // green 20, red 30 gives 21.85, which the index below cuts to 21.
                const double g = 0.299 * px[2] + 0.587 * px[1] + 0.114 * px[0];
                // The cap keeps the index within the table's 256 entries even if rounding lifts
                // the sum a little above 255.
                px[0] = px[1] = px[2] = tone[g > 255 ? 255 : int(g)];
            }
        }
        benchmark::DoNotOptimize(img.data());
    }
}
BENCHMARK(GrayLut8)->Unit(benchmark::kMillisecond);
BENCHMARK(GrayLut8_PlainLoop)->Unit(benchmark::kMillisecond);

void Flip8(benchmark::State &state)
{
    std::vector<std::uint8_t> img = noise<std::uint8_t>(orvikcam::rowStride<std::uint8_t>(kW, 3) * kH, 8);
    for (auto _ : state) {
        // Works in place, so successive iterations flip the previous result; the OpenCV version
        // writes to a separate image.
        orvikcam::Flip8(1, kW, kH, img.data(), 3, false);
        benchmark::DoNotOptimize(img.data());
    }
}

void Flip8_OpenCV(benchmark::State &state)
{
    std::vector<std::uint8_t> img = noise<std::uint8_t>(std::size_t(kW) * kH * 3, 8);
    cv::Mat image(kH, kW, CV_8UC3, img.data());
    cv::Mat out;
    for (auto _ : state) {
        // Flip code 1 mirrors left to right and leaves the row order alone.
        cv::flip(image, out, 1);
        benchmark::DoNotOptimize(out.data);
    }
}

void Rotate90_8(benchmark::State &state)
{
    // The turned picture is kH wide and kW tall, and row padding may make its size differ from the
    // upright one, so both buffers take the larger. Without padding both need 24883200 bytes.
    const std::size_t size = std::max(orvikcam::rowStride<std::uint8_t>(kW, 3) * kH,
                                      orvikcam::rowStride<std::uint8_t>(kH, 3) * kW);
    std::vector<std::uint8_t> img = noise<std::uint8_t>(size, 8);
    std::vector<std::uint8_t> buffer(size);
    for (auto _ : state) {
        orvikcam::Rotate90_8(img.data(), buffer.data(), kW, kH, 3);
        // Turns the picture back, with width and height swapped because it now lies on its side.
        // The next iteration can then start from kW x kH again, and one iteration times two
        // rotations.
        orvikcam::Rotate270_8(img.data(), buffer.data(), kH, kW, 3);
        benchmark::DoNotOptimize(img.data());
    }
}

void Rotate90_8_OpenCV(benchmark::State &state)
{
    std::vector<std::uint8_t> img = noise<std::uint8_t>(std::size_t(kW) * kH * 3, 8);
    cv::Mat image(kH, kW, CV_8UC3, img.data());
    cv::Mat turned, back;
    for (auto _ : state) {
        // Also two opposite quarter turns an iteration, to match the pair of calls above; image
        // itself is never changed.
        cv::rotate(image, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
        cv::rotate(turned, back, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(back.data);
    }
}
BENCHMARK(Flip8)->Unit(benchmark::kMillisecond);
BENCHMARK(Flip8_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(Rotate90_8)->Unit(benchmark::kMillisecond);
BENCHMARK(Rotate90_8_OpenCV)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
