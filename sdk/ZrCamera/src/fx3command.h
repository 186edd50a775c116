#pragma once

// The FX3 cameras' command channel as bytes, no I/O: 1023-byte command blocks
// sealed with CRC-16/ARC, the 1024-byte stream packet kinds and the search for
// a command's answer among received packets. Shared by the SDK and the
// simulated camera.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Fx3 {

constexpr std::size_t kBlockBytes = 1023;
constexpr std::size_t kPacketBytes = 1024;
constexpr std::size_t kAnswerBytes = 1016;     // packet bytes 8..1023
constexpr std::size_t kAnswerOffset = 8;
constexpr std::size_t kMaxPayloadBytes = 1017; // bytes 4..1020
constexpr std::uint8_t kBlockMark = 0x80;

// Bytes 0-7 of a stream packet as a little-endian u64.
constexpr std::uint64_t kResponseMagic = 0xF20355AAAA5503F2ull;
constexpr std::uint64_t kLeaderMagic = 0xF30255AAAA5502F3ull;
constexpr std::uint64_t kPayloadMagic = 0xF40255AAAA5502F4ull;
constexpr std::uint64_t kTrailerMagic = 0xF50255AAAA5502F5ull;

constexpr std::uint8_t kCodeReadDsn = 0;
constexpr std::uint8_t kCodeIicRead = 6;
constexpr std::uint8_t kIicTextDevice = 0xA0;
constexpr std::size_t kIicTextBytes = 64;
// Registers of the text fields behind IIC device A0.
constexpr std::uint32_t kRegVendorName = 0x0100;
constexpr std::uint32_t kRegModelName = 0x0140;
constexpr std::uint32_t kRegFamilyName = 0x0180;
constexpr std::uint32_t kRegDeviceVersion = 0x01C0;
constexpr std::uint32_t kRegUserId = 0x0280;

// Results of the command channel.
enum Result : int {
    kOk = 0,
    kNoAnswer = 1,
    kNoAck = 4,
    kNoDevice = 4097,
    kNotOpen = 4098,
    kOpenFailed = 4099,
    kReadFailed = 8194,
    kNoDeviceObject = 12288,
    kOtherAnswers = 16384,
    kWriteFailed = 20482,
    kThreadStartFailed = 24576,
};

using Block = std::array<std::uint8_t, kBlockBytes>;

// CRC-16/ARC: reflected 0xA001, initial 0, no final XOR.
std::uint16_t crc16Arc(const std::uint8_t *data, std::size_t size);
// Writes the check of bytes 0..1020 into bytes 1021 (high) and 1022 (low); answers it.
std::uint16_t sealBlock(std::uint8_t *block);
// A zero block with mark, code and payload (at most kMaxPayloadBytes), not sealed.
Block makeBlock(std::uint8_t code, const std::uint8_t *payload, std::size_t length);
Block makeReadDsnBlock();
// IIC read of 64 bytes at a register of the text device (read address A1).
Block makeIicTextBlock(std::uint32_t reg);

std::uint64_t packetMagic(const std::uint8_t *packet);
bool isResponse(const std::uint8_t *packet);
// A response packet answering the command whose check is (high, low).
bool answers(const std::uint8_t *packet, std::uint8_t high, std::uint8_t low);

// From the last whole packet of data back to the first: the first response
// echoing (high, low) is copied (1016 bytes) to answer, status becomes 1016,
// 0 is returned. Otherwise 1, or 16384 when other responses were seen.
int parseAnswer(const std::uint8_t *data, std::size_t length, std::uint8_t high, std::uint8_t low,
                std::uint8_t *answer, std::int32_t *status);
// From the first whole packet on: the first response echoing (high, low), or null.
const std::uint8_t *findAnswerForward(const std::uint8_t *data, std::size_t length, std::uint8_t high,
                                      std::uint8_t low);

// A response packet carrying answer bytes (at most 1016, rest zero) and the
// echo (high, low) at packet bytes 1022-1023, which overwrites answer bytes
// 1014-1015.
std::array<std::uint8_t, kPacketBytes> makeResponse(const std::uint8_t *answer, std::size_t length, std::uint8_t high,
                                                    std::uint8_t low);

} // namespace Fx3
