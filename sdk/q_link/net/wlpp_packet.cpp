/*
 * Builds frames for sending and cuts a received byte stream back into frames. WlppReader collects
 * 12 header bytes, checks them, allocates a buffer for the body, fills it over as many passes as
 * needed and hands it to the sink, then starts on the next header. It asks the source for no more
 * than the current header or body still lacks, so no bytes of a following frame need to be kept
 * aside. A non-zero result can leave the reader in the middle of a frame, so the connection must
 * be given up then.
 */
#include "wlpp_packet.h"

#include "hostobject.h"
#include "mediarecord.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qlink {

namespace {

// Each byte is widened before the shift, since shifting a promoted int by 24 could run into its
// sign bit. The bytes 5F 5A FA 01 give 0x01FA5A5F on a host of either byte order.
std::uint32_t readU32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void writeU32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// On the media protocol the other accepted kinds, 1 and 2, are read to their end and thrown away,
// which keeps the stream aligned on the next header.
bool isDelivered(std::uint8_t kind)
{
    return kind == 0 || kind == 3;
}

} // namespace

WlppHeader decodeWlppHeader(const std::uint8_t bytes[kWlppHeaderBytes])
{
    const std::uint32_t word0 = readU32(bytes);
    const std::uint32_t word1 = readU32(bytes + 4);
    WlppHeader header;
    // With word 0 equal to 0x01FA5A5F this gives magic 0xFA5A5F, version 1 and kind 0.
    header.magic = word0 & 0xFFFFFFu;
    header.version = std::uint8_t((word0 >> 24) & 0xF);
    header.kind = std::uint8_t(word0 >> 28);
    header.length = word1 & 0xFFFFFFu;
    header.type = std::uint8_t((word1 >> 24) & 0xF);
    header.reserved = std::uint16_t(bytes[8] | bytes[9] << 8);
    header.subProtocol = std::uint16_t(bytes[10] | bytes[11] << 8);
    return header;
}

void encodeWlppHeader(std::uint8_t out[kWlppHeaderBytes], std::uint8_t type, std::uint32_t length,
                      std::uint16_t subProtocol)
{
    writeU32(out, kWlppWord0);
    // The masks keep length and type out of each other's bits. A keep-alive has type 14 and length
    // 0, so the word is 0x0E000000 and goes out as 00 00 00 0E.
    writeU32(out + 4, (length & 0xFFFFFFu) | std::uint32_t(type & 0xF) << 24);
    out[8] = 0;
    out[9] = 0;
    out[10] = std::uint8_t(subProtocol);
    out[11] = std::uint8_t(subProtocol >> 8);
}

int checkWlppHeader(const WlppHeader &header, bool upgrade)
{
    if (header.magic != kWlppMagic || header.version != 1)
        return kEventBadFrame;
    if (upgrade ? header.kind != 0 : header.kind > 3)
        return kEventBadFrame;
    if (header.type == kBodyMedia || header.type == kBodyText)
        return 0;
    // Only a keep-alive may be empty, and it must be. An empty media or text body passes this
    // check but is refused in startBody.
    if (header.type == kBodyKeepAlive && header.length == 0)
        return 0;
    return kEventBadFrame;
}

bool buildWlppFrame(BufferRecord *frame, std::uint8_t type, std::uint16_t subProtocol, const void *body,
                    std::size_t n)
{
    // A null body is accepted when n is 0, which is how keep-alives are built. The limit on n also
    // keeps 12 + n well inside a 32-bit signed size.
    if (!frame || n > kWlppMaxBody || (n > 0 && !body))
        return false;
    if (!bufferInit(frame, std::int32_t(kWlppHeaderBytes + n), nullptr, 0))
        return false;
    encodeWlppHeader(frame->data, type, std::uint32_t(n), subProtocol);
    if (n > 0)
        std::memcpy(frame->data + kWlppHeaderBytes, body, n);
    frame->end = std::int32_t(kWlppHeaderBytes + n);
    return true;
}

std::int32_t textReceiveCapacity(std::uint32_t length)
{
    static const std::int32_t steps[] = {4096, 16384, 65536, 131072, 262144, 524288, 1048576, 1572864, 2097152};
    // The comparison is strict, so a body of 4091 bytes needs 4095 and gets 4096, while 4092 needs
    // 4096 and moves up to 16384. The longest body that fits is 2097147 bytes. The spare bytes
    // leave room for the NUL that finishBody writes.
    const std::uint64_t needed = std::uint64_t(length) + 4;
    for (std::int32_t step : steps) {
        if (std::uint64_t(step) > needed)
            return step;
    }
    return -1;
}

std::int32_t mediaReceiveCapacity(std::uint32_t length)
{
    // The result exceeds length by 1 to 4: 5 gives (1 + 1) * 4 = 8, and 8 gives (2 + 1) * 4 = 12.
    return std::int32_t((std::uint64_t(length) / 4 + 1) * 4);
}

WlppReader::WlppReader(bool upgrade) : m_upgrade(upgrade)
{
    installMediaRecordRelease();
}

WlppReader::~WlppReader()
{
    bufferRelease(&m_body);
}

// Frees whatever body is still held, so a body that was handed over must be detached from m_body
// before this runs.
void WlppReader::resetBody()
{
    bufferRelease(&m_body);
    m_dropping = false;
    m_remaining = 0;
    m_headerCount = 0;
    m_state = kReadingHeader;
}

