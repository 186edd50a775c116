/*
 * Decodes statistics packets and rebuilds blocks that arrive in two pieces. The tracker marks each
 * packet in arrival order, the assembler pairs halves by those marks, and the walk turns a whole
 * block into its values.
 */
#include "stats_packet.h"

#include <cstring>

namespace Orvikcamera {

namespace {

// A sub-block's 1024 bytes less the 16-byte header leave 1008, which is 252 words of 4 bytes.
constexpr int kWordsPerSubBlock = 252;

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

bool parseRegisterReply(const uint8_t *packet, size_t length, RegisterReply &reply)
{
    if (!packet || length < 16 || packet[4] != 3 || packet[5] != 0)
        return false;
    reply.reg = packet[8];
    reply.value = le32(packet + 12);
    return true;
}

uint32_t splitCount(const uint8_t *packet)
{
    return le32(packet + 8);
}

uint32_t statsWord(const uint8_t *block, int i)
{
    // Word 300 is word 48 of sub-block 1, at byte 1024 + 16 + 192 = 1232.
    const size_t sub = size_t(i / kWordsPerSubBlock), k = size_t(i % kWordsPerSubBlock);
    return le32(block + sub * kStatsSubBlockBytes + kStatsHeaderBytes + 4 * k);
}

void walkStatsBlock(const uint8_t *block, StatsWords &out)
{
    int i = 0;
    for (size_t sub = 0; sub < 9; ++sub) {
        const uint8_t *p = block + sub * kStatsSubBlockBytes + kStatsHeaderBytes;
        // Eight sub-blocks give 2016 words, so the second condition ends the ninth after 65.
        for (int k = 0; k < kWordsPerSubBlock && i < kStatsWords; ++k, ++i, p += 4) {
            const uint32_t w = le32(p);
            if (i < 1024)
                out.cellLuma[size_t(i)] = cellLuma(w);
            else if (i < 2048)
                out.overExposure[size_t(i - 1024)] = float(w);
            else if (i < 2064)
                out.histogram[size_t(i - 2048)] = w >> 4;
            else if (i == 2064)
                out.windowSum = w;
            else
                out.windowHistogram[size_t(i - 2065)] = w >> 4;
        }
    }
}

StatsPiece StatsPieceTracker::next(const uint8_t *packet, size_t length)
{
    RegisterReply reply;
    // Leaves m_second alone, so a register reply between two halves does not break their pairing.
    if (!packet || length < kStatsBlockBytes || parseRegisterReply(packet, length, reply))
        return {};
    const uint32_t n = splitCount(packet);
    if (n == 0 || n > kMaxSplit) {
        m_second = false;
        return {};
    }
    // Only a first half takes a new number; the mask keeps 30 bits because mark() shifts the
    // number left by two.
    if (!m_second)
        m_block = (m_block + 1) & 0x3FFFFFFFu;
    const StatsPiece piece{m_second ? StatsPiece::Second : StatsPiece::First, m_block};
    m_second = !m_second;
    return piece;
}

StatsBlockAssembler::Result StatsBlockAssembler::add(const uint8_t *packet, uint32_t &n, StatsPiece piece)
{
    n = splitCount(packet);
    if (n > kMaxSplit) {
        m_secondPending = false;
        return WrongSplit;
    }
    if (n == 0) {
        std::memcpy(m_block.data(), packet, kStatsBlockBytes);
        return Complete;
    }
    // With n 3, the last 3072 bytes of the first packet open the block and the first 6144 bytes of
    // the second complete it.
    const size_t head = n * kStatsSubBlockBytes;
    const bool second = piece.half == StatsPiece::Unknown ? m_secondPending : piece.half == StatsPiece::Second;
    if (second && (!m_secondPending || piece.block != m_pendingBlock)) {
        m_secondPending = false;
        return Unpaired;
    }
    if (!second) {
        std::memcpy(m_block.data(), packet + (kStatsBlockBytes - head), head);
        m_secondPending = true;
        m_pendingBlock = piece.block;
        return Waiting;
    }
    std::memcpy(m_block.data() + head, packet, kStatsBlockBytes - head);
    m_secondPending = false;
    return Complete;
}

} // namespace Orvikcamera
