// CIslay frames (1920 x 1200, 8 bits, 4-byte trailer, 245760-byte blocks)
// over a zero-latency simulated camera: the bare UsbGrabFrame, the model's
// frame read and PlbGrabFrame through the pipeline. Ratio: BM_UsbGrabFrame
// time over the others' (the pattern should add next to nothing).

#include "islay.h"
#include "modelframereads.h"
#include "orvikcammodel.h"
#include "pipelinefixtures.h"
#include "simusb.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace orvikcam;

constexpr std::uint32_t kWidth = 1920, kHeight = 1200;
// 1920 * 1200 + 4 = 2304004 bytes, trailer included.
constexpr std::uint32_t kLength = kWidth * kHeight + 4;

struct Rig {
    std::shared_ptr<Usb::OrvikcamSimCamera> cam;
    int id = -1;
    PipelineTest::FakeModel model{MF_RAW8 | MF_SUPERSPEED, 8, {{int(kWidth), int(kHeight)}, {960, 600}}};
    Implcfg store;
    std::unique_ptr<CIslay> islay;

    bool open()
    {
        ::setenv("TV_SIMULATED_DEVICES", "1", 1);
        cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 1);
        cam->setFrame(kWidth, kHeight, 1);
        // The same block size is passed to UsbGrabFrame below. At 245760 bytes a frame takes nine
        // full blocks and a last one of 92164 bytes.
        cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        cam->setRepeatFrame(true);
        // The camera must be plugged before EnsureOpen, and a failed open still leaves id set, so
        // the destructor unplugs it.
        id = Usb::Sim::plug(cam);
        islay = std::make_unique<CIslay>(&model.record, &store, u"0-3723");
        return islay->PlUsb<CIslay>::EnsureOpen(nullptr, nullptr) >= 0;
    }
    ~Rig()
    {
        // Drops the model first, so the device is still present while it is torn down.
        islay.reset();
        if (id >= 0)
            Usb::Sim::unplug(id);
    }
};

void BM_UsbGrabFrame(benchmark::State &state)
{
    Rig rig;
    // SkipWithError marks the run as failed; returning leaves before the loop, and rig's
    // destructor cleans up.
    if (!rig.open())
        return state.SkipWithError("open failed");
    std::vector<std::uint8_t> frame(kLength);
    for (auto _ : state) {
        // 1 is the success value; anything else stops the benchmark, so failed grabs do not pass
        // as fast frames.
        if (rig.islay->UsbGrabFrame(frame.data(), nullptr, kSonyCmosModels[0].bulkSize, kLength, 5000, 0, nullptr) != 1)
            return state.SkipWithError("grab failed");
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLength);
}
BENCHMARK(BM_UsbGrabFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ModelReadFrame(benchmark::State &state)
{
    RunModelFrameReads<Rig>(state, kLength, 0, [](Rig &rig, FrameRecord &record) {
        // As the name is qualified, PlUsb's ReadFrame runs even if CIslay overrides it.
        return rig.islay->PlUsb<CIslay>::ReadFrame(&record, kWidth, kHeight, nullptr, nullptr);
    });
}
BENCHMARK(BM_ModelReadFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlbGrabFrame(benchmark::State &state)
{
    Rig rig;
    if (!rig.open())
        return state.SkipWithError("open failed");
    for (auto _ : state) {
        // A new result for each grab, so the status tested below does not come from an earlier
        // iteration's object.
        GrabResult result;
        rig.islay->PlbGrabFrame(&result, nullptr, nullptr, 0, nullptr, 0, 4);
        if (result.status != 1)
            return state.SkipWithError("grab failed");
    }
    // All three benchmarks count kLength bytes a frame, trailer included, so their byte rates
    // compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kLength);
}
BENCHMARK(BM_PlbGrabFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
