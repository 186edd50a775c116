#pragma once

// WLPP broadcast frames (one UDP datagram each), pure and size-checked:
// a 20-byte header, the body, a 12-byte trailer, little-endian.
//
// Header: word 0 = 0x01FA5A5F; word 1 = trailer offset (20 + body length,
// bits 0-23) | body type << 24 (2 for codes from 2, else 0); bytes 8-11 zero;
// u32 frame code; u32 header check word = 2 * dx(header bytes 0-15).
// Trailer: four zero bytes, one random byte, the 24-bit marker, u32 check
// word = 2 * dx(trailer bytes 0-7). The body is not covered.

#include "bufferrecord.h"

#include <cstddef>
#include <cstdint>

namespace qlink {

constexpr std::size_t kBroadcastHeaderBytes = 20;
constexpr std::size_t kBroadcastTrailerBytes = 12;
constexpr std::size_t kBroadcastMinFrame = kBroadcastHeaderBytes + kBroadcastTrailerBytes;
constexpr std::size_t kBroadcastMaxText = 1340;
constexpr std::uint32_t kBroadcastMaxOffset = 1368;
constexpr std::size_t kBroadcastDatagram = 1500;
constexpr std::int32_t kProtocolBroadcast = 22;

enum BroadcastCode : std::uint32_t {
    kBroadcastProbe = 1,
    kBroadcastAnswer = 2,
    kBroadcastClientData = 3,
    kBroadcastServerData = 4,
};

// A new frame buffer (capacity n + 40, start 0, end = frame length); only
// codes from 2 carry the text. False when n exceeds 1340 or out of memory.
bool buildBroadcastFrame(BufferRecord *frame, std::uint32_t code, const void *text, std::size_t n,
                         std::uint8_t randomByte);
std::uint32_t broadcastFrameCode(const BufferRecord &frame);

enum class BroadcastRead { Good, Bad, Incomplete };

struct BroadcastFrame {
    std::uint32_t code = 0;     // header byte 12
    std::size_t length = 0;     // trailer offset + 12
    const std::uint8_t *body = nullptr;
    std::size_t bodyLength = 0;
};

// Reads the frame starting at p (n bytes available).
BroadcastRead readBroadcastFrame(const std::uint8_t *p, std::size_t n, BroadcastFrame *frame);

// One step over a receive buffer: the sync on 5F 5A FA, then the frame
// there. Returns true with *frame when a good frame was found; *drop is the
// number of leading bytes to drop either way.
bool scanBroadcast(const std::uint8_t *p, std::size_t n, BroadcastFrame *frame, std::size_t *drop);

} // namespace qlink
