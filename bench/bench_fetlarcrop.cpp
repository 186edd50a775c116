// The 5.2-megapixel CCD model's preview crop: 680 rows of 816 bytes taken
// in place out of a 2142000-byte read, against memmove of the same 680 rows
// to a second buffer. Ratio: BM_FetlarCrop time over BM_MemmoveRows (aim at
// most 1.2).

#include "fetlar.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kReadBytes = 2448 * 875;

std::vector<std::uint8_t> frame()
{
    std::vector<std::uint8_t> f(kReadBytes);
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = std::uint8_t(i * 31 + (i >> 11));
    return f;
}

void BM_FetlarCrop(benchmark::State &state)
{
    const std::vector<std::uint8_t> source = frame();
    std::vector<std::uint8_t> f = source;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(f.data(), source.data(), source.size());
        state.ResumeTiming();
        orvikcam::FetlarCropPreview(f.data());
        benchmark::DoNotOptimize(f.data());
    }
}

void BM_MemmoveRows(benchmark::State &state)
{
    const std::vector<std::uint8_t> source = frame();
    std::vector<std::uint8_t> f = source, out(816 * 680);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(f.data(), source.data(), source.size());
        state.ResumeTiming();
        for (int i = 0; i < 680; ++i)
            std::memmove(out.data() + i * 816, f.data() + (90 + i) * 2448 + 816, 816);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_FetlarCrop);
BENCHMARK(BM_MemmoveRows);

} // namespace

BENCHMARK_MAIN();
