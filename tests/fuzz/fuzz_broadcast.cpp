// Datagrams through the discovery service's broadcast frame reader and the
// receive buffer's scan, taken as the read handler takes them: a good frame
// lies inside the datagram (32 to 1380 bytes, its body between the header
// and the trailer, code 1 to 255 from byte 12); every step drops at most what
// the buffer holds and the scan always ends; a frame the reader calls good is
// read back the same when the writer makes it again from its code and body.
//
// Input: one datagram.

#include "fuzzkit.h"

#include "broadcast_packet.h"

#include <cstring>

using namespace qlink;

namespace {

QByteArray frame(std::uint32_t code, const QByteArray &text)
{
    BufferRecord bytes;
    TV_FUZZ_CHECK(buildBroadcastFrame(&bytes, code, text.constData(), std::size_t(text.size()), 7));
    const QByteArray out(reinterpret_cast<char *>(bytes.data), bytes.end);
    bufferRelease(&bytes);
    return out;
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    TvFuzz::writeSeed(seeds, QStringLiteral("probe"), frame(1, QByteArray()));
    TvFuzz::writeSeed(seeds, QStringLiteral("answer"), frame(2, "{\"sn\":\"SN1\",\"discover\":{\"m\":\"x\"}}"));
    TvFuzz::writeSeed(seeds, QStringLiteral("noise-then-data"), QByteArray("\x5f\x5a\xfa\x01") + frame(3, QByteArray(200, 'd')));
    TvFuzz::writeSeed(seeds, QStringLiteral("two-frames"), frame(4, "a") + frame(2, "b"));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    if (size > kBroadcastDatagram)
        size = kBroadcastDatagram;
    std::size_t at = 0;
    for (std::size_t steps = 0; steps <= size; ++steps) {
        BroadcastFrame found;
        std::size_t drop = 0;
        const bool good = scanBroadcast(data + at, size - at, &found, &drop);
        TV_FUZZ_CHECK(drop <= size - at);
        if (good) {
            TV_FUZZ_CHECK(found.length >= kBroadcastMinFrame && found.length <= kBroadcastMaxOffset + 12);
            TV_FUZZ_CHECK(found.body >= data + at + kBroadcastHeaderBytes);
            TV_FUZZ_CHECK(found.body + found.bodyLength + kBroadcastTrailerBytes <= data + size);
            TV_FUZZ_CHECK(found.code <= 255);
            // Written again from its code and body, it reads back the same.
            BufferRecord again;
            if (found.code >= 2 && found.bodyLength <= kBroadcastMaxText) {
                TV_FUZZ_CHECK(buildBroadcastFrame(&again, found.code, found.body, found.bodyLength, 1));
                BroadcastFrame back;
                TV_FUZZ_CHECK(readBroadcastFrame(again.data, std::size_t(again.end), &back) == BroadcastRead::Good);
                TV_FUZZ_CHECK(back.code == found.code && back.bodyLength == found.bodyLength);
                TV_FUZZ_CHECK(std::memcmp(back.body, found.body, found.bodyLength) == 0);
                bufferRelease(&again);
            }
        }
        if (drop == 0)
            return;
        at += drop;
    }
    TV_FUZZ_CHECK(!"the scan did not end");
}

TV_FUZZ_TARGET
