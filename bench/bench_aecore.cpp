// Auto-exposure core against plain loops over the same data:
// ISPAeProcess against a weighted mean of the 1024 cells, the raw-statistics
// exports against one pass summing every sample of a 3840 x 2160 frame.
#include "aecore.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Exposure handle plus the statistics it is fed. The buffers hold raw pointers into this object's
// own vectors, so a Meter must stay where it was built and not be copied; a copy would also
// destroy the same handle twice.
struct Meter
{
    void *handle = nullptr;
    std::vector<uint32_t> histogram = std::vector<uint32_t>(16, 0);
    std::vector<uint32_t> cells = std::vector<uint32_t>(1024, 0);
    std::vector<float> over = std::vector<float>(1024, 0.0f);
    AeStatBuffers buffers{};
    AeStats stats{};

    Meter(uint32_t luma, int target, int topBinOnly)
    {
        AeInit init{1920, 1080, "./3Aparams.xml", nullptr};
        ISPAeCreateHandle(&handle, &init);
        buffers = AeStatBuffers{histogram.data(), cells.data(), over.data(), 16, 1024};
        stats = AeStats{&buffers, 0, 0, 0, 0, 1};
        // Cells run from luma to luma + 6, so a luma of 60 gives 60 to 66 and the mean is not one
        // repeated value.
        for (int i = 0; i < 1024; ++i)
            cells[size_t(i)] = luma + uint32_t(i % 7);
        // Either everything sits in bin 15, or the lower half is weighted three times: bin 7 gets
        // 24000, bin 8 only 9000.
        if (topBinOnly)
            histogram[15] = 1000000;
        else
            for (int b = 0; b < 16; ++b)
                histogram[size_t(b)] = uint32_t(1000 * (b + 1) * (b < 8 ? 3 : 1));
        set(1, target);
        set(2, 1); // every second call meters
    }
    ~Meter() { ISPAeDestroy(&handle); }

    void set(int type, int value)
    {
        AeConfig cfg{};
        cfg.iType = type;
        cfg.iTargetLuma = cfg.iSkipFrameNum = cfg.iMaxGain = value;
        ISPAeSetConfig(&handle, &cfg);
    }
    // One metering call (and the skipped one before it) from exposure 240.
    AeResult meterOnce()
    {
        set(4, 16);
        // Setting type 4 on each call stops one iteration's result from becoming the next one's
        // start. The timing therefore covers two set-free process calls plus this one set.
        AeResult r{};
        ISPAeProcess(&handle, &stats, &r);
        ISPAeProcess(&handle, &stats, &r);
        return r;
    }
};

void BM_ProcessConverging(benchmark::State &state)
{
    Meter m(60, 120, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.meterOnce());
}
BENCHMARK(BM_ProcessConverging);

void BM_ProcessAllPasses(benchmark::State &state)
{
    // A target above the saturated histogram's reach: the loop runs 101 passes.
    Meter m(100, 250, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.meterOnce());
}
BENCHMARK(BM_ProcessAllPasses);

// The baseline for the metering runs. The second handle exists only so that its creation fills
// init.centreWeights; scaling those weights to floats stays outside the timed loop.
void BM_PlainWeightedMean(benchmark::State &state)
{
    Meter m(60, 120, 0);
    AeInit init{1920, 1080, nullptr, nullptr};
    void *h = nullptr;
    ISPAeCreateHandle(&h, &init);
    std::vector<float> weights(1024);
    for (int i = 0; i < 1024; ++i)
        weights[size_t(i)] = float(init.centreWeights[i]) * 0.0625f;
    for (auto _ : state) {
        float sum = 0, wsum = 0;
        for (int i = 0; i < 1024; ++i) {
            sum += weights[size_t(i)] * float(m.cells[size_t(i)]);
            wsum += weights[size_t(i)];
        }
        benchmark::DoNotOptimize(sum / wsum);
    }
    ISPAeDestroy(&h);
}
BENCHMARK(BM_PlainWeightedMean);

// A full raw frame and its result buffers; image and out point into the vectors, so the object
// must outlive their use.
struct Frame
{
    std::vector<uint16_t> samples = std::vector<uint16_t>(size_t(3840) * 2160);
    std::vector<uint32_t> histogram = std::vector<uint32_t>(16);
    std::vector<uint32_t> cells = std::vector<uint32_t>(1024);
    std::vector<float> over = std::vector<float>(1024);
    AeRawImage image{};
    AeStatBuffers out{};
    Frame()
    {
        // The fixed seed gives each benchmark the same samples, and the mask keeps them within 0
        // to 4095.
        std::mt19937 rng(7);
        for (uint16_t &s : samples)
            s = uint16_t(rng() & 0x0fff);
        image = AeRawImage{samples.data(), 0, 3840, 2160, 0, 12};
        out = AeStatBuffers{histogram.data(), cells.data(), over.data(), 16, 1024};
    }
};

void BM_RawStatistic(benchmark::State &state)
{
    Frame f;
    for (auto _ : state) {
        orvikAeStatistic(&f.image, &f.out);
        benchmark::DoNotOptimize(f.cells[0]);
    }
}
BENCHMARK(BM_RawStatistic)->Unit(benchmark::kMillisecond);

void BM_RawStatisticOp(benchmark::State &state)
{
    Frame f;
    // The window spans the whole frame, so this run covers the same area as BM_RawStatistic and
    // the two times compare directly.
    const AeRoi window{0, 0, 3840, 2160};
    for (auto _ : state) {
        orvikAeStatisticOp(&f.image, &f.out, &window);
        benchmark::DoNotOptimize(f.cells[0]);
    }
}
BENCHMARK(BM_RawStatisticOp)->Unit(benchmark::kMillisecond);

void BM_PlainSampleSum(benchmark::State &state)
{
    Frame f;
    for (auto _ : state) {
        // Needs 64 bits: 8294400 samples of up to 4095 can reach about 34 billion.
        uint64_t sum = 0;
        for (uint16_t s : f.samples)
            sum += s;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainSampleSum)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
