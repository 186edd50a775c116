#pragma once

// A discovery acknowledgement frame (as the packet service delivers it) as a
// device entry: bytes 0-211 of the 248-byte payload, the numbers at 0, 4, 16
// and 20 turned to host order, the frame's IPv4 source written at 24.

#include "OrvikGigeCameraControl.h"

#include <cstddef>
#include <cstdint>

namespace GigeControl {

enum DiscoveryRefusal {
    kNotFromGvcpPort = -1,
    kBadDiscoveryStatus = -2,
    kNotDiscoveryAck = -3,
    kBadDiscoveryLength = -4, // also a datagram shorter than it claims
    kDuplicateDevice = -5,    // same MAC and source as an earlier entry
};

// 0 when the frame (capacity bytes) was taken into entry; earlier holds the
// `earlierCount` entries taken before.
int ParseDiscoveryAck(const std::uint8_t *frame, std::size_t capacity, const GigeDeviceEntry *earlier,
                      int earlierCount, GigeDeviceEntry &entry);

} // namespace GigeControl
