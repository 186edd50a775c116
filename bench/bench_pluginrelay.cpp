// The relay's stitch-tile copy (PluginProxyManager::tileImage: a KxData tile
// deep-copied into an RGB888 QImage) against memcpy of the tile's RGB bytes.
// Ratios: BM_TileImage / BM_Memcpy at the same size. BM_MemcpyNewBuffer
// copies into a fresh buffer each time, as the relay's copy has to.

#include "benchframes.h"
#include "kxdata.h"
#include "pluginproxymanager.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::PluginProxyManager;

using TvBench::BM_Memcpy;
using TvBench::rgbBytes;

namespace {

void BM_MemcpyNewBuffer(benchmark::State &state)
{
    const size_t bytes = rgbBytes(state);
    const std::vector<unsigned char> in(bytes, 7);
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> out(new unsigned char[bytes]);
        std::memcpy(out.get(), in.data(), bytes);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// range(2): the tile's image_type (RGB24 is wrapped and copied, others go
// through ToRGB24 first).
void BM_TileImage(benchmark::State &state)
{
    const std::unique_ptr<KxData> frame = TvBench::patternFrame(
        int(state.range(0)), int(state.range(1)), ORVIK::GENERAL::image_type(state.range(2)));
    for (auto _ : state) {
        const QImage image = PluginProxyManager::tileImage(frame.get());
        benchmark::DoNotOptimize(image.constBits());
    }
    if (PluginProxyManager::tileImage(frame.get()).isNull())
        state.SkipWithError("tile could not be copied");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgbBytes(state)));
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
}

void sizesAndTypes(benchmark::internal::Benchmark *b)
{
    for (const int type : {int(ORVIK::GENERAL::IMAGE_RGB24), int(ORVIK::GENERAL::IMAGE_GRAY8)}) {
        b->Args({1920, 1080, type})->Args({3840, 2160, type});
    }
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_Memcpy)->Apply(sizes);
BENCHMARK(BM_MemcpyNewBuffer)->Apply(sizes);
BENCHMARK(BM_TileImage)->Apply(sizesAndTypes);

BENCHMARK_MAIN();
