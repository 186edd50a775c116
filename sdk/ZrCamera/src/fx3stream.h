#pragma once

// The FX3 bulk-in stream as bytes, no I/O: trimming a finished transfer to
// whole packets, and compacting its leader, payload and trailer packets in
// place into plain image bytes with the marks where frames start and end.

#include <cstddef>
#include <cstdint>

namespace Fx3 {

constexpr std::size_t kPacketImageOffset = 24;
constexpr std::size_t kPacketImageBytes = 1000; // payload length fields above this count as this

struct LeaderFields
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pixelFormat = 0;
};

// What the analysis of one transfer leaves (offsets into the compacted bytes).
struct SlotMarks
{
    std::uint32_t length = 0;     // image bytes at the start of the buffer
    bool leaderSeen = false;
    bool trailerSeen = false;
    std::uint32_t frameStart = 0; // first image byte of the frame begun by the last leader
    std::uint32_t frameEnd = 0;   // just past the last image byte of the frame ended by the last trailer
    bool hasLeader = false;
    LeaderFields leader;          // the last leader's fields
};

// Called with each response packet (1024 bytes, valid during the call only).
using ResponseSink = void (*)(void *context, const std::uint8_t *packet);

// The whole-packet length of a finished transfer of length bytes; when its
// last whole packet is a response, that packet is left out too and returned
// through response (else null).
std::size_t trimTransfer(const std::uint8_t *data, std::size_t length, const std::uint8_t **response);

// Compacts the whole packets of data[0, length) in place: each leader,
// payload and trailer packet yields its image bytes (payload length, at most
// 1000); responses go to sink (may be null); other packets are skipped.
SlotMarks analyseTransfer(std::uint8_t *data, std::size_t length, ResponseSink sink, void *context);

} // namespace Fx3
