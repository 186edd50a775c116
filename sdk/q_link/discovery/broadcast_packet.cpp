/*
 * Builds, checks and finds broadcast frames in plain byte buffers, with no I/O and no state of its
 * own. buildBroadcastFrame writes a frame, readBroadcastFrame validates one at a known position,
 * and scanBroadcast searches for that position and tells the caller how far to advance. Words are
 * put together byte by byte, so neither host byte order nor alignment matters.
 */
#include "broadcast_packet.h"

#include "hashes.h"
#include "qlinkconstants.h"

#include <cstdlib>
#include <cstring>

namespace qlink {

namespace {

constexpr std::uint32_t kWord0 = 0x01FA5A5Fu;

void put32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

std::uint32_t get32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint32_t checkWord(const std::uint8_t *p, std::size_t n)
{
    return 2u * dxHash(p, n);
}

} // namespace

bool buildBroadcastFrame(BufferRecord *frame, std::uint32_t code, const void *text, std::size_t n,
                         std::uint8_t randomByte)
{
    // The old buffer is released even when the build then fails, so frame must be initialised on
    // entry and holds no frame after a false return.
    bufferRelease(frame);
    if (n > kBroadcastMaxText)
        return false;
    const bool withBody = code >= kBroadcastAnswer && n >= 1 && text;
    const std::size_t body = withBody ? n : 0;
    const std::int32_t capacity = std::int32_t(body + 40);
    auto *data = static_cast<std::uint8_t *>(std::calloc(std::size_t(capacity), 1));
    if (!data)
        return false;
    // Code 4 with 5 bytes of text gives offset 25, word 1 = 0x02000019, capacity 45 and end 37.
    const std::uint32_t offset = std::uint32_t(kBroadcastHeaderBytes + body);
    put32(data, kWord0);
    put32(data + 4, offset | (code >= kBroadcastAnswer ? 2u : 0u) << 24);
    put32(data + 12, code);
    if (withBody)
        std::memcpy(data + kBroadcastHeaderBytes, text, body);
    std::uint8_t *trailer = data + offset;
    trailer[4] = randomByte;
    trailer[5] = std::uint8_t(kBroadcastTrailerMarker);
    trailer[6] = std::uint8_t(kBroadcastTrailerMarker >> 8);
    trailer[7] = std::uint8_t(kBroadcastTrailerMarker >> 16);
    // Each check word is written after the bytes it covers. Bytes left unwritten are zero from
    // calloc, and the check words include them.
    put32(trailer + 8, checkWord(trailer, 8));
    put32(data + 16, checkWord(data, 16));
    frame->data = data;
    frame->capacity = capacity;
    frame->start = 0;
    frame->end = std::int32_t(offset + kBroadcastTrailerBytes);
    return true;
}

std::uint32_t broadcastFrameCode(const BufferRecord &frame)
{
    // 0 stands for no frame, as no broadcast code has that value.
    return frame.data && frame.end >= std::int32_t(kBroadcastMinFrame) ? get32(frame.data + 12) : 0;
}

BroadcastRead readBroadcastFrame(const std::uint8_t *p, std::size_t n, BroadcastFrame *frame)
{
    if (n < kBroadcastMinFrame)
        return BroadcastRead::Incomplete;
    const std::uint32_t word0 = get32(p);
    if ((word0 & 0xFFFFFFu) != 0xFA5A5Fu || ((word0 >> 24) & 0xF) != 1 || (word0 >> 28) != 0
        || get32(p + 16) != checkWord(p, 16))
        return BroadcastRead::Bad;
    // The offset is used only after the header check word matched, and its bounds are tested
    // before the trailer is addressed.
    const std::uint32_t offset = get32(p + 4) & 0xFFFFFFu;
    if (offset < kBroadcastHeaderBytes || offset > kBroadcastMaxOffset)
        return BroadcastRead::Bad;
    if (n < offset + kBroadcastTrailerBytes)
        return BroadcastRead::Incomplete;
    const std::uint8_t *trailer = p + offset;
    const std::uint32_t marker = std::uint32_t(trailer[5]) | std::uint32_t(trailer[6]) << 8
        | std::uint32_t(trailer[7]) << 16;
    if (marker != kBroadcastTrailerMarker || get32(trailer + 8) != checkWord(trailer, 8))
        return BroadcastRead::Bad;
    frame->code = p[12];
    frame->length = offset + kBroadcastTrailerBytes;
    // Points into the caller's buffer, so it is valid only as long as those bytes stay.
    frame->body = p + kBroadcastHeaderBytes;
    frame->bodyLength = offset - kBroadcastHeaderBytes;
    return BroadcastRead::Good;
}

bool scanBroadcast(const std::uint8_t *p, std::size_t n, BroadcastFrame *frame, std::size_t *drop)
{
    *drop = 0;
    if (n < kBroadcastHeaderBytes)
        return false;
    std::size_t o = 0;
    while (o + 3 <= n && !(p[o] == 0x5F && p[o + 1] == 0x5A && p[o + 2] == 0xFA))
        ++o;
    if (o + 3 > n) {
        // Without a sync the tail is kept, as it may hold the start of one: 1500 bytes drop 1480
        // and keep 20. Shorter input drops nothing.
        if (n >= kBroadcastDatagram)
            *drop = n - kBroadcastHeaderBytes;
        return false;
    }
    if (n - o < kBroadcastMinFrame) {
        *drop = o;
        return false;
    }
    switch (readBroadcastFrame(p + o, n - o, frame)) {
    case BroadcastRead::Good:
        *drop = o + frame->length;
        return true;
    // Skipping a header's length past the false sync lets the next call search on instead of
    // meeting the same bytes again.
    case BroadcastRead::Bad:
        *drop = o + kBroadcastHeaderBytes;
        return false;
    case BroadcastRead::Incomplete:
        break;
    }
    *drop = o;
    return false;
}

} // namespace qlink
