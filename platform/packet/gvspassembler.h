#pragma once

// The stream mode of the packet driver stand-in: one camera stream's GVSP
// datagrams (leader, payload and trailer packets of one block id each) made
// into the frame records a stream device hands out:
//   [0..8)    counters: packets taken, packets missing (u32 little-endian)
//   [8..12)   camera address (network order)
//   [12..16)  status, little-endian: 1 complete, 0 incomplete
//   [106..114) the leader packet's GVSP header, as received
//   image (payload type 0x0001/0x4001): leader at 114 (36 bytes), payload at
//   150 (width x height x bits / 8 bytes), 16 trailer bytes after it;
//   raw (0x0002/0x4002): leader at 114 (20 bytes), payload at 134 (the
//   leader's size), 12 trailer bytes after it.
// A block whose trailer arrives with holes gives an incomplete record and
// stays open for the next few blocks, so that resent packets complete it
// (then a complete record follows). Without its leader a block gives a
// 134-byte incomplete record that names its block id at 108.
//
// Bounds: packets beyond the announced size, blocks larger than the record
// bound, malformed packets and the oldest of too many open blocks are dropped.

#include "packet_export.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace Pkt PKT_EXPORT {

class GvspAssembler
{
public:
    static constexpr std::size_t kMaxOpenBlocks = 4;
    static constexpr std::size_t kClosedBlocks = 16;

    GvspAssembler(std::uint32_t camera, std::size_t maxRecordBytes);

    // One datagram's UDP payload; finished records are appended to out.
    void add(const std::uint8_t *udp, std::size_t size, std::vector<std::vector<std::uint8_t>> &out);
    // Drops every open block.
    void reset();
    void setMaxRecordBytes(std::size_t bytes) { m_maxRecord = bytes; }
    std::size_t openBlocks() const { return m_blocks.size(); }

private:
    struct Block {
        std::vector<std::uint8_t> leader; // GVSP header and leader, as received
        std::map<std::uint32_t, std::vector<std::uint8_t>> packets; // payload data by packet id
        std::vector<std::uint8_t> trailer;
        std::uint32_t trailerId = 0;
        std::uint64_t size = 0;      // announced payload bytes
        bool image = false;
        bool reported = false;       // an incomplete record went out
        std::uint64_t order = 0;
    };

    bool complete(const Block &block) const;
    std::vector<std::uint8_t> record(std::uint16_t blockId, const Block &block, bool whole) const;
    void finish(std::uint16_t blockId, std::vector<std::vector<std::uint8_t>> &out);

    std::uint32_t m_camera;
    std::size_t m_maxRecord;
    // Blocks finished or refused lately: their late packets are ignored.
    void close(std::uint16_t blockId);
    bool closed(std::uint16_t blockId) const;

    std::map<std::uint16_t, Block> m_blocks;
    std::uint64_t m_order = 0;
    std::vector<std::uint16_t> m_closed; // ring of kClosedBlocks
    std::size_t m_closedNext = 0;
};

} // namespace Pkt
