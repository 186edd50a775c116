/*
 * Reduces received bulk-in data to plain image bytes. One function finds the whole-packet length
 * of a transfer and splits off a response in its last packet; the other packs the image parts of
 * the packets together at the front of the same buffer, passes responses to the sink and notes
 * where frames begin and end.
 */
#include "fx3stream.h"

#include "fx3command.h"

#include <algorithm>
#include <cstring>

namespace Fx3 {

namespace {

std::uint16_t le16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

} // namespace

std::size_t trimTransfer(const std::uint8_t *data, std::size_t length, const std::uint8_t **response)
{
    if (response)
        *response = nullptr;
    // A 2500-byte transfer keeps 2048 bytes; if its second packet is a response, 1024 are kept and
    // response points at byte 1024.
    std::size_t kept = length - length % kPacketBytes;
    if (kept > 0 && isResponse(data + kept - kPacketBytes)) {
        kept -= kPacketBytes;
        if (response)
            *response = data + kept;
    }
    return kept;
}

SlotMarks analyseTransfer(std::uint8_t *data, std::size_t length, ResponseSink sink, void *context)
{
    SlotMarks marks;
    const std::size_t packets = length / kPacketBytes;
    std::uint8_t *write = data;
    for (std::size_t i = 0; i < packets; ++i) {
        const std::uint8_t *packet = data + i * kPacketBytes;
        const std::uint64_t magic = packetMagic(packet);
        if (magic == kResponseMagic) {
            if (sink)
                sink(context, packet);
            continue;
        }
        if (magic != kLeaderMagic && magic != kPayloadMagic && magic != kTrailerMagic)
            continue;
        // The limit keeps the copy inside the packet, as 24 + 1000 = 1024.
        const std::size_t count = std::min<std::size_t>(le16(packet + 18), kPacketImageBytes);
        if (magic == kLeaderMagic) {
            marks.leaderSeen = true;
            // Taken before the leader's own bytes are added, while frameEnd is taken after the
            // trailer's, so both packets count towards the frame. When a trailer precedes the last
            // leader, frameEnd is at most frameStart.
            marks.frameStart = marks.length;
            marks.hasLeader = true;
            marks.leader.width = le16(packet + 16);
            marks.leader.pixelFormat = packet[21];
            marks.leader.height = le16(packet + 22);
        }
        // The write position trails the packet being read by at least 24 bytes a packet.
        std::memmove(write, packet + kPacketImageOffset, count);
        write += count;
        marks.length += std::uint32_t(count);
        if (magic == kTrailerMagic) {
            marks.trailerSeen = true;
            marks.frameEnd = marks.length;
        }
    }
    return marks;
}

} // namespace Fx3
