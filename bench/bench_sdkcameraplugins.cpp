// The frame paths of the SDK camera plug-ins at 3840 x 2160, each against
// memcpy of the same bytes (about 1.0x expected): the multi-model plug-in's
// packed pull (orvikcam's copy at row pitch -1) into its 10000 x 10000 live
// KxData, and the USB3 plug-in's copy of the SDK's buffer into its live
// KxData. Also id 637 (automatic level range) at 5 MP against one memcpy
// pass over the image.

#include "baseimpl.h"
#include "framecopy.h"
#include "kxdata.h"
#include "orvikalgorithm.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 3840, kHeight = 2160;

std::vector<uint8_t> pattern(size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = uint8_t(i * 131 + (i >> 11));
    return v;
}

void BM_Memcpy4K(benchmark::State &state)
{
    const auto src = pattern(size_t(kWidth) * kHeight * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void BM_VyraPull4K(benchmark::State &state)
{
    // orvikcam queues 24-bit frames padded to 4-byte rows (3840 x 3 already is).
    const auto src = pattern(orvikcam::paddedImageBytes(24, kWidth, kHeight));
    ORVIK::GENERAL::KxData live(10000, 10000, ORVIK::GENERAL::IMAGE_RGB24);
    for (auto _ : state) {
        live.Resize(kWidth, kHeight);
        orvikcam::CopyPulledFrame(src.data(), kWidth, kHeight, 0, live.GetData(), 24, 0xFFFFFFFFu);
        benchmark::DoNotOptimize(live.m_data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size_t(kWidth) * kHeight * 3));
}

void BM_AvocetCopy4K(benchmark::State &state)
{
    const auto src = pattern(size_t(kWidth) * kHeight * 3);
    ORVIK::GENERAL::KxData live(kWidth, kHeight, ORVIK::GENERAL::IMAGE_RGB24);
    for (auto _ : state) {
        ORVIK::PLUGIN::copyRgbIntoFrame(&live, src.data(), src.size(), kWidth, kHeight);
        benchmark::DoNotOptimize(live.m_data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

constexpr int k5mpWidth = 2592, k5mpHeight = 1944;

void BM_Memcpy5MP(benchmark::State &state)
{
    const auto src = pattern(size_t(k5mpWidth) * k5mpHeight * 3);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void BM_AutoLevel5MP(benchmark::State &state)
{
    auto src = pattern(size_t(k5mpWidth) * k5mpHeight * 3);
    void *object = nullptr;
    if (OrvikLiteExport(&object) != 0 || !object) {
        state.SkipWithError("no algorithm object");
        return;
    }
    std::unique_ptr<COrvikAlgorithmDllLite> alg(static_cast<COrvikAlgorithmDllLite *>(object));
    OrvikSignal r;
    r.inputs = {src.data()};
    r.width = k5mpWidth;
    r.height = k5mpHeight;
    r.inChannels = 1;
    r.inCount = 1;
    r.doubleParams = {0.002, 0.004};
    for (auto _ : state) {
        if (alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_AUTO_LEVEL) != 1)
            state.SkipWithError("637 failed");
        benchmark::DoNotOptimize(r.intResults.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

} // namespace

BENCHMARK(BM_Memcpy4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VyraPull4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvocetCopy4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy5MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoLevel5MP)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
