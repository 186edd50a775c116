#pragma once

// The statistics endpoint's packets (pure, size-checked, no I/O).
//
// A packet of at least 16 bytes whose byte 4 is 3 and byte 5 is 0 is a
// register reply (byte 8: low byte of the register offset, bytes 12-15: u32
// value). Anything else is a piece of a 9216-byte statistics block: u32 LE at
// bytes 8-11 is the split count n; 0 = a whole block, 1..8 = the block's first
// n x 1024 bytes end the first packet, its other (9 - n) x 1024 bytes start
// the second.
//
// A block is nine 1024-byte sub-blocks, each a 16-byte header and u32 LE words;
// sub-blocks 0-7 give 252 words each, sub-block 8 its first 65: words 0-1023
// are the 32 x 32 cells (three 10-bit channel means, a << 20 | b << 10 | c),
// 1024-2047 the cells' over-exposure counts, 2048-2063 the frame histogram,
// 2064 the AE window's sum, 2065-2080 the window's histogram.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Orvikcamera {

constexpr size_t kStatsBlockBytes = 9216;
constexpr size_t kStatsSubBlockBytes = 1024;
constexpr size_t kStatsHeaderBytes = 16;
constexpr int kStatsWords = 2081;
constexpr int kStatsCells = 1024;
constexpr int kStatsBins = 16;
constexpr uint32_t kMaxSplit = 8;

struct RegisterReply
{
    uint8_t reg = 0;
    uint32_t value = 0;
};

// True (with the reply) when packet is a register reply.
bool parseRegisterReply(const uint8_t *packet, size_t length, RegisterReply &reply);
// The split count at bytes 8-11; packet holds at least 12 bytes.
uint32_t splitCount(const uint8_t *packet);

// Cell luma on 0..254: ((a + b + c) x 85) >> 10 of the three 10-bit means.
inline uint32_t cellLuma(uint32_t word)
{
    const uint32_t a = word >> 20 & 0x3FF, b = word >> 10 & 0x3FF, c = word & 0x3FF;
    return (a + b + c) * 85 >> 10;
}

// What the 2081 words of one block mean.
struct StatsWords
{
    std::array<uint32_t, kStatsCells> cellLuma{};
    std::array<float, kStatsCells> overExposure{};
    std::array<uint32_t, kStatsBins> histogram{};       // word >> 4
    uint32_t windowSum = 0;
    std::array<uint32_t, kStatsBins> windowHistogram{}; // word >> 4
};

// Word index i of block (kStatsBlockBytes long).
uint32_t statsWord(const uint8_t *block, int i);
void walkStatsBlock(const uint8_t *block, StatsWords &out);

// Which piece of a split block a packet is. The reader sees every packet in
// order and marks it; the sender's queue drops its oldest record when the
// sender falls behind, so halves are paired by their marks, never by their
// order in the queue.
struct StatsPiece
{
    enum Half : uint32_t { Unknown = 0, First = 1, Second = 2 };
    Half half = Unknown;
    uint32_t block = 0; // the split block's count, modulo 2^30

    // Carried as one queue record mark.
    uint32_t mark() const { return block << 2 | half; }
    static StatsPiece fromMark(uint32_t mark) { return {Half(mark & 3u), mark >> 2}; }
};

class StatsPieceTracker
{
public:
    // First and Second alternate over the split pieces, each pair numbered;
    // register replies, short packets, whole blocks and wrong splits are
    // Unknown (a wrong split starts over with a first half).
    StatsPiece next(const uint8_t *packet, size_t length);

private:
    bool m_second = false;
    uint32_t m_block = 0;
};

// Joins split packets into one block. One per device: two cameras' halves
// never meet.
class StatsBlockAssembler
{
public:
    enum Result { Complete, Waiting, WrongSplit, Unpaired };
    // packet holds kStatsBlockBytes. Complete: block() is whole. A first half
    // replaces a pending one whose second was lost; a second half without its
    // first (of the same block) is Unpaired and dropped. Unknown pieces
    // alternate.
    Result add(const uint8_t *packet, uint32_t &n, StatsPiece piece = {});
    const uint8_t *block() const { return m_block.data(); }
    void clearBlock() { m_block.fill(0); }
    bool waitingForSecond() const { return m_secondPending; }

private:
    std::array<uint8_t, kStatsBlockBytes> m_block{};
    bool m_secondPending = false;
    uint32_t m_pendingBlock = 0;
};

} // namespace Orvikcamera
