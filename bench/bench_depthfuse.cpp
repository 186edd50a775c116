// Live frame intake of the depth-fusion plug-in: InputData on a 5 MP RGB24
// frame against one memcpy of the same bytes. The real-time flag is set
// directly, so no fusion thread competes for the frame copy.

#include "benchgui.h"
#include "fusethreads.h"
#include "kxdata.h"
#include "realtimefuseplugin.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::KxData;
using ORVIK::PLUGIN::RealTimeFusePlugin;

namespace {

constexpr int kWidth = 2592;
constexpr int kHeight = 1944;

KxData &frame()
{
    static KxData *f = [] {
        auto *k = new KxData(kWidth, kHeight, ORVIK::GENERAL::IMAGE_RGB24);
        for (size_t i = 0; i < size_t(k->m_len); ++i)
            k->GetData()[i] = (unsigned char)(i * 2654435761u >> 24);
        return k;
    }();
    return *f;
}

void inputData(benchmark::State &state)
{
    RealTimeFusePlugin plugin;
    plugin.realtimeThread()->m_enabled = true;
    plugin.InputData(0, &frame()); // first call allocates the copy
    for (auto _ : state)
        plugin.InputData(0, &frame());
    plugin.realtimeThread()->m_enabled = false;
    state.SetBytesProcessed(int64_t(state.iterations()) * frame().m_len);
}
BENCHMARK(inputData)->Unit(benchmark::kMillisecond)->UseRealTime();

void plainMemcpy(benchmark::State &state)
{
    std::vector<unsigned char> copy(size_t(frame().m_len));
    for (auto _ : state) {
        std::memcpy(copy.data(), frame().GetData(), copy.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * frame().m_len);
}
BENCHMARK(plainMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    return gui.run(argc, argv);
}
