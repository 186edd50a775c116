// The USB camera set's image thread copy (a 12 MB ring slot into the
// delivery buffer) against memcpy, and 10,000 typed integer reads through
// the exports on the simulated camera, with the SDK log written and with
// its folder unusable (lines formatted, then dropped).
#include "ZrCamera.h"
#include "fx3assembler.h"
#include "simusb.h"
#include "winclock.h"
#include "zrfx3model.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sets the ring copy against a memcpy of equal size, and repeated integer reads against themselves
// under two log folders. The copy pair needs no camera. The read pair shares one simulated camera,
// opened on first use and kept until the program ends, so the log folder is what differs between
// them. main sets the environment and clock scale before a benchmark can trigger that opening.
constexpr std::uint32_t kFrameBytes = 4000 * 3000; // 12 MB

void BM_RingCopy12MB(benchmark::State &state)
{
    Fx3::Assembler frames;
    frames.setRingCount(1);
    frames.setFrameSize(kFrameBytes);
    frames.setCallbackMode(true);
    std::vector<std::uint8_t> out(kFrameBytes);
    for (auto _ : state) {
        frames.copyRing(1, out.data(), kFrameBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrameBytes);
}

void BM_Memcpy12MB(benchmark::State &state)
{
    std::vector<std::uint8_t> in(kFrameBytes, 1), out(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kFrameBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrameBytes);
}

// The handle stays null when no device is listed; the count test runs before devices[0] is read.
struct OpenCamera
{
    ZrDeviceList list{};
    ZrHandle handle = nullptr;
    OpenCamera()
    {
        Usb::Sim::plug(std::make_shared<Usb::ZrFx3Model>());
        if (ZR_CC_EnumDevices(ZR_TRANSPORT_USB, &list) == 0 && list.count > 0 &&
            ZR_CC_CreateHandle(&handle, list.devices[0]) == 0)
            ZR_CC_OpenDevice(handle);
    }
};

OpenCamera &camera()
{
    // Built on the first call, hence after main has set the environment, and reused, so a single
    // camera is plugged for both read benchmarks.
    static OpenCamera c;
    return c;
}

void getIntValues(benchmark::State &state, const char *logFolder)
{
    ZrHandle handle = camera().handle;
    ZR_CC_SetSDKLogPath(logFolder);
    for (auto _ : state) {
        ZrIntValue v{};
        // One iteration is 10,000 reads: a reported 50 ms means 5 us per read.
        for (int i = 0; i < 10000; ++i)
            if (ZR_CC_GetIntValue(handle, "Gain", &v) != 0)
                state.SkipWithError("read failed");
        benchmark::DoNotOptimize(v);
    }
}

void BM_GetIntValue10000Logged(benchmark::State &state)
{
    const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zr-bench-log";
    getIntValues(state, folder.c_str());
}

void BM_GetIntValue10000Unlogged(benchmark::State &state)
{
    getIntValues(state, "/nonexistent-tv/ZrSDKLog");
}

} // namespace

BENCHMARK(BM_RingCopy12MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy12MB)->Unit(benchmark::kMillisecond);
// A fixed three iterations bound the run to 30,000 reads.
BENCHMARK(BM_GetIntValue10000Logged)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetIntValue10000Unlogged)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    setenv("TV_SIMULATED_DEVICES", "1", 1);
    setenv("TV_SIM_ZRFX3", "0", 1);
    Win::Clock::setScale(1.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
