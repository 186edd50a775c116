#pragma once

// The fake camera's own WLPP framing, written from the frame tables and not
// from the SDK's codec, so that a codec fault cannot hide on both sides.
// Little-endian throughout. TCP header: word 0 = magic 0xFA5A5F | version
// << 24 | kind << 28; word 1 = body length (24 bits) | type << 24; u16
// reserved; u16 sub-protocol. A media body on sub-protocol 0 starts with a
// 32-byte media header: [2] sub-code, [3] key flag, [4-7] data length,
// [16-23] timestamp in microseconds.

#include <cstddef>
#include <cstdint>
#include <string>

namespace wlppcam {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMediaHeaderSize = 32;
constexpr std::uint32_t kMagic = 0xFA5A5Fu;
constexpr std::uint8_t kTypeMedia = 1;
constexpr std::uint8_t kTypeText = 2;
constexpr std::uint8_t kTypeKeepAlive = 14;

struct FrameHeader {
    std::uint32_t magic = kMagic;
    std::uint8_t version = 1;
    std::uint8_t kind = 0;
    std::uint8_t type = 0;
    std::uint32_t length = 0; // body bytes, at most 0xFFFFFF
    std::uint16_t reserved = 0;
    std::uint16_t sub = 0;
};

// The 12 header bytes followed by body; header.length is written as given
// (a keep-alive may thus claim a length), masked to 24 bits.
std::string encodeFrame(const FrameHeader &header, const std::string &body);
// Reads 12 bytes at p.
FrameHeader decodeHeader(const std::uint8_t *p);

// A media body: the media header, then dataBytes of a counting pattern; the
// header's data length field is dataLength.
std::string mediaBody(std::uint8_t subCode, bool keyFrame, std::uint32_t dataLength, std::int64_t timestampUs,
                      std::size_t dataBytes);

// Splits a received byte stream into whole frames by their length fields.
class FrameSplitter
{
public:
    void feed(const char *bytes, std::size_t n) { m_pending.append(bytes, n); }
    // The next whole frame (header, body), false while it is incomplete.
    bool next(FrameHeader *header, std::string *body);
    std::size_t pendingBytes() const { return m_pending.size(); }

private:
    std::string m_pending;
};

std::string toHex(const std::string &bytes, std::size_t limit = std::string::npos);

} // namespace wlppcam
