// A wide (two bytes a sample) HematiteV4 frame of 4496 x 4496 with its
// 68-byte trailer over a zero-latency simulated camera, read through
// PlBase::ReadFrame, against one memcpy of the same bytes. Ratio: the read's
// time over the copy's.

#include "hematite.h"
#include "modelframereads.h"
#include "modelregistry.h"
#include "orvikcammodel.h"
#include "simusb.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace orvikcam;

constexpr std::uint32_t kSide = 4496;
// 4496 * 4496 * 2 + 68 = 40428100 bytes, which fits 32 bits.
constexpr std::uint32_t kLength = kSide * kSide * 2 + kSonyTrailer;

// Camera, settings store and model for one run. store is declared before model, which is given its
// address, so it is destroyed later; id stays -1 until the camera is plugged, which tells the
// destructor whether to unplug.
struct Rig {
    std::shared_ptr<Usb::OrvikcamSimCamera> cam;
    int id = -1;
    Implcfg store;
    std::unique_ptr<CHematiteV4> model;

    bool open()
    {
        ::setenv("TV_SIMULATED_DEVICES", "1", 1);
        cam = std::make_shared<Usb::OrvikcamSimCamera>(0x1493, 1);
        Usb::OrvikcamSimCamera::SonyScript s;
        s.readyWord = 0x541A;
        s.readyReg = 0xFF00;
        s.fpgaReg = 0xFE00;
        cam->setSonyScript(s);
        cam->setFrame(kSide, kSide, 2);
        cam->setRepeatFrame(true);
        id = Usb::Sim::plug(cam);
        // An unknown product id ends open with false before a model exists; the destructor still
        // unplugs the camera.
        const ModelRecord *record = FindModelByProductId(0x1493);
        if (!record)
            return false;
        model = std::make_unique<CHematiteV4>(record, &store, u"0-1493");
        // Set before EnsureOpen; the wide() check after it confirms two bytes a sample, on which
        // kLength depends.
        model->pixelFormat = 2; // a wide raw format
        return model->PlUsb<CHematiteV4>::EnsureOpen(nullptr, nullptr) >= 0 && model->wide();
    }
    ~Rig()
    {
        // The model goes before its camera is unplugged, so it is never left open on a missing
        // device.
        model.reset();
        if (id >= 0)
            Usb::Sim::unplug(id);
    }
};

void BM_HematiteV4ReadFrame(benchmark::State &state)
{
    RunModelFrameReads<Rig>(state, kLength, 2, [](Rig &rig, FrameRecord &record) {
        // The qualified name selects PlUsb's ReadFrame directly, bypassing an override in the
        // model class.
        return rig.model->PlUsb<CHematiteV4>::ReadFrame(&record, kSide, kSide, nullptr, nullptr);
    });
}
BENCHMARK(BM_HematiteV4ReadFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyOfTheFrame(benchmark::State &state)
{
    // Filling both vectors here touches their pages, so first-use page faults stay out of the
    // timed copy.
    std::vector<std::uint8_t> from(kLength, 0x5A), to(kLength);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kLength);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLength);
}
BENCHMARK(BM_MemcpyOfTheFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
