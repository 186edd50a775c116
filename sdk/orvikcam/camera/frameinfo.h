#pragma once

// Frame information handed out with every frame (40 bytes): filled by the
// device layer (sequence, time stamp, the camera's trailer values) and the delivery.

#include <cstdint>

namespace orvikcam {

// Bits of FrameInfo::flags.
constexpr std::uint32_t kFrameInfoSequence = 0x01;
constexpr std::uint32_t kFrameInfoTimestamp = 0x02;
constexpr std::uint32_t kFrameInfoExposureTime = 0x04;
constexpr std::uint32_t kFrameInfoGain = 0x08;
constexpr std::uint32_t kFrameInfoBlackLevel = 0x10;
constexpr std::uint32_t kFrameInfoValue5 = 0x20; // u32 in averageBrightness

struct FrameInfo {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t flags;
    std::uint32_t sequence;
    std::uint64_t timestamp;
    std::uint32_t exposureTime; // microseconds
    std::uint16_t gain;         // percent
    std::uint16_t blackLevel;
    // Brightness the device measured itself (0..255), read by auto exposure
    // on models whose processor takes device statistics.
    std::int32_t averageBrightness;
    std::int32_t peakBrightness;
};
static_assert(sizeof(FrameInfo) == 40);

} // namespace orvikcam
