// The balance road on a 4K balance frame: widening to 16 bits and the
// grey-world white balance of the balance library, against one plain pass
// summing the frame.
#include "balance.h"
#include "chromafix.h"

#include <benchmark/benchmark.h>

#include <numeric>
#include <random>
#include <vector>

namespace {

// Measures one synthetic frame going through widening and white balance, and the same bytes being
// summed once as a floor. balanceRoad allocates its buffers up front and hands the library
// pointers to them, so they must stay alive and unresized while the loop runs.
constexpr int32_t kW = 3840, kH = 2160;
constexpr size_t kSamples = size_t(kW) * kH;

std::vector<uint8_t> frame()
{
    std::mt19937 gen(5);
    std::vector<uint8_t> v(kSamples);
    // Values stay between 40 and 199, away from both black and full scale.
    for (uint8_t &b : v)
        b = uint8_t(40 + gen() % 160);
    return v;
}

void balanceRoad(benchmark::State &state)
{
    const std::vector<uint8_t> raw = frame();
    std::vector<uint16_t> wide(kSamples), work(kSamples, 0);
    std::vector<uint32_t> histogram(576, 0);
    // Starts at 1, 1 so the frame's outermost samples are left out.
    const uint32_t region[4] = {1, 1, kW - 2, kH - 2};
    BalanceStats stats{};
    stats.bitDepth = 10;
    stats.width = kW;
    stats.height = kH;
    stats.channels = 3;
    stats.histogramWork = histogram.data();
    stats.frameWork = work.data();
    stats.frame = wide.data();
    stats.region = region;
    AwbResult out{};
    for (auto _ : state) {
        // Widening must come first, as stats.frame points at wide.
        Orvikcamera::widenFrame(raw.data(), wide.data(), kSamples);
        if (orvikWhiteBalance(&stats, &out, nullptr) != 0)
            state.SkipWithError("balance refused");
        benchmark::DoNotOptimize(out);
    }
    // Counts the 8-bit input, as plainSum does, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSamples));
}

void plainSum(benchmark::State &state)
{
    const std::vector<uint8_t> raw = frame();
    for (auto _ : state) {
        uint64_t sum = std::accumulate(raw.begin(), raw.end(), uint64_t(0));
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSamples));
}

} // namespace

BENCHMARK(balanceRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(plainSum)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
