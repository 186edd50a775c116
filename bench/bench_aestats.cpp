// The AE sender's step on one 4K statistics block with the real core (the
// 2081-word walk, the window rule, ISPAeProcess) against a plain loop that
// reads the 2081 words once.
#include "aecoreapi.h"
#include "aestep.h"
#include "stats_packet.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace {

// Feeds one pseudo-random statistics block to the AE step and to a bare word loop, so their times
// can be set side by side. aeStep opens a core handle before timing, passes it with the loop state
// through each step, and destroys it afterwards. The fixed seed gives each benchmark the same
// block.
std::vector<uint8_t> randomBlock()
{
    std::mt19937 gen(5);
    std::vector<uint8_t> b(Orvikcamera::kStatsBlockBytes);
    for (uint8_t &v : b)
        v = uint8_t(gen());
    // Each 1024-byte sub-block starts with 16 bytes that are not statistics words; they are zeroed
    // rather than left random.
    for (size_t sub = 0; sub < 9; ++sub)
        for (size_t k = 0; k < 16; ++k)
            b[sub * 1024 + k] = 0;
    return b;
}

void plainWordLoop(benchmark::State &state)
{
    const std::vector<uint8_t> block = randomBlock();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (size_t sub = 0; sub < 9; ++sub) {
            const uint8_t *p = block.data() + sub * 1024 + 16;
            // Eight sub-blocks of 252 words and a last one of 65 make 8 * 252 + 65 = 2081.
            for (size_t k = 0; k < (sub < 8 ? 252u : 65u); ++k, p += 4) {
                uint32_t w;
                std::memcpy(&w, p, 4);
                sum += w;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

void aeStep(benchmark::State &state, bool windowOn)
{
    const std::vector<uint8_t> block = randomBlock();
    Orvikcamera::AeLoopState ae;
    std::mutex mutex;
    void *handle = nullptr;
    AeInit init{3840, 2160, "./3Aparams.xml", nullptr};
    // Returning here keeps a failed handle out of both the loop and the destroy call.
    if (Orvikcamera::aeCore().create(&handle, &init) != 0) {
        state.SkipWithError("core refused a handle");
        return;
    }
    for (auto _ : state) {
        double t = 0;
        int32_t g = 0;
        benchmark::DoNotOptimize(
            Orvikcamera::runAeCore(ae, mutex, &handle, block.data(), windowOn, 120000, t, g));
        benchmark::DoNotOptimize(t);
    }
    ISPAeDestroy(&handle);
}

} // namespace

BENCHMARK(plainWordLoop);
BENCHMARK_CAPTURE(aeStep, cells, false);
BENCHMARK_CAPTURE(aeStep, window, true);
BENCHMARK_MAIN();
