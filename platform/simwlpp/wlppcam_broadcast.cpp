/*
 * Builds and reads broadcast frames, with a dx check over the header and another over the trailer.
 * The encoder fills each part before computing its check, and can spoil one chosen detail while
 * the rest stays consistent. The decoder verifies the header before it uses the offset found
 * there, then the trailer at that offset.
 */
#include "wlppcam_broadcast.h"

#include "qlinkconstants.h"

#include <cstdlib>

namespace wlppcam {

namespace {

void put(std::string &out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

std::uint32_t get(const std::string &in, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(in[at + std::size_t(i)]);
    return v;
}

const std::uint8_t *bytesOf(const std::string &s, std::size_t at)
{
    return reinterpret_cast<const std::uint8_t *>(s.data()) + at;
}

} // namespace

std::uint32_t dx(const std::uint8_t *p, std::size_t n)
{
    std::uint32_t older = qlink::kDxSeedA;
    std::uint32_t newer = qlink::kDxSeedB;
    for (std::size_t i = 0; i < n; ++i) {
        // Sign extension matters: byte 0xFF enters the product as -1, not 255. The unsigned
        // arithmetic then wraps modulo 2^32.
        const auto signedByte = std::int32_t(static_cast<std::int8_t>(p[i]));
        std::uint32_t step = ((std::uint32_t(signedByte) * qlink::kDxMultiplier) ^ newer) + older;
        if (step >= 0x80000000u)
            step -= qlink::kDxReduction;
        older = newer;
        newer = step;
    }
    return newer;
}

std::string encodeBroadcast(std::uint32_t code, const std::string &body, BroadcastFault fault)
{
    // Codes 0 and 1 drop the body and carry body type 0. With code 2 and a 5-byte body the offset
    // is 25, so word 1 is 0x02000019.
    const std::string text = code >= 2 ? body : std::string();
    std::uint32_t offset = std::uint32_t(20 + text.size());
    if (fault == BroadcastFault::Offset19)
        offset = 19;
    else if (fault == BroadcastFault::Offset1369)
        offset = 1369;
    std::string out(20, '\0');
    put(out, 0, 0x01FA5A5Fu);
    put(out, 4, offset | (code >= 2 ? 2u : 0u) << 24);
    put(out, 12, code);
    put(out, 16, 2u * dx(bytesOf(out, 0), 16));
    out += text;
    std::string trailer(12, '\0');
    trailer[4] = char(std::rand() & 0xFF);
    std::uint32_t marker = qlink::kBroadcastTrailerMarker;
    // Changed before the check is computed, so the check still matches and only the marker is
    // wrong.
    if (fault == BroadcastFault::Trailer)
        marker ^= 0x010000u;
    trailer[5] = char(marker & 0xFF);
    trailer[6] = char((marker >> 8) & 0xFF);
    trailer[7] = char((marker >> 16) & 0xFF);
    std::uint32_t check = 2u * dx(bytesOf(trailer, 0), 8);
    if (fault == BroadcastFault::Check)
        check ^= 1u;
    put(trailer, 8, check);
    // Pads or cuts header and body to 1369 bytes, so the trailer really sits at the claimed
    // offset.
    if (fault == BroadcastFault::Offset1369)
        out.resize(1369, ' ');
    return out + trailer;
}

std::uint32_t decodeBroadcastCode(const std::string &bytes, std::string *body)
{
    if (bytes.size() < 32 || get(bytes, 0) != 0x01FA5A5Fu || get(bytes, 16) != 2u * dx(bytesOf(bytes, 0), 16))
        return 0;
    const std::uint32_t offset = get(bytes, 4) & 0xFFFFFFu;
    // The trailer may start right after the header but no later than 1368, and its 12 bytes must
    // be present; bytes after it are ignored.
    if (offset < 20 || offset > 1368 || bytes.size() < offset + 12)
        return 0;
    const std::string trailer = bytes.substr(offset, 12);
    const std::uint32_t marker = std::uint32_t(std::uint8_t(trailer[5])) | std::uint32_t(std::uint8_t(trailer[6])) << 8
        | std::uint32_t(std::uint8_t(trailer[7])) << 16;
    if (marker != qlink::kBroadcastTrailerMarker || get(trailer, 8) != 2u * dx(bytesOf(trailer, 0), 8))
        return 0;
    if (body)
        *body = bytes.substr(20, offset - 20);
    return get(bytes, 12) & 0xFF;
}

} // namespace wlppcam
