#pragma once

// Fixed values of the wireless link SDK, shared by the SDK, the fake WLPP
// camera and the test tools (which read this file); nothing copies them.

#include <cstdint>

namespace qlink {

// The mixing hash dx: multiplier, seeds of the older (a) and newer (b)
// running value, and the constant subtracted from a negative step.
constexpr std::uint32_t kDxMultiplier = 0x2F0B3C6Du;
constexpr std::uint32_t kDxSeedA = 0x6A09E667u;
constexpr std::uint32_t kDxSeedB = 0x3C6EF372u;
constexpr std::uint32_t kDxReduction = 0x5BE0CD19u;

// Start value of the fingerprint hash js (the map's fingerprint).
constexpr std::uint32_t kJsSeed = 1315423911u;

// The 24-bit marker in bytes 5-7 of a broadcast frame's trailer (little-endian).
constexpr std::uint32_t kBroadcastTrailerMarker = 0xC35AA5u;

} // namespace qlink
