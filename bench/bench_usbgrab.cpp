// The orvikcam USB frame grab over a zero-latency simulated camera against
// memcpy of the same blocks: 39.7 MB frames in 524288-byte blocks, plain
// framing with 4 buffers and 2630 framing with 14; and the 2630 bridge
// models' largest frame, 3664 x 2748 samples without trailer, in 2630
// framing with 14 buffers. Ratio: BM_Memcpy / BM_UsbGrabFrame of the same
// width and height (bytes per second of the grab over those of the copy).
// BM_SonyCmosFrame*: a whole model frame read (the grab, its 60-byte timed
// trailer parsed) of the 5440 x 3648 and 4000 x 3000 models at 16 bits a
// sample over their simulated personality, against the same memcpy rate.

#include "implcfg.h"
#include "kerrera.h"
#include "modelrecord.h"
#include "modelregistry.h"
#include "orvikcammodel.h"
#include "orvikcampersonality.h"
#include "whimbrel.h"
#include "simusb.h"
#include "usb_device.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kBlock = 524288;

// Arguments: framing2630, width, height, trailer bytes.
void frameRows(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"framing2630", "width", "height", "trailer"});
    b->Args({0, 7728, 5136, 4}); // 39.7 MB
    b->Args({1, 7728, 5136, 4});
    b->Args({1, 3664, 2748, 0}); // the bridge models' full frame
}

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
    const std::uint32_t width = std::uint32_t(state.range(1)), height = std::uint32_t(state.range(2));
    const std::uint32_t trailer = std::uint32_t(state.range(3));
    const std::uint32_t length = width * height + trailer;
    ::setenv("TV_SIMULATED_DEVICES", "1", 1);
    auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 1);
    cam->setFrame(width, height, 1);
    cam->setTrailer(trailer, 0);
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
    std::vector<std::uint8_t> frame(length);
    for (auto _ : state) {
        if (d->UsbGrabFrame(frame.data(), nullptr, kBlock, length, 5000, 0, nullptr) != 1) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
    d.reset();
    Usb::Sim::unplug(id);
}
BENCHMARK(BM_UsbGrabFrame)->Apply(frameRows)->Unit(benchmark::kMillisecond)->UseRealTime();

template <typename Model>
void BM_SonyCmosFrame(benchmark::State &state, std::uint16_t productId)
{
    ::setenv("TV_SIMULATED_DEVICES", "1", 1);
    auto cam = std::make_shared<Usb::OrvikcamSimCamera>(productId, 1);
    Usb::applyOrvikcamPersonality(*cam);
    cam->setRepeatFrame(true);
    const int id = Usb::Sim::plug(cam);
    {
        Implcfg store;
        char16_t path[] = u"0-0000";
        const char hex[] = "0123456789abcdef";
        for (int i = 0; i < 4; ++i)
            path[2 + i] = char16_t(hex[productId >> (12 - 4 * i) & 0xF]);
        Model m(orvikcam::FindModelByProductId(productId), &store, path);
        orvikcam::PlBase &pipeline = m;
        m.pixelFormat = 2; // 12-bit samples, two bytes each
        if (pipeline.EnsureOpen(nullptr, nullptr) < 0 || m.StartCamera(0) < 0) {
            state.SkipWithError("start failed");
        } else {
            const int w = int(m.m_constants.resolutions[0][0]), h = int(m.m_constants.resolutions[0][1]);
            std::vector<std::uint8_t> frame(m.frameBytes);
            orvikcam::FrameRecord record;
            record.buffer = frame.data();
            record.pixelFormat = 2;
            for (auto _ : state) {
                if (pipeline.ReadFrame(&record, w, h, nullptr, nullptr) != 1) {
                    state.SkipWithError("read failed");
                    break;
                }
                benchmark::DoNotOptimize(frame.data());
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * record.received);
        }
    }
    Usb::Sim::unplug(id);
}
void BM_SonyCmosFrameKerrera(benchmark::State &state) { BM_SonyCmosFrame<orvikcam::CKerrera>(state, 0x1122); }
void BM_SonyCmosFrameWhimbrel(benchmark::State &state) { BM_SonyCmosFrame<orvikcam::CWhimbrel>(state, 0x1134); }
BENCHMARK(BM_SonyCmosFrameKerrera)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SonyCmosFrameWhimbrel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State &state)
{
    const std::uint32_t length = std::uint32_t(state.range(1) * state.range(2) + state.range(3));
    std::vector<std::uint8_t> source(kBlock, 0x5A), frame(length);
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < length; at += kBlock)
            std::memcpy(frame.data() + at, source.data(), std::min(kBlock, length - at));
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_Memcpy)->Apply(frameRows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
