// The orvikcam USB frame grab over a zero-latency simulated camera against
// memcpy of the same blocks: 39.7 MB frames in 524288-byte blocks, plain
// framing with 4 buffers and 2630 framing with 14. Ratio:
// BM_Memcpy / BM_UsbGrabFrame (bytes per second of the grab over those of
// the copy).

#include "modelrecord.h"
#include "orvikcammodel.h"
#include "simusb.h"
#include "usb_device.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 7728, kHeight = 5136; // 39.7 MB
constexpr std::uint32_t kLength = kWidth * kHeight + 4;
constexpr std::uint32_t kBlock = 524288;

struct Bridge2630 : orvikcam::CUsbBare {
    using CUsbBare::CUsbBare;
    bool OnGrabPacket(orvikcam::GrabFrame &f, std::uint32_t index, void *user) override
    {
        return OnGrabPacket2630(f, index, user);
    }
};

void BM_UsbGrabFrame(benchmark::State &state)
{
    const bool framing2630 = state.range(0) != 0;
    ::setenv("TV_SIMULATED_DEVICES", "1", 1);
    auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 1);
    cam->setFrame(kWidth, kHeight, 1);
    cam->setBlockSize(kBlock);
    cam->setFraming2630(framing2630);
    cam->setRepeatFrame(true);
    const int id = Usb::Sim::plug(cam);
    orvikcam::ModelRecord record {};
    std::unique_ptr<orvikcam::CUsb> d;
    if (framing2630)
        d = std::make_unique<Bridge2630>(u"0-3723", &record, kBlock, 1, 14, 1);
    else
        d = std::make_unique<orvikcam::CUsbBare>(u"0-3723", &record, kBlock, 1, 4, 0);
    if (d->bOpenUSB(true, true) < 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<std::uint8_t> frame(kLength);
    for (auto _ : state) {
        if (d->UsbGrabFrame(frame.data(), nullptr, kBlock, kLength, 5000, 0, nullptr) != 1) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLength);
    d.reset();
    Usb::Sim::unplug(id);
}
BENCHMARK(BM_UsbGrabFrame)->Arg(0)->Arg(1)->ArgName("framing2630")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State &state)
{
    std::vector<std::uint8_t> source(kBlock, 0x5A), frame(kLength);
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < kLength; at += kBlock)
            std::memcpy(frame.data() + at, source.data(), std::min(kBlock, kLength - at));
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLength);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
