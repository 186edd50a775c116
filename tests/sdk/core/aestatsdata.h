#pragma once
// Statistics records for the auto-exposure tests: caller-owned buffers of
// 1024 cells and 16 bins, as the camera SDK provides them.

#include "aecore.h"

#include <array>
#include <cstdint>

struct AeStatsData
{
    std::array<uint32_t, 16> histogram{};
    std::array<uint32_t, 1024> cells{};
    std::array<float, 1024> over{};
    AeStatBuffers buffers{};
    AeStats stats{};

    AeStatsData()
    {
        buffers = AeStatBuffers{histogram.data(), cells.data(), over.data(), 16, 1024};
        stats = AeStats{&buffers, 0, 0, 0, 0, 1};
    }
    AeStatsData(const AeStatsData &) = delete;
    AeStatsData &operator=(const AeStatsData &) = delete;

    // Every cell at luma, all pixels in luma's bin.
    void setUniform(uint32_t luma, uint32_t pixels = 100000)
    {
        histogram.fill(0);
        histogram[luma / 16 < 16 ? luma / 16 : 15] = pixels;
        cells.fill(luma);
    }
};
