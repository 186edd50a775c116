// Auto-exposure metering of the centre fifth against OpenCV's mean on the
// same region (4496 x 4496 16-bit, 3072 x 2048 8-bit), the vector sums
// against the scalar loop, and the brightest-percent average against a plain
// histogram loop.

#include "aesums_kernels.h"
#include "autoexposure.h"
#include "processstate.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <random>
#include <vector>

using namespace orvikcam;

namespace {

// Times metering calls and reference loops over one rectangle of pseudo-random pixels. frame
// builds the pixels on first use, before the timed loop starts, and centre supplies the rectangle.
// setSimd installs a process-wide override that outlasts the benchmark that set it, so the
// metering benchmarks call it first. The rectangle counts rows from the bottom of the picture, so
// the references flip it before they address memory.
template <typename Sample>
const std::vector<Sample> &frame(int w, int h, int bits)
{
    // There is one static per Sample type, and the sizes and bit depth count only on the first
    // call, so each type must keep to one geometry.
    static std::vector<Sample> f = [&] {
        std::vector<Sample> v(std::size_t(w) * std::size_t(h));
        std::mt19937 rng(3);
        for (auto &s : v)
            s = Sample(rng() & ((1u << bits) - 1));
        return v;
    }();
    return f;
}

// Integer division rounds down: a width of 4496 gives left 1798 and right 1798 + 899 = 2697, with
// right and bottom exclusive.
AeRect centre(int w, int h) { return AeRect{2 * w / 5, 2 * h / 5, 2 * w / 5 + w / 5, 2 * h / 5 + h / 5}; }

void setSimd(bool on)
{
    ProcessStateOverride o;
    if (!on)
        o.flags &= ~kFlagSimdAllowed;
    overrideProcessState(o);
}

constexpr int W16 = 4496, H16 = 4496, W8 = 3072, H8 = 2048;

void Average16(benchmark::State &state)
{
    setSimd(state.range(0) != 0);
    const auto &f = frame<std::uint16_t>(W16, H16, 12);
    const AeRect rc = centre(W16, H16);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetAverageIntensityUshort(W16, H16, rc, f.data(), 12));
}
BENCHMARK(Average16)->Arg(0)->Arg(1);

void CvMean16(benchmark::State &state)
{
    const auto &f = frame<std::uint16_t>(W16, H16, 12);
    const AeRect rc = centre(W16, H16);
    // The Mat is a header over the vector's memory, not a copy; the const_cast only satisfies its
    // constructor, as the pixels are just read.
    const cv::Mat m(H16, W16, CV_16UC1, const_cast<std::uint16_t *>(f.data()));
    // The same rows as the bottom-up frame's rectangle.
    const cv::Mat roi = m(cv::Rect(rc.left, H16 - rc.bottom, rc.right - rc.left, rc.bottom - rc.top));
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::mean(roi));
}
BENCHMARK(CvMean16);

void Average8(benchmark::State &state)
{
    setSimd(state.range(0) != 0);
    const auto &f = frame<std::uint8_t>(W8, H8, 8);
    const AeRect rc = centre(W8, H8);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetAverageIntensityByte(W8, H8, rc, f.data()));
}
BENCHMARK(Average8)->Arg(0)->Arg(1);

void CvMean8(benchmark::State &state)
{
    const auto &f = frame<std::uint8_t>(W8, H8, 8);
    const AeRect rc = centre(W8, H8);
    const cv::Mat m(H8, W8, CV_8UC1, const_cast<std::uint8_t *>(f.data()));
    // For 2048 rows, top 819 and bottom 1228 become start row 2048 - 1228 = 820 with 409 rows.
    const cv::Mat roi = m(cv::Rect(rc.left, H8 - rc.bottom, rc.right - rc.left, rc.bottom - rc.top));
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::mean(roi));
}
BENCHMARK(CvMean8);

void Percentile16(benchmark::State &state)
{
    // Set here because the override otherwise stays as the last benchmark run left it.
    setSimd(true);
    const auto &f = frame<std::uint16_t>(W16, H16, 12);
    const AeRect rc = centre(W16, H16);
    std::vector<std::uint32_t> hist(4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(PeakAverageIntensityUshort(W16, H16, rc, f.data(), 10, hist.data(), 12));
}
BENCHMARK(Percentile16);

// A plain histogram of the region and its top-percent walk, no clipping or logging.
void PlainHistogram16(benchmark::State &state)
{
    const auto &f = frame<std::uint16_t>(W16, H16, 12);
    const AeRect rc = centre(W16, H16);
    std::vector<std::uint32_t> hist(4096);
    for (auto _ : state) {
        // Without clearing, counts would pile up from one iteration to the next.
        std::fill(hist.begin(), hist.end(), 0u);
        for (int y = rc.top; y < rc.bottom; ++y) {
            const std::uint16_t *row = f.data() + std::size_t(H16 - 1 - y) * W16;
            for (int x = rc.left; x < rc.right; ++x)
                ++hist[row[x]];
        }
        // A tenth of the region: 899 * 899 / 10 = 80820 pixels.
        const std::uint64_t n = std::uint64_t(rc.right - rc.left) * std::uint64_t(rc.bottom - rc.top) / 10;
        std::uint64_t seen = 0, sum = 0;
        for (int v = 4095; v >= 0 && seen < n; --v) {
            // The last bin is taken only in part, so seen ends at exactly n.
            const std::uint64_t take = std::min<std::uint64_t>(hist[std::size_t(v)], n - seen);
            sum += take * std::uint64_t(v);
            seen += take;
        }
        benchmark::DoNotOptimize(sum / n);
    }
}
BENCHMARK(PlainHistogram16);

} // namespace

BENCHMARK_MAIN();
