#pragma once

// WLPP over TCP, pure and size-checked, no I/O: the 12-byte frame header
// (little-endian words 0 and 1, u16 reserved, u16 sub-protocol), frame
// builders, and the reader as a state machine fed from a byte source.
//
// Word 0: bits 0-23 magic 0xFA5A5F, 24-27 version (1), 28-31 kind (written 0).
// Word 1: bits 0-23 body length, 24-27 body type (1 media, 2 text, 14 keep-alive).

#include "bufferrecord.h"

#include <cstddef>
#include <cstdint>

namespace qlink {

struct HostObject;

constexpr std::uint32_t kWlppMagic = 0xFA5A5Fu;
constexpr std::uint32_t kWlppWord0 = 0x01FA5A5Fu;
constexpr int kWlppHeaderBytes = 12;
constexpr std::uint32_t kWlppMaxBody = 0xFFFFFFu;
constexpr std::int32_t kUpgradeMaxBody = 0xFFF4;
constexpr std::int32_t kTextMaxCapacity = 2097152;

constexpr std::uint8_t kBodyMedia = 1;
constexpr std::uint8_t kBodyText = 2;
constexpr std::uint8_t kBodyKeepAlive = 14;

constexpr std::uint16_t kSubMedia = 0;
constexpr std::uint16_t kSubUpgrade = 1;
constexpr std::int32_t kProtocolWlpp = 20;
// Protocol keys: main protocol + (sub-protocol << 16).
constexpr std::int32_t kKeyMedia = 20;
constexpr std::int32_t kKeyUpgrade = 65556;

// Connection event codes.
constexpr int kEventText = 0;
constexpr int kEventError = 2;
constexpr int kEventClosed = 3;
constexpr int kEventIdle = 4;
constexpr int kEventTooLong = 5;
constexpr int kEventBadFrame = 6;
constexpr int kEventConnect = 3584;

struct WlppHeader {
    std::uint32_t magic;
    std::uint8_t version;
    std::uint8_t kind;
    std::uint8_t type;
    std::uint32_t length;
    std::uint16_t reserved;
    std::uint16_t subProtocol;
};

WlppHeader decodeWlppHeader(const std::uint8_t bytes[kWlppHeaderBytes]);
void encodeWlppHeader(std::uint8_t out[kWlppHeaderBytes], std::uint8_t type, std::uint32_t length,
                      std::uint16_t subProtocol);
// 0 when the header is acceptable on the protocol (media: kinds 0-3;
// upgrade: kind 0), else kEventBadFrame.
int checkWlppHeader(const WlppHeader &header, bool upgrade);

// A whole frame in a new buffer record (start 0, end = 12 + n); false when
// n exceeds the 24-bit length or out of memory.
bool buildWlppFrame(BufferRecord *frame, std::uint8_t type, std::uint16_t subProtocol, const void *body,
                    std::size_t n);

// Capacity of a text receive buffer: the smallest step above length + 4
// (4096 ... 2097152), or -1 when there is none.
std::int32_t textReceiveCapacity(std::uint32_t length);
// Capacity of a media receive buffer for a body of length bytes: rounded up
// to a multiple of 4, 4 more when already one.
std::int32_t mediaReceiveCapacity(std::uint32_t length);

// Where the reader gets bytes: > 0 bytes read, 0 closed by the peer,
// kWouldBlock nothing now, kReadError an error.
class ByteSource
{
public:
    static constexpr long kWouldBlock = -1;
    static constexpr long kReadError = -2;
    virtual ~ByteSource() = default;
    virtual long read(std::uint8_t *into, std::size_t n) = 0;
};

// What the reader delivers. Ownership of the text buffer record's data and
// of the media object passes to the sink.
class FrameSink
{
public:
    virtual ~FrameSink() = default;
    // A text body, NUL-terminated behind its end.
    virtual void textArrived(BufferRecord text) = 0;
    // A media body: a media-record l_buf (media protocol) or a plain l_buf
    // holding the body (upgrade protocol).
    virtual void mediaArrived(HostObject *media) = 0;
};

class WlppReader
{
public:
    enum State { kReadingHeader = 0, kReadingMedia = 1, kReadingText = 2, kKeepAliveRead = 14 };

    // Media objects it makes release their records through releaseMediaRecord.
    explicit WlppReader(bool upgrade);
    ~WlppReader();
    WlppReader(const WlppReader &) = delete;
    WlppReader &operator=(const WlppReader &) = delete;

    // One pass over what the source has: 0, or the event code that failed
    // the connection (2, 3, 5, 6). *consumed gets the bytes read.
    int readPass(ByteSource &source, FrameSink &sink, long *consumed);
    State state() const { return m_state; }

private:
    int headerComplete();
    int startBody();
    void finishBody(FrameSink &sink);
    void resetBody();

    bool m_upgrade;
    State m_state = kReadingHeader;
    std::uint8_t m_header[kWlppHeaderBytes] = {};
    int m_headerCount = 0;
    std::uint8_t m_kind = 0;
    bool m_dropping = false; // frames of kinds 1 and 2 on the media protocol
    std::uint32_t m_remaining = 0;
    BufferRecord m_body;     // the body being read (media or text)
};

} // namespace qlink
