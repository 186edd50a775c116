/*
 * Decodes GVSP packets from whole service frames and turns leaders into host-order structs.
 * decodePacket gets past the Ethernet, IPv4 and UDP headers through Gvcp::decodeFrame and fills
 * pointers into the caller's frame, so the frame must outlive the PacketView. The swap functions
 * read a fixed 44 or 28 bytes of UDP payload, which the caller must have made sure of.
 * expectedSize takes a leader that is already swapped.
 */
#include "gvsp_packet.h"

#include "gvcp_packet.h"

#include <cstring>

namespace Gvsp {

bool decodePacket(const std::uint8_t *frame, std::size_t capacity, PacketView &packet)
{
    Gvcp::FrameView view;
    if (!Gvcp::decodeFrame(frame, capacity, view) || view.udpBytes < kHeaderBytes)
        return false;
    PacketView p;
    p.status = Gvcp::readBe16(view.udp);
    p.blockId = Gvcp::readBe16(view.udp + 2);
    p.formatByte = view.udp[4];
    p.packetId = std::uint32_t(view.udp[5]) << 16 | std::uint32_t(view.udp[6]) << 8 | view.udp[7];
    // udpBytes leaves out the 8-byte UDP header; adding it back gives the UDP length field, 52 for
    // a 44-byte leader.
    p.udpLength = std::uint16_t(view.udpBytes + 8);
    p.udp = view.udp;
    p.data = view.udp + kHeaderBytes;
    p.dataBytes = view.udpBytes - kHeaderBytes;
    packet = p;
    return true;
}

namespace {

// The fields both leader kinds share: header, payload type, timestamp.
template <typename L>
L swapCommon(const std::uint8_t *wire)
{
    L l;
    // Copying everything first keeps the format byte, packet id and reserved bytes as received;
    // only the numbers are overwritten below.
    std::memcpy(&l, wire, sizeof l);
    l.status = Gvcp::readBe16(wire + 0);
    l.blockId = Gvcp::readBe16(wire + 2);
    l.payloadType = Gvcp::readBe16(wire + 10);
    l.timestampHigh = Gvcp::readBe32(wire + 12);
    l.timestampLow = Gvcp::readBe32(wire + 16);
    return l;
}

} // namespace

Leader swapLeader(const std::uint8_t *wire)
{
    Leader l = swapCommon<Leader>(wire);
    l.pixelFormat = Gvcp::readBe32(wire + 20);
    l.width = Gvcp::readBe32(wire + 24);
    l.height = Gvcp::readBe32(wire + 28);
    l.offsetX = Gvcp::readBe32(wire + 32);
    l.offsetY = Gvcp::readBe32(wire + 36);
    l.paddingX = Gvcp::readBe16(wire + 40);
    l.paddingY = Gvcp::readBe16(wire + 42);
    return l;
}

RawLeader swapRawLeader(const std::uint8_t *wire)
{
    RawLeader l = swapCommon<RawLeader>(wire);
    l.payloadSizeHigh = Gvcp::readBe32(wire + 20);
    l.payloadSizeLow = Gvcp::readBe32(wire + 24);
    return l;
}

std::uint64_t expectedSize(const Leader &leader)
{
    const std::uint64_t pixels = std::uint64_t(leader.width) * leader.height;
    const unsigned b = bitsPerPixel(leader.pixelFormat);
    if (b <= 8)
        return pixels;
    // Covers 10 and 12 bits alike: 640 x 480 gives 307200 pixels and 460800 bytes.
    if (b <= 12)
        return pixels * 3 / 2;
    if (b <= 16)
        return 2 * pixels;
    return 0;
}

} // namespace Gvsp
