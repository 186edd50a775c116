#pragma once

// The fake camera's own broadcast framing (one UDP datagram a frame),
// written from the frame table and not from the SDK's codec: 20-byte header
// (word 0 0x01FA5A5F; word 1 trailer offset | body type << 24; zero; u32
// code; u32 2*dx(bytes 0-15)), the body, a 12-byte trailer (four zero bytes,
// a random byte, the 24-bit marker, u32 2*dx(trailer bytes 0-7)). dx takes
// its constants from the SDK's constants header.

#include <cstddef>
#include <cstdint>
#include <string>

namespace wlppcam {

// How an answer frame is spoilt for the tests of the reader's checks.
enum class BroadcastFault { None, Trailer, Check, Offset19, Offset1369 };

std::uint32_t dx(const std::uint8_t *p, std::size_t n);
std::string encodeBroadcast(std::uint32_t code, const std::string &body, BroadcastFault fault = BroadcastFault::None);
// The code of a good frame at the start of bytes, or 0.
std::uint32_t decodeBroadcastCode(const std::string &bytes, std::string *body);

} // namespace wlppcam
