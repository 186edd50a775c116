#pragma once

#include "orvikcamdevice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Orvikcamera {

// The packet number at bytes 8-9 of an image packet (little-endian).
inline uint16_t packetNumber(const uint8_t *packet)
{
    return uint16_t(packet[8] | packet[9] << 8);
}

// Joins numbered packets into raw frames: payloads in arrival order up to the
// frame's full packets, then the tail of packet N. A frame with more or fewer
// packets is lost ("wrong packnum" when packet N comes after too many).
class FrameAssembler
{
public:
    FrameAssembler(uint8_t *buffer, size_t size);
    // The frame in progress is dropped.
    void reset() { m_offset = m_bytes = 0; }
    // One transfer of whole 16384-byte packets; complete gets each finished
    // frame. temperature takes the transfer's first packet's bytes 12-13 when
    // a frame starts in it.
    void add(const uint8_t *data, size_t size, const FrameGeometry &geometry, std::atomic<uint16_t> &temperature,
             const std::function<void(const uint8_t *, uint32_t)> &complete);

private:
    uint8_t *m_buffer;
    size_t m_size;
    int64_t m_offset = 0, m_bytes = 0;
    int m_packets = 0;
    uint64_t m_generation = ~uint64_t(0);
};

} // namespace Orvikcamera
