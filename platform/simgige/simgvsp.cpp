/*
 * Turns a frame description into the ordered UDP payloads of its stream. gvspPackets generates the
 * image from the frame's format and seed, cuts it into pieces and wraps each in the same 8-byte
 * big-endian header. Faults are matched by block id while packets are built, so they alter the
 * packets but not the image a test recomputes. No state is kept between calls: equal frames and
 * faults give equal packets.
 */
#include "simgvsp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace simgige {

namespace {

void be16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

void be32(std::uint8_t *p, std::uint32_t v)
{
    // be16 keeps only the low 16 bits, so the second call can pass v whole: 0x01080001 becomes 01
    // 08 00 01.
    be16(p, v >> 16);
    be16(p + 2, v);
}

// Bytes 0-1, the status, stay 0 unless a caller overwrites them; the id keeps its low 24 bits. The
// body starts zeroed, so callers write just the fields they need.
std::vector<std::uint8_t> packet(std::uint16_t blockId, std::uint8_t format, std::uint32_t id, std::size_t body)
{
    std::vector<std::uint8_t> out(8 + body, 0);
    be16(&out[2], blockId);
    out[4] = format;
    out[5] = std::uint8_t(id >> 16);
    out[6] = std::uint8_t(id >> 8);
    out[7] = std::uint8_t(id);
    return out;
}

bool hits(const GvspFault &f, std::uint16_t blockId)
{
    // The zero test must come first, or the modulo would divide by zero; every = 0 thus disables a
    // fault.
    return f.every != 0 && blockId % f.every == 0;
}

} // namespace

std::uint8_t gvspByte(std::uint32_t seed, std::uint16_t blockId, std::size_t i)
{
    // i * 31 repeats every 256 bytes; i >> 8 shifts each such run by one. With seed 1 and block 1,
    // byte 0 is 18 and byte 256 is 19.
    return std::uint8_t(i * 31 + blockId * 17 + seed + (i >> 8));
}

std::size_t gvspPackedBytes(const GvspFrame &frame)
{
    const std::size_t pixels = std::size_t(frame.width) * frame.height;
    const unsigned bits = (frame.pixelFormat >> 16) & 0xFF;
    // Above 16 bits a pixel takes whole bytes (RGB8 3, BGRa8 4).
    return bits <= 8 ? pixels : bits <= 12 ? pixels * 3 / 2 : bits <= 16 ? 2 * pixels : pixels * ((bits + 7) / 8);
}

std::vector<std::uint8_t> gvspImage(const GvspFrame &frame)
{
    std::vector<std::uint8_t> out(gvspPackedBytes(frame));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = gvspByte(frame.seed, frame.blockId, i);
    return out;
}

std::vector<std::vector<std::uint8_t>> gvspPackets(const GvspFrame &frame, const std::vector<GvspFault> &faults)
{
    // Only the first listed fault of a kind that hits this block counts, so a second Drop for the
    // same frame has no effect.
    auto fault = [&](GvspFaultKind kind) -> const GvspFault * {
        for (const GvspFault &f : faults)
            if (f.kind == kind && hits(f, frame.blockId))
                return &f;
        return nullptr;
    };
    std::vector<std::vector<std::uint8_t>> out;
    const bool longLeader = fault(GvspFaultKind::LongLeader) != nullptr;
    std::vector<std::uint8_t> leader = packet(frame.blockId, 1, 0, longLeader ? 44 : 36);
    std::uint8_t *l = leader.data() + 8;
    be16(l + 2, 0x0001); // image
    be32(l + 4, std::uint32_t(frame.timestamp >> 32));
    be32(l + 8, std::uint32_t(frame.timestamp));
    be32(l + 12, frame.pixelFormat);
    const bool huge = fault(GvspFaultKind::HugeSize) != nullptr;
    be32(l + 16, huge ? 65536 : frame.width);
    be32(l + 20, huge ? 65536 : frame.height);
    be32(l + 24, frame.offsetX);
    be32(l + 28, frame.offsetY);
    out.push_back(std::move(leader));

    const std::vector<std::uint8_t> image = gvspImage(frame);
    const std::size_t step = std::max<std::size_t>(frame.dataBytes, 1);
    // Rounds up: 3072 bytes at 1464 give 3 packets, the last with 144 bytes. An empty image gives
    // 0, and the trailer then has id 1.
    const std::uint32_t count = std::uint32_t((image.size() + step - 1) / step);
    if (fault(GvspFaultKind::EmptyFirstPayload))
        out.push_back(packet(frame.blockId, 3, 1, 0));
    for (std::uint32_t id = 1; id <= count; ++id) {
        const std::size_t at = std::size_t(id - 1) * step;
        const std::size_t bytes = std::min(step, image.size() - at);
        std::vector<std::uint8_t> p = packet(frame.blockId, 3, id, bytes);
        std::memcpy(p.data() + 8, image.data() + at, bytes);
        auto at_packet = [&](GvspFaultKind kind) {
            const GvspFault *f = fault(kind);
            return f && f->packet == id;
        };
        // Tested first, so Drop wins over the other packet faults; the id is still used up,
        // leaving a gap.
        if (at_packet(GvspFaultKind::Drop))
            continue;
        if (at_packet(GvspFaultKind::Status))
            be16(p.data(), 0x8006);
        if (at_packet(GvspFaultKind::ForeignBlock))
            be16(p.data() + 2, std::uint16_t(frame.blockId + 1));
        // Pushed after the header edits, so a duplicate carries the same altered status or block
        // id.
        out.push_back(p);
        if (at_packet(GvspFaultKind::Duplicate))
            out.push_back(p);
    }
    std::uint32_t trailerId = count + 1;
    if (fault(GvspFaultKind::TrailerAboveN))
        trailerId = std::uint32_t(image.size() / step) + 11; // capacity N = size / data + 10
    std::vector<std::uint8_t> trailer = packet(frame.blockId, 2, trailerId, 8);
    be16(trailer.data() + 10, 0x0001);
    be32(trailer.data() + 12, frame.height);
    out.push_back(std::move(trailer));
    return out;
}

bool parseGvspFault(const char *text, GvspFault &fault)
{
    static const std::pair<const char *, GvspFaultKind> kinds[] = {
        {"drop", GvspFaultKind::Drop},
        {"duplicate", GvspFaultKind::Duplicate},
        {"status", GvspFaultKind::Status},
        {"foreign-block", GvspFaultKind::ForeignBlock},
        {"long-leader", GvspFaultKind::LongLeader},
        {"trailer-above-n", GvspFaultKind::TrailerAboveN},
        {"empty-first-payload", GvspFaultKind::EmptyFirstPayload},
        {"huge-size", GvspFaultKind::HugeSize},
    };
    const std::string s = text;
    const std::string name = s.substr(0, s.find(':'));
    GvspFault f;
    bool known = false;
    for (const auto &k : kinds)
        if (name == k.first) {
            f.kind = k.second;
            known = true;
        }
    if (!known)
        return false;
    unsigned every = 1, id = 1;
    const int n = std::sscanf(s.c_str() + name.size(), ":%u:%u", &every, &id);
    // A bare name keeps 1 and 1, but "drop:" is refused; "drop:3:2" hits packet 2 of every third
    // block. On failure the caller's fault is untouched.
    if (s.size() > name.size() && n < 1)
        return false;
    f.every = every;
    f.packet = id;
    fault = f;
    return true;
}

} // namespace simgige
