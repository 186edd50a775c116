#pragma once

// Exposure state that the AE sender shares with the exposure exports. The
// single words are atomics; the core's records and the staging arrays are
// used only under the instance's core mutex.

#include "aecore.h"
#include "stats_packet.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Orvikcamera {

struct AeLoopState
{
    std::atomic<uint32_t> autoExposureOn{0};   // the loop runs only at 1
    std::atomic<uint16_t> currentGain{0};      // as last given or computed
    std::atomic<float> lastExposureTime{0.0f}; // milliseconds
    std::atomic<uint32_t> currentVmax{2250};   // sensor lines a frame
    std::atomic<bool> sdkLogOn{false};
    std::atomic<uint32_t> microscopeMode{0};
    std::atomic<int32_t> lastTarget{120};      // the target the core last accepted
    std::atomic<float> minExposureTime{0.012f};
    std::atomic<float> maxExposureTime{5000.0f};
    std::atomic<float> gamma{1.0f};

    // Under the core mutex.
    StatsWords staging;
    std::array<uint32_t, kStatsBins> statsHistogram{};
    std::array<uint32_t, kStatsCells> statsCells{};
    std::array<float, kStatsCells> statsOverExposure{};
    AeStatBuffers buffers{};
    AeStats stats{};
    AeResult result{};

    // Points the core's records at the arrays: 16 bins, 1024 cells, mode 1,
    // zero window; the result zeroed.
    void resetRecords()
    {
        buffers = AeStatBuffers{statsHistogram.data(), statsCells.data(), statsOverExposure.data(), kStatsBins,
                                kStatsCells};
        stats = AeStats{&buffers, 0, 0, 0, 0, 1};
        result = AeResult{0.0, 0};
    }
};

// Per device: the split-block joiner and the black-level read-back.
struct AeDeviceState
{
    StatsBlockAssembler block;
    bool blackLevelPending = false;
    int blackLevelReplies = 0;
    int blackLevels[3] = {0, 0, 0}; // red, green, blue
};

} // namespace Orvikcamera
