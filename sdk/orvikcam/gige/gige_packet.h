#pragma once

// The SDK's own GigE protocol over UDP/IPv4: every datagram the host builds or
// reads, as pure functions over byte buffers (no sockets). Numbers are
// little-endian; every datagram starts "XW", session id, kind letter. Lengths
// here are before the 30-byte send padding, which only the socket layer adds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gige {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kDiscoveryPort = 59018;
constexpr std::size_t kMinSendLength = 30;
constexpr std::size_t kMaxReceive = 1500;

constexpr std::uint8_t kKindDiscovery = 'B';
constexpr std::uint8_t kKindPut = 'P';
constexpr std::uint8_t kKindGet = 'G';
constexpr std::uint8_t kKindResponse = 'R';
constexpr std::uint8_t kKindOpen = 'O';
constexpr std::uint8_t kKindClose = 'C';
constexpr std::uint8_t kKindEvent = 'E';
constexpr std::uint8_t kKindNotify = 'N';
constexpr std::uint8_t kKindAck = 'A';
constexpr std::uint8_t kKindStreamStart = 'S';
constexpr std::uint8_t kKindStreamStop = 'T';
constexpr std::uint8_t kKindDrop = 'D';
constexpr std::uint8_t kKindResend = 'L';

constexpr std::uint32_t kCodeHeartbeat = 62;
constexpr std::uint32_t kCodeSessionOpen = 0x10000000;
constexpr std::uint32_t kCodeSessionClose = 0x10000001;
constexpr std::uint32_t kCodeLocalFirst = 0x20000000;
constexpr std::uint32_t kCodeClearQueue = 0x20000001;

// Long-write form: 1300 bytes, data from byte 20 (codes 0x4008, 0x4011) or a
// length byte at 20 and data from 21 (codes 2, 58, 59).
constexpr std::size_t kLongWriteSize = 1300;
constexpr std::size_t kLongWriteMaxData = 1280;
// The one length byte of codes 2, 58, 59 bounds their data.
constexpr std::size_t kTextWriteMaxData = 255;
constexpr std::size_t kFlashWriteSize = 1040;
constexpr std::size_t kBankedFlashWriteSize = 1044;
constexpr std::size_t kFlashMaxData = 1024;
// A plain command with data stays one UDP datagram.
constexpr std::size_t kPlainMaxData = 65507 - 14;
constexpr std::size_t kChunkSize = 1024;
constexpr std::size_t kMaxChunks = 255;

// "XW" at the start of at least 4 bytes.
bool hasMagic(const std::uint8_t *data, std::size_t length);

std::uint32_t readU32(const std::uint8_t *p);
std::uint16_t readU16(const std::uint8_t *p);
void writeU32(std::uint8_t *p, std::uint32_t value);
void writeU16(std::uint8_t *p, std::uint16_t value);

// The four-byte header alone: open/close requests ("XW", sid, 'O'/'C').
Bytes header(std::uint8_t sessionId, std::uint8_t kind);

// 30 bytes: "XW", 0, 'B', zeros.
Bytes discoveryRequest();

// One command as it goes on the command port.
struct Command {
    std::uint32_t code = 0;
    std::array<std::uint32_t, 4> params{};
    std::uint8_t kind = kKindPut;
    std::uint8_t sessionId = 0;
    bool hasData = false;
    Bytes data;
};

enum class CommandForm { LongWrite, FlashWrite, BankedFlashWrite, Plain };
CommandForm commandForm(std::uint32_t code, std::uint8_t kind);
// Whether length data bytes fit the form of (code, kind); checked before queueing.
bool dataFitsForm(std::uint32_t code, std::uint8_t kind, std::size_t length);
// The datagram of command with sequence number; empty when its data does not fit its form.
Bytes encodeCommand(const Command &command, std::uint32_t sequence);

// 12 bytes: "XW", sid, 'P', sequence 0, code 62.
Bytes heartbeat(std::uint8_t sessionId);

// Broadcast command: 40 bytes with the 16 parameter bytes, or 40 + data.
struct BroadcastCommand {
    std::uint32_t code = 0;
    std::array<std::uint8_t, 16> params{};
    std::array<std::uint8_t, 6> cameraMac{};
    std::array<std::uint8_t, 6> adapterMac{};
    bool hasData = false;
    Bytes data;
};
Bytes encodeBroadcast(const BroadcastCommand &command, std::uint32_t sequence);

// Broadcast reply: at least 24 bytes, 'R'; data from byte 24.
struct BroadcastReply {
    std::uint32_t sequence = 0;
    std::array<std::uint8_t, 6> adapterMac{};
    Bytes data;
};
bool parseBroadcastReply(const std::uint8_t *data, std::size_t length, BroadcastReply &out);

// Response on the command socket: at least 12 bytes, 'R'; data from byte 12.
bool parseResponse(const std::uint8_t *data, std::size_t length, std::uint32_t &sequence, Bytes &responseData);

// What a query returns to its caller, from the response data by code (p0 is
// the query's first parameter). A size other than the code's gives nothing.
Bytes unpackQueryResult(std::uint32_t code, std::uint32_t p0, const Bytes &responseData);

// Event: at least 16 bytes ('E'); notification: at least 28 bytes ('N').
struct EventPacket {
    std::uint32_t code = 0;
    std::int32_t value = 0;
};
bool parseEvent(const std::uint8_t *data, std::size_t length, EventPacket &out);
struct NotifyPacket {
    std::uint32_t code = 0;
    std::uint32_t value = 0;
};
bool parseNotify(const std::uint8_t *data, std::size_t length, NotifyPacket &out);
// The acknowledgement: the first 16 (event) or 12 (notification) bytes, byte 3 'A'.
Bytes eventAck(const std::uint8_t *event);
Bytes notifyAck(const std::uint8_t *notification);

// Stream request, 30 bytes.
struct StreamRequest {
    std::uint8_t sessionId = 0;
    bool start = true;
    std::uint8_t resolution = 0;
    bool highDepth = false;
    std::uint32_t payloadSize = 8000;
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
};
// 1 for 1408, 2 for 4000, 0 for 8000 (and anything else).
std::uint8_t packetSizeClass(std::uint32_t payloadSize);
Bytes encodeStreamRequest(const StreamRequest &request);

// Image packet: header kind 0 starts at byte 0 (16 bytes), kind 1 at byte 2 (18 bytes).
struct ImageHeader {
    std::uint32_t frame = 0;
    std::uint32_t packet = 0;
    std::uint32_t packetCount = 0;
    std::size_t payloadOffset = 0;
};
std::size_t headerSizeOfKind(std::uint8_t headerKind); // 16, 18, or 0 for an unknown kind
bool parseImageHeader(const std::uint8_t *data, std::size_t length, std::size_t headerSize, ImageHeader &out);

// Resend request and stream acknowledgement, 30 bytes each.
Bytes encodeResendRequest(std::uint8_t sessionId, std::uint32_t frame, std::uint32_t first, std::uint32_t last);
Bytes encodeStreamAck(std::uint8_t sessionId, std::uint32_t lastFrame);

} // namespace gige
