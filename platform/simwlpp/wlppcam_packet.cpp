/*
 * Packs and unpacks the 12-byte frame header, builds media bodies with a predictable pattern, and
 * cuts a received stream back into frames. The splitter collects bytes until the header and the
 * body length it states are both there. Neither decoding nor splitting checks the magic, so the
 * length field alone sets the frame boundaries.
 */
#include "wlppcam_packet.h"

namespace wlppcam {

namespace {

void putU32(std::string &out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

std::uint32_t getU32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

std::string encodeFrame(const FrameHeader &header, const std::string &body)
{
    std::string out(kHeaderSize, '\0');
    // Each field is masked to its width, so an oversized value loses its high bits instead of
    // spilling into its neighbour.
    putU32(out, 0, (header.magic & 0xFFFFFFu) | std::uint32_t(header.version & 0xF) << 24 |
                       std::uint32_t(header.kind & 0xF) << 28);
    putU32(out, 4, (header.length & 0xFFFFFFu) | std::uint32_t(header.type & 0xF) << 24);
    out[8] = char(header.reserved & 0xFF);
    out[9] = char(header.reserved >> 8);
    out[10] = char(header.sub & 0xFF);
    out[11] = char(header.sub >> 8);
    return out + body;
}

FrameHeader decodeHeader(const std::uint8_t *p)
{
    const std::uint32_t word0 = getU32(p);
    const std::uint32_t word1 = getU32(p + 4);
    FrameHeader header;
    header.magic = word0 & 0xFFFFFFu;
    header.version = std::uint8_t((word0 >> 24) & 0xF);
    header.kind = std::uint8_t(word0 >> 28);
    header.length = word1 & 0xFFFFFFu;
    header.type = std::uint8_t((word1 >> 24) & 0xF);
    header.reserved = std::uint16_t(p[8] | p[9] << 8);
    header.sub = std::uint16_t(p[10] | p[11] << 8);
    return header;
}

std::string mediaBody(std::uint8_t subCode, bool keyFrame, std::uint32_t dataLength, std::int64_t timestampUs,
                      std::size_t dataBytes)
{
    std::string body(kMediaHeaderSize + dataBytes, '\0');
    body[2] = char(subCode);
    body[3] = keyFrame ? 1 : 0;
    putU32(body, 4, dataLength);
    // The timestamp goes low half first. It is made unsigned before the shift, so -1 gives
    // 0xFFFFFFFF in both halves.
    putU32(body, 16, std::uint32_t(std::uint64_t(timestampUs) & 0xFFFFFFFFu));
    putU32(body, 20, std::uint32_t(std::uint64_t(timestampUs) >> 32));
    for (std::size_t i = 0; i < dataBytes; ++i)
        body[kMediaHeaderSize + i] = char(i & 0xFF);
    return body;
}

bool FrameSplitter::next(FrameHeader *header, std::string *body)
{
    if (m_pending.size() < kHeaderSize)
        return false;
    const FrameHeader h = decodeHeader(reinterpret_cast<const std::uint8_t *>(m_pending.data()));
    // With 30 bytes pending and a length of 10, one call takes 22 and the next returns false on
    // the 8 left. Until a frame is whole, the outputs and the pending bytes stay untouched.
    if (m_pending.size() < kHeaderSize + h.length)
        return false;
    *header = h;
    body->assign(m_pending, kHeaderSize, h.length);
    m_pending.erase(0, kHeaderSize + h.length);
    return true;
}

std::string toHex(const std::string &bytes, std::size_t limit)
{
    static const char digits[] = "0123456789abcdef";
    // The limit counts input bytes, not digits: a limit of 4 gives at most 8 characters.
    const std::size_t n = bytes.size() < limit ? bytes.size() : limit;
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = std::uint8_t(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

} // namespace wlppcam
