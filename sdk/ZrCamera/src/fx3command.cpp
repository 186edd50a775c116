/*
 * Builds and seals command blocks and picks the packets that answer them out of received data. A
 * block starts zero-filled and gets a CRC over its first 1021 bytes; the same two check bytes,
 * echoed at the end of a response packet, tie the answer to its command. A block therefore has to
 * be sealed after its last change and before its check bytes are used for a search. The functions
 * work on the caller's memory and share nothing but a constant table.
 */
#include "fx3command.h"

#include <algorithm>
#include <cstring>

namespace Fx3 {

namespace {

// Each entry is the CRC of a single byte, shifted out from the low bit as the reflected polynomial
// requires: entry 1 becomes 0xA001 after the first step and ends as 0xC0C1.
constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = std::uint16_t(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? std::uint16_t((c >> 1) ^ 0xA001) : std::uint16_t(c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

} // namespace

std::uint16_t crc16Arc(const std::uint8_t *data, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
        crc = std::uint16_t((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

std::uint16_t sealBlock(std::uint8_t *block)
{
    // The sum stops short of the check bytes, so sealing an unchanged block again gives the same
    // result.
    const std::uint16_t crc = crc16Arc(block, 1021);
    block[1021] = std::uint8_t(crc >> 8);
    block[1022] = std::uint8_t(crc);
    return crc;
}

Block makeBlock(std::uint8_t code, const std::uint8_t *payload, std::size_t length)
{
    Block block{};
    // A longer payload is cut without notice, which keeps the copy clear of the check bytes. The
    // length field holds the cut size, high byte first: 1017 is stored as 03 F9.
    length = std::min(length, kMaxPayloadBytes);
    block[0] = kBlockMark;
    block[1] = code;
    block[2] = std::uint8_t(length >> 8);
    block[3] = std::uint8_t(length);
    if (length)
        std::memcpy(block.data() + 4, payload, length);
    return block;
}

Block makeReadDsnBlock()
{
    const std::uint8_t payload[1] = {0x01};
    return makeBlock(kCodeReadDsn, payload, 1);
}

Block makeIicTextBlock(std::uint32_t reg)
{
    // The register goes out high byte first, so 0x0140 is sent as 00 00 01 40.
    const std::uint8_t payload[10] = {0x00, 0x00, 0x01, std::uint8_t(kIicTextDevice | 1),
                                      std::uint8_t(reg >> 24), std::uint8_t(reg >> 16),
                                      std::uint8_t(reg >> 8), std::uint8_t(reg),
                                      0x00, std::uint8_t(kIicTextBytes)};
    return makeBlock(kCodeIicRead, payload, sizeof payload);
}

std::uint64_t packetMagic(const std::uint8_t *packet)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | packet[i];
    return v;
}

bool isResponse(const std::uint8_t *packet)
{
    return packetMagic(packet) == kResponseMagic;
}

bool answers(const std::uint8_t *packet, std::uint8_t high, std::uint8_t low)
{
    return isResponse(packet) && packet[1022] == high && packet[1023] == low;
}

int parseAnswer(const std::uint8_t *data, std::size_t length, std::uint8_t high, std::uint8_t low,
                std::uint8_t *answer, std::int32_t *status)
{
    bool others = false;
    // The division drops a partial packet at the end, and searching backwards lets the newest of
    // several matching answers win. Under 1024 bytes the loop does not run and the result is
    // kNoAnswer.
    for (std::size_t n = length / kPacketBytes; n > 0; --n) {
        const std::uint8_t *packet = data + (n - 1) * kPacketBytes;
        if (!isResponse(packet))
            continue;
        if (packet[1022] == high && packet[1023] == low) {
            // Packet byte 1022 lands at answer byte 1014, so the copy ends with the echo. Without
            // a match neither answer nor status is touched.
            std::memcpy(answer, packet + kAnswerOffset, kAnswerBytes);
            if (status)
                *status = std::int32_t(kAnswerBytes);
            return kOk;
        }
        others = true;
    }
    return others ? kOtherAnswers : kNoAnswer;
}

const std::uint8_t *findAnswerForward(const std::uint8_t *data, std::size_t length, std::uint8_t high,
                                      std::uint8_t low)
{
    for (std::size_t off = 0; off + kPacketBytes <= length; off += kPacketBytes)
        if (answers(data + off, high, low))
            return data + off;
    return nullptr;
}

std::array<std::uint8_t, kPacketBytes> makeResponse(const std::uint8_t *answer, std::size_t length, std::uint8_t high,
                                                    std::uint8_t low)
{
    std::array<std::uint8_t, kPacketBytes> packet{};
    for (int i = 0; i < 8; ++i)
        packet[i] = std::uint8_t(kResponseMagic >> (8 * i));
    length = std::min(length, kAnswerBytes);
    if (length)
        std::memcpy(packet.data() + kAnswerOffset, answer, length);
    // Written after the copy, or a full-length answer would overwrite the echo.
    packet[1022] = high;
    packet[1023] = low;
    return packet;
}

} // namespace Fx3
