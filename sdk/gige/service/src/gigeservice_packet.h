#pragma once

// Packet records of the service, and the pure checks on the driver's records
// (no I/O): a driver record is [u16 L little-endian][L frame bytes], the frame
// Ethernet II | IPv4 (20 bytes, no options) | UDP | payload in wire order.
// Records are untrusted: one under 42 frame bytes, longer than the read, or
// whose UDP length exceeds the captured bytes is refused, so nothing is ever
// read past a capture.

#include "gigeservice_config.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace GigeService {

// One received packet: the frame as captured (headers in host order), owned
// by a source queue, a callback job or the reader between read and queue.
struct GigePacket {
    GigePacket *next = nullptr; // towards the tail (newer)
    GigePacket *prev = nullptr; // towards the head (older)
    int udpLength = 0;          // the UDP length field, capped at kUdpLengthCap (header included)
    int portIndex = -1;         // registered port's position, for callback packets
    std::uint64_t tick = 0;     // Win::Clock milliseconds at the read
    std::uint32_t frameLength = 0;
    std::unique_ptr<std::uint8_t[]> frame;

    std::uint32_t sourceAddress() const; // the 4 address bytes as stored (network order)
    std::uint16_t destinationPort() const;
    // Bytes a take copies out: min(UDP length + 34, kFrameMax).
    std::size_t copyLength() const;
    // UDP payload bytes inside the capped length (0 when the UDP length is below 8).
    std::size_t payloadLength() const;
    const std::uint8_t *payload() const { return frame.get() + kPayloadOffset; }
    // Payload bytes start .. start + length - 1 equal the pattern (inside the payload only).
    bool payloadMatches(int start, const std::uint8_t *pattern, int length) const;
};

// The packet of a driver record of bytesRead bytes, its nine 16-bit header
// fields converted to host order; null for a refused record.
std::unique_ptr<GigePacket> packetFromRecord(const std::uint8_t *record, std::size_t bytesRead, std::uint64_t tick);

} // namespace GigeService
