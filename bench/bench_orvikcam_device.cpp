// Frame conversions of the orvikcam device layer on 1920 x 1080 frames.
// Ratios: BM_YuvToBgr24 / BM_LibyuvYuy2ToArgb (same 4:2:2 input; libyuv
// writes four bytes a pixel), BM_CropRows / BM_Memmove (the same bytes moved
// row by row, overlapping), BM_ComplementaryToPrimary8 / BM_Memcpy (one
// frame of samples).

#include "pixelconversions.h"

#include <libyuv/convert_argb.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Widened before multiplying, so the sizes derived from it are computed in size_t: 2,073,600
// pixels.
constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;

std::vector<std::uint8_t> randomBytes(std::size_t n)
{
    // A fixed seed makes equal sizes give equal bytes, which is what lets two benchmarks of a pair
    // share their input without sharing a buffer.
    std::mt19937 gen(13);
    std::vector<std::uint8_t> v(n);
    for (std::uint8_t &b : v)
        b = std::uint8_t(gen());
    return v;
}

void BM_YuvToBgr24(benchmark::State &state)
{
    // Packed 4:2:2 takes two bytes a pixel, the 24-bit output three.
    const std::vector<std::uint8_t> in = randomBytes(kPixels * 2);
    std::vector<std::uint8_t> out(kPixels * 3);
    for (auto _ : state) {
        orvikcam::YuvToBgr24(in.data(), out.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Pixels are counted rather than bytes, because this output has three bytes a pixel and
    // libyuv's has four; items per second stay comparable.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kPixels));
}

void BM_LibyuvYuy2ToArgb(benchmark::State &state)
{
    const std::vector<std::uint8_t> in = randomBytes(kPixels * 2);
    std::vector<std::uint8_t> out(kPixels * 4);
    for (auto _ : state) {
        // The strides are in bytes: 3840 for the source and 7680 for the output, with no row
        // padding.
        libyuv::YUY2ToARGB(in.data(), kWidth * 2, out.data(), kWidth * 4, kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kPixels));
}

// A window of 1600 x 900 from (200, 100), 16-bit samples.
constexpr int kWindowWidth = 1600;
constexpr int kWindowRows = 900;
// 2,880,000 bytes, the size of the cropped window. Both crop benchmarks report this amount, not
// the whole frame.
constexpr std::size_t kWindowBytes = std::size_t(kWindowWidth) * kWindowRows * 2;

void BM_CropRows(benchmark::State &state)
{
    // The crop works in place and the frame is not refilled between passes, so later passes move
    // bytes an earlier one has already shifted. The amount moved stays the same. The window ends
    // at column 1800 and row 1000, inside the frame.
    std::vector<std::uint8_t> frame = randomBytes(kPixels * 2);
    for (auto _ : state) {
        orvikcam::CropRows(frame.data(), kWidth, kHeight, kWindowWidth, kWindowRows, 200, 100, 2, 0);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kWindowBytes));
}

// The same rows with one memmove each: the floor of the crop.
void BM_Memmove(benchmark::State &state)
{
    std::vector<std::uint8_t> frame = randomBytes(kPixels * 2);
    const std::size_t row = std::size_t(kWindowWidth) * 2;
    for (auto _ : state) {
        // Rows must go top to bottom. The first source row starts at byte 384,400 and the sources
        // advance 3840 bytes a row against 3200 for the destinations, so a write stays behind the
        // row being read. From bottom to top, the last rows would overwrite source rows not yet
        // moved.
        for (int k = 0; k < kWindowRows; ++k)
            std::memmove(frame.data() + k * row, frame.data() + 2 * (200 + std::size_t(kWidth) * (100 + k)), row);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kWindowBytes));
}

void BM_ComplementaryToPrimary8(benchmark::State &state)
{
    // One byte a sample in and out, so BM_Memcpy moves the same number of bytes between buffers of
    // the same size.
    const std::vector<std::uint8_t> in = randomBytes(kPixels);
    std::vector<std::uint8_t> out(kPixels);
    for (auto _ : state) {
        orvikcam::ComplementaryToPrimary8(in.data(), out.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kPixels));
}

void BM_Memcpy(benchmark::State &state)
{
    const std::vector<std::uint8_t> in = randomBytes(kPixels);
    std::vector<std::uint8_t> out(kPixels);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kPixels);
        // Exposes the buffer to the optimiser as used; with ClobberMemory() the copy counts as
        // observed and cannot be dropped.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kPixels));
}

} // namespace

BENCHMARK(BM_YuvToBgr24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibyuvYuy2ToArgb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memmove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComplementaryToPrimary8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
