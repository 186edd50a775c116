// What a GigE camera sends the SDK, fed the way the manager and the stream
// side take it: the discovery description (head, full reading, value rules),
// the command channel's replies (responses, broadcast replies, events,
// notifications, query results), image packet headers, and a frame put
// together from a packet list with its trailer.
//
// Refused means: the reader answers false, logs why (descriptions), and the
// caller's frame buffer is not written; accepted means the values the rest of
// the SDK relies on hold. A frame is copied whole within the buffer's
// capacity or not at all.
//
// Input: the first byte picks the reader; the rest is the datagram (or, for
// frames, a small packet-list script: see fuzzFrame).

#include "fuzzkit.h"

#include "gige_checks.h"
#include "gige_engine.h"
#include "gige_frame.h"
#include "gige_packet.h"
#include "gigecamerainfo.h"
#include "sdklog.h"
#include "simgigedescription.h"

#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

std::atomic<int> g_lines{0};
void countLine(const char *) { ++g_lines; }

enum Reader : uint8_t { Description, Reply, Frame, Readers };

QByteArray bytesOf(uint8_t reader, const gige::Bytes &b)
{
    QByteArray out(1, char(reader));
    out.append(reinterpret_cast<const char *>(b.data()), int(b.size()));
    return out;
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    // Descriptions as the simulated camera encodes them (the reply from byte 4 on).
    simgige::SimDescription plain;
    plain.key = "seed-key";
    simgige::SimDescription mono = plain;
    mono.flags |= 0x10;
    mono.headerKind = 1;
    mono.trailerFields = {{0, 32}, {1, 28}, {2, 20}, {3, 16}, {4, 14}, {5, 12}};
    mono.parameters.push_back({54, 1, 25500, 100});
    mono.parameters.push_back({55, 0, 65535, 0});
    mono.parameters.push_back({56, 0, 4094, 10});
    simgige::SimDescription isp = plain;
    isp.flags |= 0x40000 | 0x20;
    isp.ispOffsets = {0, 0, 2, 2, 4, 4};
    int n = 0;
    for (const simgige::SimDescription *d : {&plain, &mono, &isp}) {
        const gige::Bytes reply = d->discoveryReply();
        TvFuzz::writeSeed(seeds, QStringLiteral("description-%1").arg(n++),
                          bytesOf(Description, gige::Bytes(reply.begin() + 4, reply.end())));
    }
    // Replies: a response, a broadcast reply, an event, a notification, an image header.
    gige::Bytes response = gige::header(3, 'R');
    response.resize(12 + 1288);
    gige::writeU32(&response[4], 17);
    response[12 + 8] = 5;
    TvFuzz::writeSeed(seeds, QStringLiteral("response"), bytesOf(Reply, response));
    gige::Bytes broadcast = gige::header(0, 'R');
    broadcast.resize(24 + 16);
    TvFuzz::writeSeed(seeds, QStringLiteral("broadcast"), bytesOf(Reply, broadcast));
    gige::Bytes event = gige::header(3, 'E');
    event.resize(16);
    gige::writeU32(&event[8], 0x2);
    TvFuzz::writeSeed(seeds, QStringLiteral("event"), bytesOf(Reply, event));
    gige::Bytes notify = gige::header(3, 'N');
    notify.resize(28);
    TvFuzz::writeSeed(seeds, QStringLiteral("notify"), bytesOf(Reply, notify));
    gige::Bytes image(16 + 64, 0x5A);
    image[0] = 'X';
    image[1] = 'W';
    image[3] = 0;
    gige::writeU32(&image[4], 7);
    gige::writeU32(&image[8], 1);
    gige::writeU32(&image[12], 4);
    TvFuzz::writeSeed(seeds, QStringLiteral("image"), bytesOf(Reply, image));
    // A frame: 4 packets of 100 bytes, a 32-byte trailer.
    QByteArray frame(1, char(Frame));
    frame += QByteArray("\x10\x00\x0a\x00\x20\x00", 6); // width 16, height 10, trailer 32
    frame += QByteArray("\x00\x20\x01\x1c\x02\x14\x03\x10\x04\x0e\x05\x0c", 12);
    for (int p = 0; p < 4; ++p)
        frame += char(100);
    frame += QByteArray(400, '\x33');
    TvFuzz::writeSeed(seeds, QStringLiteral("frame"), frame);
}

