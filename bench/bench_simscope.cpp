// Frames of the simulated microscope against memcpy of the same bytes.
// Frames per second are items per second.
#include "simscope.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times a simulated microscope's frame rendering and, as a yardstick, a memcpy of the same number
// of bytes. Both benchmarks read the same four arguments: width, height, mode and layout. The
// render benchmark resets the simulator, draws one frame untimed, then renders repeatedly into one
// buffer while changing the frame number and, in one mode, the stage position.
SimScope::Frame frameOf(int width, int height, SimScope::Layout layout)
{
    SimScope::Frame f;
    f.width = width;
    f.height = height;
    f.layout = layout;
    f.pixelSizeUm = 2.4;
    return f;
}

// mode 0: still stage, in focus; 1: defocused (two levels); 2: the stage
// moving 40 um a frame (new tiles at the edge).
void BM_Render(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const int mode = int(state.range(2));
    const auto layout = state.range(3) ? SimScope::Layout::BGR : SimScope::Layout::RGGB;
    // Clears what an earlier case left in the simulator, so that the cases do not depend on their
    // order.
    SimScope::reset();
    SimScope::Frame f = frameOf(width, height, layout);
    SimScope::Optics o;
    o.z = mode == 1 ? 9.0 : 0.0;
    std::vector<uint8_t> out(SimScope::rowBytes(f) * size_t(height));
    // This untimed frame keeps first-draw work at the starting position out of the loop.
    SimScope::renderAt(o, f, out.data(), SimScope::rowBytes(f));
    for (auto _ : state) {
        // Three iterations move the stage by 120 in x, so no two frames show quite the same place.
        if (mode == 2)
            o.x += 40;
        ++f.frameNumber;
        SimScope::renderAt(o, f, out.data(), SimScope::rowBytes(f));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_Memcpy(benchmark::State &state)
{
    // BGR takes three bytes a pixel and RGGB one: 1920 x 1080 is 6220800 bytes in BGR and 2073600
    // in RGGB. The mode plays no part here.
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * (state.range(3) ? 3 : 1);
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Registers nine cases: three modes, each with two sizes in RGGB and the smaller size in BGR as
// well.
void sizes(benchmark::internal::Benchmark *b)
{
    for (int mode = 0; mode < 3; ++mode) {
        b->Args({1920, 1080, mode, 0});
        b->Args({1920, 1080, mode, 1});
        b->Args({2592, 1944, mode, 0});
    }
}

} // namespace

BENCHMARK(BM_Render)->Apply(sizes)->Unit(benchmark::kMillisecond);
// One case per size and layout is enough, as a copy does not depend on the mode.
BENCHMARK(BM_Memcpy)->Args({1920, 1080, 0, 0})->Args({1920, 1080, 0, 1})->Args({2592, 1944, 0, 0})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
