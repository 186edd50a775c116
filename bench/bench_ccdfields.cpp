// Interlaced reassembly of a first-revision Cinnabar frame at resolution 0
// (16 blocks of 0x50000: two field streams with their skips) against one
// memcpy of the frame's bytes.

#include "ccdpair.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace orvikcam;

namespace {

// Each benchmark builds one Stream before its timed loop, so filling the blocks and allocating the
// frame stay out of the figures. The reassembly loop resets the layout, then hands over the blocks
// in ascending order, passing the same layout and frame to every call. Both benchmarks count the
// frame's bytes, so their rates compare directly.
struct Stream {
    CcdReadout layout = CcdPairReadout(CcdPair::Cinnabar, false, 0);
    std::vector<std::vector<std::uint8_t>> blocks;
    // Must stay below layout: members are initialised in declaration order, and this size is read
    // from it.
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(layout.frameBytes);

    Stream()
    {
        for (std::uint32_t k = 0; k < layout.blocks; ++k)
            blocks.emplace_back(CcdBlockLength(layout, k), std::uint8_t(k));
    }
};

void BM_CinnabarFields(benchmark::State &state)
{
    Stream s;
    for (auto _ : state) {
        s.layout.reset();
        for (std::uint32_t k = 0; k < s.layout.blocks; ++k)
            CcdTakeBlock(s.layout, k, s.blocks[k].data(), std::uint32_t(s.blocks[k].size()), s.frame.data(),
                         s.frame.size());
        benchmark::DoNotOptimize(s.frame.data());
    }
    // Frame bytes, not block bytes, so the skips don't raise the rate.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * s.layout.frameBytes);
}
BENCHMARK(BM_CinnabarFields);

void BM_FrameMemcpy(benchmark::State &state)
{
    Stream s;
    const std::vector<std::uint8_t> source(s.frame.size(), 7);
    for (auto _ : state) {
        std::memcpy(s.frame.data(), source.data(), source.size());
        benchmark::DoNotOptimize(s.frame.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * s.layout.frameBytes);
}
BENCHMARK(BM_FrameMemcpy);

} // namespace

BENCHMARK_MAIN();