namespace {

void fuzzDescription(const uint8_t *data, size_t size)
{
    gige::GigeCameraInfo head;
    if (head.parseHead(data, size) >= 0)
        TV_FUZZ_CHECK(head.key.size() <= size && head.serial.size() <= size);
    gige::GigeCameraInfo info;
    std::size_t headerSize = 0;
    g_lines = 0;
    if (!gige::gige_unpack(info, headerSize, data, size, AF_INET)) {
        TV_FUZZ_CHECK(g_lines > 0); // a refusal says so
        return;
    }
    TV_FUZZ_CHECK(headerSize == 16 || headerSize == 18);
    TV_FUZZ_CHECK(!info.model.empty());
    TV_FUZZ_CHECK(!info.resolutions.empty() && info.resolutions.size() <= 16);
    TV_FUZZ_CHECK(!info.parameters.empty());
    g_lines = 0;
    if (!gige::fix_camera(info, "127.0.0.1")) {
        TV_FUZZ_CHECK(g_lines > 0);
        return;
    }
    const uint64_t sensor = info.flags & 0x7;
    TV_FUZZ_CHECK(sensor == 1 || sensor == 2 || sensor == 4);
    TV_FUZZ_CHECK(info.ioLines <= 4);
    TV_FUZZ_CHECK(info.defaultResolution < info.resolutions.size());
    const uint64_t firstArea = uint64_t(info.resolutions[0].width) * info.resolutions[0].height;
    for (const auto &r : info.resolutions) {
        TV_FUZZ_CHECK(r.ratioDenominator >= 1 && r.ratioNumerator >= r.ratioDenominator);
        TV_FUZZ_CHECK(uint32_t(r.width * r.height) <= uint32_t(firstArea));
    }
    for (const auto &p : info.parameters)
        TV_FUZZ_CHECK(p.minimum <= p.defaultValue && p.defaultValue <= p.maximum);
    for (const auto &t : info.trailerFields)
        TV_FUZZ_CHECK(t.offset > 0);
    TV_FUZZ_CHECK(info.flashRegions.size() >= 3);
}

void fuzzReply(const uint8_t *data, size_t size)
{
    std::uint32_t sequence = 0;
    gige::Bytes responseData;
    if (gige::parseResponse(data, size, sequence, responseData)) {
        TV_FUZZ_CHECK(size >= 12 && responseData.size() == size - 12);
        TV_FUZZ_CHECK(std::memcmp(responseData.data(), data + 12, responseData.size()) == 0);
        for (std::uint32_t code : {2u, 4u, 58u, 0x4004u, 0x4109u, 0x4009u, 0x4010u, 0x77u}) {
            const std::uint32_t p0 = size > 12 ? data[12] : 0;
            const gige::Bytes out = gige::unpackQueryResult(code, p0, responseData);
            TV_FUZZ_CHECK(out.size() <= responseData.size());
            if (code == 0x4010)
                TV_FUZZ_CHECK(out.size() <= p0);
        }
    }
    gige::BroadcastReply broadcast;
    if (gige::parseBroadcastReply(data, size, broadcast))
        TV_FUZZ_CHECK(size >= 24 && broadcast.data.size() == size - 24);
    gige::EventPacket event;
    if (gige::parseEvent(data, size, event))
        TV_FUZZ_CHECK(size >= 16);
    gige::NotifyPacket notify;
    if (gige::parseNotify(data, size, notify))
        TV_FUZZ_CHECK(size >= 28);
    for (std::size_t headerSize : {std::size_t(16), std::size_t(18)}) {
        gige::ImageHeader h;
        // The header only: the engine itself tests the numbers against its bounds.
        if (gige::parseImageHeader(data, size, headerSize, h))
            TV_FUZZ_CHECK(h.payloadOffset == headerSize && headerSize <= size);
    }
}

// Script: u16 width, u16 height (each taken modulo 1025), u16 trailer length, six (id, offset) byte
// pairs of trailer fields, then one length byte a packet (0xFF ends the list;
// at most 64) and the payload bytes, dealt out to the packets in order.
void fuzzFrame(const uint8_t *data, size_t size)
{
    if (size < 18)
        return;
    // Frames up to 1024 x 1024 (the buffer is the harness's, not the parser's).
    const std::uint32_t width = (data[0] | data[1] << 8) % 1025, height = (data[2] | data[3] << 8) % 1025;
    gige::GigeCameraInfo info;
    info.trailerLength = std::uint32_t(data[4] | data[5] << 8);
    for (int i = 0; i < 6; ++i)
        info.trailerFields.push_back({std::uint16_t(data[6 + 2 * i] % 8), std::int16_t(std::int8_t(data[7 + 2 * i]))});
    info.tickFrequency = 1000.0;
    size_t at = 18;
    std::vector<std::uint32_t> lengths;
    while (at < size && data[at] != 0xFF && lengths.size() < 64)
        lengths.push_back(data[at++] * 4u);
    if (at < size)
        ++at;
    const uint8_t *payload = data + at;
    const size_t payloadBytes = size - at;
    // Packets in buffers of their own, their payloads cut from the input.
    std::vector<std::vector<uint8_t>> storage(lengths.size());
    std::vector<gige::GPkt> packets(lengths.size());
    std::vector<const gige::GPkt *> table(lengths.size());
    size_t from = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const size_t n = std::min<size_t>(lengths[i], payloadBytes - std::min(from, payloadBytes));
        storage[i].assign(payload + from, payload + from + n);
        from += n;
        packets[i].payload = storage[i].data();
        packets[i].length = std::uint32_t(n);
        table[i] = (lengths[i] == 4 && (i & 1)) ? nullptr : &packets[i]; // some slots empty
    }
    const size_t capacity = std::size_t(width) * height + info.trailerLength;
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> block(capacity + kGuard, 0xA5);
    orvikcam::FrontBuffer buffer;
    buffer.data = block.data();
    buffer.capacity = capacity;
    const bool ok = gige::assembleFrame(table.data(), table.size(), buffer, info, width, height);
    for (size_t i = capacity; i < block.size(); ++i)
        TV_FUZZ_CHECK(block[i] == 0xA5); // never past the capacity
    if (!ok) {
        for (size_t i = 0; i < capacity; ++i)
            TV_FUZZ_CHECK(block[i] == 0xA5); // a refused frame writes nothing
        TV_FUZZ_CHECK(buffer.info.flags == 0);
        return;
    }
    size_t sum = 0, copied = 0;
    for (const gige::GPkt *p : table)
        if (p) {
            if (p->length)
                TV_FUZZ_CHECK(std::memcmp(block.data() + copied, p->payload, p->length) == 0);
            copied += p->length;
            sum += p->length;
        }
    TV_FUZZ_CHECK(sum >= gige::expectedFrameBytes(buffer, info, width, height) && sum <= capacity);
}

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    static const bool once = [] {
        TvFuzz::routeSdkLog(&countLine);
        return true;
    }();
    (void)once;
    if (size < 1)
        return;
    switch (data[0] % Readers) {
    case Description:
        fuzzDescription(data + 1, size - 1);
        break;
    case Reply:
        fuzzReply(data + 1, size - 1);
        break;
    default:
        fuzzFrame(data + 1, size - 1);
        break;
    }
}

TV_FUZZ_TARGET
