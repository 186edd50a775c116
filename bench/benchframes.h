#pragma once

// Frames and the memcpy reference shared by the frame benchmarks. The
// benchmark's ranges are width, height (and, where used, the image type).

#include "kxdata.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace TvBench {

// A frame of the given size and type filled with a fixed byte pattern.
inline std::unique_ptr<ORVIK::GENERAL::KxData> patternFrame(int width, int height,
                                                            ORVIK::GENERAL::image_type type)
{
    std::unique_ptr<ORVIK::GENERAL::KxData> frame(new ORVIK::GENERAL::KxData(width, height, type));
    unsigned char *data = frame->GetData();
    for (uint64_t i = 0; i < frame->m_len; ++i)
        data[i] = static_cast<unsigned char>(i * 13 + 5);
    return frame;
}

// Bytes of an RGB24 picture of the benchmark's width and height.
inline size_t rgbBytes(const benchmark::State &state)
{
    return size_t(state.range(0)) * size_t(state.range(1)) * 3;
}

// memcpy of rgbBytes into a reused buffer: the reference of the ratios.
inline void BM_Memcpy(benchmark::State &state)
{
    const size_t bytes = rgbBytes(state);
    const std::vector<unsigned char> in(bytes, 7);
    std::vector<unsigned char> out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

} // namespace TvBench
