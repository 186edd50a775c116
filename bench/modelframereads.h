#pragma once

// The frame-read loop of the USB model benchmarks: a Rig (bool open()) over
// the simulated camera, one frame buffer, read(rig, record) each iteration.

#include "plbase.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A failed open or a read other than 1 ends the run with an error.
template <typename Rig, typename Read>
void RunModelFrameReads(benchmark::State &state, std::size_t length, std::uint8_t pixelFormat, Read read)
{
    Rig rig;
    if (!rig.open())
        return state.SkipWithError("open failed");
    std::vector<std::uint8_t> frame(length);
    orvikcam::FrameRecord record;
    record.buffer = frame.data();
    record.pixelFormat = pixelFormat;
    for (auto _ : state) {
        if (read(rig, record) != 1)
            return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
