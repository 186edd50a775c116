/*
 * Collects the datagrams of one camera stream into blocks and turns each block into a frame
 * record. add() files a packet under its block id, in whatever order leader, payload and trailer
 * come, and then calls finish(), which stays silent until the trailer is known and then appends a
 * record to the caller's list. The open blocks share one map, and a ring of recently closed ids
 * keeps late packets from opening a block again. No lock is taken, so calls on one assembler must
 * not overlap.
 */
#include "gvspassembler.h"

#include <algorithm>
#include <cstring>

namespace Pkt {

namespace {

constexpr std::size_t kHeader = 8;
constexpr std::size_t kImageLeader = 36;
constexpr std::size_t kRawLeader = 20;
// Everything in a record but the payload: 106 + 8 + 36 + 16 = 166 for an image, 106 + 8 + 20 + 12
// = 146 for raw. These must stay in step with the layout built in record().
constexpr std::size_t kImageRecordExtra = 166;
constexpr std::size_t kRawRecordExtra = 146;
constexpr std::size_t kNoLeaderRecord = 134;
// Packet ids of one block: payload ids run from 1 below the trailer's.
constexpr std::uint32_t kMaxPacketId = 0x00FFFFFF;

std::uint16_t be16(const std::uint8_t *p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void putLe32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

bool isImage(std::uint16_t type) { return type == 0x0001 || type == 0x4001; }
bool isRaw(std::uint16_t type) { return type == 0x0002 || type == 0x4002; }

} // namespace

GvspAssembler::GvspAssembler(std::uint32_t camera, std::size_t maxRecordBytes)
    : m_camera(camera), m_maxRecord(maxRecordBytes)
{
}

void GvspAssembler::reset()
{
    m_blocks.clear();
    m_closed.clear();
    m_closedNext = 0;
}

// Erases the block, so references and iterators to it are dead afterwards and callers must return
// or look it up again. Once the ring is full, the new id replaces the oldest one.
void GvspAssembler::close(std::uint16_t blockId)
{
    m_blocks.erase(blockId);
    if (m_closed.size() < kClosedBlocks)
        m_closed.push_back(blockId);
    else
        m_closed[m_closedNext] = blockId;
    m_closedNext = (m_closedNext + 1) % kClosedBlocks;
}

bool GvspAssembler::closed(std::uint16_t blockId) const
{
    return std::find(m_closed.begin(), m_closed.end(), blockId) != m_closed.end();
}

// Comparing counts is enough to rule out holes: the map holds no duplicates, and add() keeps only
// ids from 1 to just below the trailer's. With trailer id 5, four packets must be present. Their
// bytes must also cover the announced size.
bool GvspAssembler::complete(const Block &block) const
{
    if (block.leader.empty() || block.trailerId == 0)
        return false;
    const std::uint32_t payloads = block.trailerId - 1;
    if (block.packets.size() != payloads)
        return false;
    std::uint64_t bytes = 0;
    for (const auto &[id, data] : block.packets)
        bytes += data.size();
    return bytes >= block.size;
}

std::vector<std::uint8_t> GvspAssembler::record(std::uint16_t blockId, const Block &block, bool whole) const
{
    std::vector<std::uint8_t> r;
    const std::uint32_t expected = block.trailerId > 0 ? block.trailerId - 1 : 0;
    const std::uint32_t missing = expected > block.packets.size() ? expected - std::uint32_t(block.packets.size()) : 0;
    if (block.leader.empty()) {
        r.assign(kNoLeaderRecord, 0);
        r[108] = std::uint8_t(blockId >> 8);
        r[109] = std::uint8_t(blockId);
    } else {
        const std::size_t leader = block.image ? kImageLeader : kRawLeader;
        const std::size_t at = kHeader + leader + 106;
        const std::size_t trailer = block.image ? 16 : 12;
        // Zero-filled first, so payload bytes that never came and a short trailer read as zeros.
        // The payload starts at 8 + 36 + 106 = 150 for an image and at 134 for raw.
        r.assign(at + std::size_t(block.size) + trailer, 0);
        std::memcpy(&r[106], block.leader.data(), kHeader + leader);
        std::size_t offset = 0;
        // The map iterates in ascending packet id, which puts packets back in order however they
        // arrived. The last one is cut at the announced size, so it cannot run into the trailer
        // bytes.
        for (const auto &[id, data] : block.packets) {
            (void)id;
            if (offset >= block.size)
                break;
            const std::size_t n = std::min<std::size_t>(data.size(), std::size_t(block.size) - offset);
            std::memcpy(&r[at + offset], data.data(), n);
            offset += data.size();
        }
        if (!block.trailer.empty())
            std::memcpy(&r[at + std::size_t(block.size)], block.trailer.data(), std::min(trailer, block.trailer.size()));
    }
    putLe32(&r[0], std::uint32_t(block.packets.size()));
    putLe32(&r[4], missing);
    std::memcpy(&r[8], &m_camera, 4);
    putLe32(&r[12], whole ? 1u : 0u);
    return r;
}

// Runs after each packet that add() accepts. A block with holes is reported once and stays open; a
// resent packet that fills the last hole then yields the complete record and closes the block. The
// record is built before close(), which destroys the block.
void GvspAssembler::finish(std::uint16_t blockId, std::vector<std::vector<std::uint8_t>> &out)
{
    const auto it = m_blocks.find(blockId);
    if (it == m_blocks.end() || it->second.trailerId == 0)
        return;
    Block &block = it->second;
    if (complete(block)) {
        out.push_back(record(blockId, block, true));
        close(blockId);
        return;
    }
    if (!block.reported) {
        out.push_back(record(blockId, block, false));
        block.reported = true;
    }
}

void GvspAssembler::add(const std::uint8_t *udp, std::size_t size, std::vector<std::vector<std::uint8_t>> &out)
{
    if (!udp || size < kHeader)
        return;
    const std::uint16_t blockId = be16(udp + 2);
    const std::uint8_t format = udp[4] & 0x0F;
    const std::uint32_t packetId = std::uint32_t(udp[5]) << 16 | std::uint32_t(udp[6]) << 8 | udp[7];
    // Block id 0 is refused here, as is any packet format other than leader (1), trailer (2) or
    // payload (3), before a block is opened for it.
    if (blockId == 0 || (format != 1 && format != 2 && format != 3))
        return;
    auto it = m_blocks.find(blockId);
    if (it == m_blocks.end()) {
        // Late packets of a finished block are ignored (ids come round again
        // only after kClosedBlocks other blocks).
        if (closed(blockId))
            return;
        // A new block: the oldest of too many open ones goes.
        if (m_blocks.size() >= kMaxOpenBlocks) {
            // Age comes from the order counter and not from the block id, because 16-bit ids wrap
            // round. The block that goes is closed without a record being made for it here.
            auto oldest = std::min_element(m_blocks.begin(), m_blocks.end(),
                                           [](const auto &a, const auto &b) { return a.second.order < b.second.order; });
            close(oldest->first);
        }
        it = m_blocks.emplace(blockId, Block{}).first;
        it->second.order = ++m_order;
    }
    Block &block = it->second;
    switch (format) {
    case 1: {
        // The first valid leader wins. The four extra bytes are needed to read the payload type at
        // offset 2 of the leader.
        if (packetId != 0 || !block.leader.empty() || size < kHeader + 4)
            return;
        const std::uint16_t type = be16(udp + kHeader + 2);
        std::uint64_t bytes = 0;
        if (isImage(type) && size >= kHeader + kImageLeader) {
            const std::uint32_t format32 = be32(udp + kHeader + 12);
            const std::uint64_t bits = (format32 >> 16) & 0xFF;
            // Bits per pixel sit in bits 16 to 23 of the pixel format: 0x010C0006 gives 0x0C = 12.
            // Adding 7 rounds up to whole bytes, so 5 x 1 pixels at 12 bits are 60 bits, (60 + 7)
            // / 8 = 8 bytes.
            bytes = (std::uint64_t(be32(udp + kHeader + 16)) * be32(udp + kHeader + 20) * bits + 7) / 8;
            block.image = true;
        } else if (isRaw(type) && size >= kHeader + kRawLeader) {
            bytes = std::uint64_t(be32(udp + kHeader + 12)) << 32 | be32(udp + kHeader + 16);
            block.image = false;
        } else {
            close(blockId);
            return;
        }
        const std::size_t extra = block.image ? kImageRecordExtra : kRawRecordExtra;
        // The size alone is compared first because a raw leader announces a full 64-bit value, and
        // adding the extra bytes to a huge one could wrap to a small number. A refused block is
        // closed, so its remaining packets are ignored.
        if (bytes == 0 || bytes > m_maxRecord || bytes + extra > m_maxRecord) {
            close(blockId);
            return;
        }
        block.size = bytes;
        block.leader.assign(udp, udp + kHeader + (block.image ? kImageLeader : kRawLeader));
        // Payload taken before the leader may now run past the size.
        std::uint64_t offset = 0;
        // Drops packets that start at or past the announced size. With 3000 bytes announced and
        // three packets of 1500, the offsets are 0, 1500 and 3000, so the third goes.
        for (auto p = block.packets.begin(); p != block.packets.end();) {
            if (offset >= bytes) {
                p = block.packets.erase(p);
                continue;
            }
            offset += p->second.size();
            ++p;
        }
        break;
    }
    case 3: {
        if (packetId == 0 || packetId > kMaxPacketId || (block.trailerId != 0 && packetId >= block.trailerId))
            return;
        if (block.packets.count(packetId) || size == kHeader)
            return; // duplicates and empty packets
        std::uint64_t before = 0;
        for (const auto &[id, data] : block.packets)
            if (id < packetId)
                before += data.size();
        // Until the leader gives the real size, the record bound limits how much payload a block
        // may gather. The test is on where the packet starts, so one that straddles the end is
        // kept whole and cut in record().
        const std::uint64_t bound = block.leader.empty() ? m_maxRecord : block.size;
        if (before >= bound || block.packets.size() >= kMaxPacketId)
            return;
        block.packets.emplace(packetId, std::vector<std::uint8_t>(udp + kHeader, udp + size));
        break;
    }
    case 2:
        if (block.trailerId != 0 || packetId == 0 || packetId > kMaxPacketId)
            return;
        // Packets at or past the trailer's id do not belong to the block.
        block.packets.erase(block.packets.lower_bound(packetId), block.packets.end());
        // Set once, as later trailers are refused. From here on payload ids at or above it are
        // turned away, and finish() starts to produce records.
        block.trailerId = packetId;
        // Keeps at most 16 bytes counted from the start of the datagram, GVSP header included; a
        // raw record uses only the first 12.
        block.trailer.assign(udp, udp + std::min<std::size_t>(size, 16));
        break;
    }
    finish(blockId, out);
}

} // namespace Pkt
