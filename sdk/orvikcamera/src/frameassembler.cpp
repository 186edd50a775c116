/*
 * Rebuilds raw frames from a stream of numbered packets. Packet 1 starts a frame, payloads are
 * appended until the geometry's limit is reached, and packet n adds the tail and hands the frame
 * over. The buffer is reused for the next frame, so the callback has to finish with the bytes or
 * copy them before it returns.
 */
#include "frameassembler.h"

#include <glog/logging.h>

#include <cstring>

namespace Orvikcamera {

namespace {

constexpr size_t kPacketBytes = 16384;

} // namespace

FrameAssembler::FrameAssembler(uint8_t *buffer, size_t size) : m_buffer(buffer), m_size(size) {}

void FrameAssembler::add(const uint8_t *data, size_t size, const FrameGeometry &g, std::atomic<uint16_t> &temperature,
                         const std::function<void(const uint8_t *, uint32_t)> &complete)
{
    if (g.generation != m_generation) { // the size changed under the frame in progress
        m_generation = g.generation;
        reset();
        m_packets = 0;
    }
    const int n = int(g.dataPacketsPerFrame);
    if (!m_buffer || m_size < size_t(n) * FrameGeometry::kPayloadBytes)
        return; // a buffer cut short (tests) holds no frame
    const int64_t limit = g.fullPacketBytes();
    for (size_t p = 0; p + kPacketBytes <= size; p += kPacketBytes) {
        const uint8_t *packet = data + p;
        const int number = packetNumber(packet);
        if (number < 1 || number > n)
            continue;
        if (number == 1) {
            m_packets = 0;
            reset();
            temperature = uint16_t(data[12] | data[13] << 8); // the transfer's first packet
        }
        // Surplus packets count too, which is how a duplicate shows up at packet n. With n = 4, a
        // limit of 3 payloads and packet 2 lost, packet 4 is stored as the third payload, no frame
        // is completed, and the next packet 1 starts over.
        ++m_packets;
        if (m_bytes < limit) {
            std::memcpy(m_buffer + m_offset, packet + 16, FrameGeometry::kPayloadBytes);
            m_offset += FrameGeometry::kPayloadBytes;
            m_bytes += FrameGeometry::kPayloadBytes;
            continue;
        }
        if (number != n)
            continue;
        if (m_packets != n) {
            LOG(WARNING) << "wrong packnum" << m_packets;
            continue;
        }
        const int64_t tail = int64_t(g.frameBytes) - m_bytes;
        if (tail > 0)
            std::memcpy(m_buffer + size_t(n - 1) * FrameGeometry::kPayloadBytes, packet + 16, size_t(tail));
        complete(m_buffer, g.frameBytes);
        reset();
    }
}

} // namespace Orvikcamera
