#pragma once

// GigE Vision Stream Protocol (GVSP) codec: pure, size-checked decoders of
// the packets the packet service delivers (whole Ethernet frames, see
// gvcp_packet.h). No sockets, no clocks.
//
// Wire facts: the 8-byte GVSP header at UDP payload offset 0 (frame offset
// 42): status u16, block id u16, packet format byte (low 4 bits: 1 leader,
// 2 trailer, 3 payload), packet id (24 bits), all big-endian; a payload
// packet's data follows the header (frame offset 50), so its data length is
// the UDP length minus 16. An image leader is a 44-byte UDP payload (UDP
// length 52): the header, then reserved u16, payload type u16, timestamp
// (two u32), pixel format, width, height, offset x, offset y (u32 each),
// padding x and y (u16 each).

#include <cstddef>
#include <cstdint>

namespace Gvsp {

enum Format : std::uint8_t {
    kFormatLeader = 1,
    kFormatTrailer = 2,
    kFormatPayload = 3,
};

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kLeaderBytes = 44;       // UDP payload of an image leader, header included
constexpr std::uint16_t kLeaderUdpLength = 52; // UDP header + kLeaderBytes

struct PacketView {
    std::uint16_t status = 0;
    std::uint16_t blockId = 0;
    std::uint8_t formatByte = 0;               // as received
    std::uint32_t packetId = 0;
    std::uint16_t udpLength = 0;
    const std::uint8_t *udp = nullptr;         // the UDP payload (GVSP header first)
    const std::uint8_t *data = nullptr;        // after the header
    std::size_t dataBytes = 0;
    std::uint8_t format() const { return formatByte & 0x0F; }
};

// A GVSP packet in a service frame of capacity bytes; false when the frame
// is short, its UDP length runs past capacity or the payload is shorter
// than the GVSP header.
bool decodePacket(const std::uint8_t *frame, std::size_t capacity, PacketView &packet);

// The leader's 44 bytes with their numbers in host order (the library's
// frame information has this layout).
struct Leader {
    std::uint16_t status;
    std::uint16_t blockId;
    std::uint8_t formatByte;
    std::uint8_t packetId[3];                  // big-endian, as received
    std::uint8_t reserved[2];                  // as received
    std::uint16_t payloadType;
    std::uint32_t timestampHigh;
    std::uint32_t timestampLow;
    std::uint32_t pixelFormat;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t offsetX;
    std::uint32_t offsetY;
    std::uint16_t paddingX;
    std::uint16_t paddingY;
};
static_assert(sizeof(Leader) == kLeaderBytes, "GVSP leader is 44 bytes");

// The 44 wire bytes of a leader (UDP payload) to host order.
Leader swapLeader(const std::uint8_t *wire);

// A raw-data leader (28 bytes: header, reserved u16, payload type u16,
// timestamp and payload size as two u32 each, high first) in host order.
constexpr std::size_t kRawLeaderBytes = 28;
struct RawLeader {
    std::uint16_t status;
    std::uint16_t blockId;
    std::uint8_t formatByte;
    std::uint8_t packetId[3];                  // big-endian, as received
    std::uint8_t reserved[2];                  // as received
    std::uint16_t payloadType;
    std::uint32_t timestampHigh;
    std::uint32_t timestampLow;
    std::uint32_t payloadSizeHigh;
    std::uint32_t payloadSizeLow;
};
static_assert(sizeof(RawLeader) == kRawLeaderBytes, "GVSP raw leader is 28 bytes");

RawLeader swapRawLeader(const std::uint8_t *wire);

// Bits per pixel of a pixel format (bits 16..23); whether it is the 10-bit
// packed mono format (12 bits per pixel, low 4 bits 4).
constexpr unsigned bitsPerPixel(std::uint32_t pixelFormat) { return (pixelFormat >> 16) & 0xFF; }
constexpr bool isMono10Packed(std::uint32_t pixelFormat) { return (pixelFormat & 0x0F) == 4; }

// Packed bytes a frame of this leader carries: w * h for up to 8 bits,
// w * h * 3 / 2 up to 12, 2 * w * h up to 16, else 0. 64-bit: never wraps.
std::uint64_t expectedSize(const Leader &leader);

} // namespace Gvsp
