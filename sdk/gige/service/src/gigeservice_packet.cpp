/*
 * Turns one driver record into an owned packet and answers questions about its bytes.
 * packetFromRecord checks every length before it copies, then swaps the listed header fields in
 * place, so the accessors can read them low byte first with le16. They rely on those checks and
 * repeat none of them, so a packet built another way must hold a full header and already swapped
 * fields.
 */
#include "gigeservice_packet.h"

#include <algorithm>
#include <cstring>

namespace GigeService {

namespace {

constexpr std::size_t kHostOrderFields[] = {12, 16, 18, 20, 24, 34, 36, 38, 40};

std::uint16_t le16(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }

} // namespace

std::uint32_t GigePacket::sourceAddress() const
{
    std::uint32_t address;
    std::memcpy(&address, frame.get() + 26, 4);
    return address;
}

std::uint16_t GigePacket::destinationPort() const { return le16(frame.get() + 36); }

std::size_t GigePacket::copyLength() const
{
    return std::size_t(std::min(udpLength + kFrameHeader, kFrameMax));
}

std::size_t GigePacket::payloadLength() const { return udpLength < 8 ? 0 : std::size_t(udpLength - 8); }

bool GigePacket::payloadMatches(int start, const std::uint8_t *pattern, int length) const
{
    if (start < 0 || length < 1 || !pattern || std::size_t(start) + std::size_t(length) > payloadLength())
        return false;
    return std::memcmp(payload() + start, pattern, std::size_t(length)) == 0;
}

std::unique_ptr<GigePacket> packetFromRecord(const std::uint8_t *record, std::size_t bytesRead, std::uint64_t tick)
{
    if (!record || bytesRead < 2)
        return nullptr;
    const std::size_t captured = le16(record);
    if (captured + 2 > bytesRead || captured < std::size_t(kPayloadOffset))
        return nullptr;
    const std::uint8_t *wire = record + 2;
    // The UDP length is still in wire order here, so its high byte comes first. With 60 captured
    // bytes and a 34-byte frame header, 26 is the largest length accepted.
    const std::size_t udpField = std::size_t(wire[38]) << 8 | wire[39];
    if (udpField + kFrameHeader > captured)
        return nullptr;
    auto packet = std::make_unique<GigePacket>();
    packet->frame = std::make_unique<std::uint8_t[]>(captured);
    std::memcpy(packet->frame.get(), wire, captured);
    // Swapping the copy leaves the caller's record untouched. Addresses are not in the list and
    // keep their wire order.
    for (const std::size_t at : kHostOrderFields)
        std::swap(packet->frame[at], packet->frame[at + 1]);
    packet->frameLength = std::uint32_t(captured);
    packet->udpLength = int(std::min<std::size_t>(udpField, std::size_t(kUdpLengthCap)));
    packet->tick = tick;
    return packet;
}

} // namespace GigeService
