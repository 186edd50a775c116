#pragma once

// The simulated GigE Vision camera's stream: the GVSP packets of one frame
// (UDP payloads), with its own encoder (never the SDKs' codec, so a shared
// mistake cannot pass), and the faults a test asks for.
//
// A frame of block id b: an image leader (44 bytes), payload packets 1 ..
// n of at most dataBytes each, a trailer (16 bytes) with packet id n + 1.
// Its packed data are seeded: byte i is gvspByte(seed, b, i), so a test
// computes the frame the camera sent. Packed sizes: w * h up to 8 bits per
// pixel, w * h * 3 / 2 up to 12, 2 * w * h up to 16, above it whole bytes
// per pixel (3 * w * h at 24).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simgige {

enum class GvspFaultKind {
    Drop,              // payload packet `packet` not sent
    Duplicate,         // payload packet `packet` sent twice
    Status,            // payload packet `packet` carries status 0x8006
    ForeignBlock,      // payload packet `packet` carries block id + 1
    LongLeader,        // the leader is 8 bytes longer (UDP length 60)
    TrailerAboveN,     // the trailer's id is above the receiver's capacity
    EmptyFirstPayload, // an empty packet 1 goes before the frame's first payload
    HugeSize,          // the leader announces 65536 x 65536 pixels
};

// A fault hits the frames whose block id is a multiple of `every`.
struct GvspFault {
    GvspFaultKind kind = GvspFaultKind::Drop;
    std::uint32_t every = 1;
    std::uint32_t packet = 1;
};

struct GvspFrame {
    std::uint16_t blockId = 1;
    std::uint32_t width = 64;
    std::uint32_t height = 48;
    std::uint32_t pixelFormat = 0x01080001; // Mono8
    std::size_t dataBytes = 1464;           // per payload packet
    std::uint32_t seed = 1;
    std::uint64_t timestamp = 0;
    std::uint32_t offsetX = 0; // leader bytes 24-27, 28-31
    std::uint32_t offsetY = 0;
};

std::uint8_t gvspByte(std::uint32_t seed, std::uint16_t blockId, std::size_t i);
std::size_t gvspPackedBytes(const GvspFrame &frame);
// The frame's packed data, as the camera sends it.
std::vector<std::uint8_t> gvspImage(const GvspFrame &frame);
// UDP payloads of the frame in sending order, with the faults that hit it.
std::vector<std::vector<std::uint8_t>> gvspPackets(const GvspFrame &frame, const std::vector<GvspFault> &faults = {});
// Parses "drop", "duplicate", "status", "foreign-block", "long-leader",
// "trailer-above-n", "empty-first-payload", "huge-size" with optional
// ":EVERY[:PACKET]"; false when unknown.
bool parseGvspFault(const char *text, GvspFault &fault);

} // namespace simgige