// Runs once all 12 bytes are in. It moves the state off kReadingHeader, and m_headerCount stays at
// 12 until resetBody.
int WlppReader::headerComplete()
{
    const WlppHeader header = decodeWlppHeader(m_header);
    if (checkWlppHeader(header, m_upgrade) != 0)
        return kEventBadFrame;
    m_kind = header.kind;
    m_remaining = header.length;
    if (header.type == kBodyKeepAlive) {
        m_state = kKeepAliveRead;
        return 0;
    }
    m_state = header.type == kBodyMedia ? kReadingMedia : kReadingText;
    return startBody();
}

int WlppReader::startBody()
{
    // A body state with nothing left to read would ask the source for 0 bytes, and a result of 0
    // reads as a close by the peer.
    if (m_remaining == 0)
        return kEventBadFrame;
    m_dropping = !m_upgrade && !isDelivered(m_kind);
    std::int32_t capacity = 0;
    std::size_t allocate = 0;
    if (m_state == kReadingText) {
        // The size limit comes before the dropping test, so an oversized text frame fails the
        // connection even if its content would be discarded.
        capacity = textReceiveCapacity(m_remaining);
        if (capacity < 0)
            return kEventTooLong;
        allocate = std::size_t(capacity);
    } else if (m_upgrade) {
        if (m_remaining > std::uint32_t(kUpgradeMaxBody))
            return kEventTooLong;
        capacity = std::int32_t(m_remaining + 16);
        allocate = std::size_t(capacity);
    } else {
        // Sized by the frame's own body length (at most 16 MiB), with the
        // decoder's zeroed padding behind it.
        capacity = mediaReceiveCapacity(m_remaining);
        allocate = std::size_t(capacity) + kMediaPadding;
    }
    // A dropped frame gets no buffer; readPass reads it into its scratch array, which is why
    // m_body must not be touched while m_dropping is set.
    if (m_dropping)
        return 0;
    m_body.data = static_cast<unsigned char *>(std::calloc(allocate, 1));
    if (!m_body.data)
        return kEventTooLong;
    m_body.capacity = capacity;
    m_body.start = 0;
    m_body.end = 0;
    return 0;
}

void WlppReader::finishBody(FrameSink &sink)
{
    if (!m_dropping) {
        if (m_state == kReadingText) {
            m_body.data[m_body.end] = 0;
            sink.textArrived(m_body);
            // The sink owns the data now; emptying m_body keeps resetBody from freeing it.
            m_body = BufferRecord();
        } else if (m_upgrade) {
            auto *buffer = new (std::nothrow) BufferRecord(m_body);
            m_body = BufferRecord();
            if (HostObject *object = buffer ? adoptBufferObject(buffer) : nullptr)
                sink.mediaArrived(object);
        } else {
            MediaRecord *record = createMediaRecord(m_body.data, m_body.capacity, m_body.end);
            m_body = BufferRecord();
            auto *object = record ? new (std::nothrow) HostObject{kObjectMagic, kBufferTag, kBufferTag, kMediaKind,
                                                                  &releaseObject, record}
                                  : nullptr;
            if (object) {
                registerObject(object);
                sink.mediaArrived(object);
            } else {
                releaseMediaRecord(record);
            }
        }
    }
    resetBody();
}

// Loops until the source has nothing more or a header is refused, so one pass can deliver several
// frames, and a frame can be spread over several passes.
int WlppReader::readPass(ByteSource &source, FrameSink &sink, long *consumed)
{
    long total = 0;
    bool first = true;
    std::uint8_t scratch[4096];
    for (;;) {
        if (m_state == kKeepAliveRead) {
            resetBody();
            continue;
        }
        std::uint8_t *into = nullptr;
        std::size_t want = 0;
        if (m_state == kReadingHeader) {
            into = m_header + m_headerCount;
            want = std::size_t(kWlppHeaderBytes - m_headerCount);
        } else if (m_dropping) {
            into = scratch;
            want = m_remaining < sizeof scratch ? m_remaining : sizeof scratch;
        } else {
            into = m_body.data + m_body.end;
            const std::uint32_t room = std::uint32_t(m_body.capacity - m_body.end);
            want = m_remaining < room ? m_remaining : room;
        }
        const long n = source.read(into, want);
        if (n <= 0) {
            if (consumed)
                *consumed = total;
            // A close or error is reported only if it is the first result of the pass. After some
            // bytes have arrived the pass returns 0 with their count and leaves the outcome to a
            // later pass.
            if (first && n == 0)
                return kEventClosed;
            if (first && n == ByteSource::kReadError)
                return kEventError;
            return 0;
        }
        first = false;
        total += n;
        if (m_state == kReadingHeader) {
            m_headerCount += int(n);
            if (m_headerCount == kWlppHeaderBytes) {
                if (const int failed = headerComplete()) {
                    if (consumed)
                        *consumed = total;
                    return failed;
                }
            }
            continue;
        }
        m_remaining -= std::uint32_t(n);
        if (!m_dropping)
            m_body.end += std::int32_t(n);
        if (m_remaining == 0)
            finishBody(sink);
    }
}

} // namespace qlink
