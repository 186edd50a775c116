// WLPP frames from a camera through the SDK's reader: every failure is one of
// the event codes 2, 3, 5, 6; a text arrives NUL-terminated within 2097147
// bytes; a media record's end stays within its buffer and the data a
// decoder may use within the body; an upgrade body is at most 65524 bytes.
//
// Input: byte 0 bit 0 picks the upgrade protocol, bits 1-7 the piece size
// of each read; the rest is the stream, the peer closing after it.

#include "fuzzkit.h"

#include "hostobject.h"
#include "mediarecord.h"
#include "wlpp_packet.h"

#include <cstring>
#include <vector>

using namespace qlink;

namespace {

// Hands the stream out in pieces of at most m_piece bytes, with one kWouldBlock between two
// pieces, so the reader has to keep a half-read frame across calls and pick it up again.
class PieceSource : public ByteSource
{
public:
    PieceSource(const uint8_t *data, size_t size, size_t piece) : m_data(data), m_size(size), m_piece(piece) {}
    long read(std::uint8_t *into, std::size_t n) override
    {
        // The end is tested before the pause flag: once the last byte is out, the next read gives
        // 0, the peer's close, and not another kWouldBlock.
        if (m_at == m_size)
            return 0;
        if (m_blockNext) {
            m_blockNext = false;
            return kWouldBlock;
        }
        m_blockNext = true;
        const std::size_t take = std::min({n, m_piece, m_size - m_at});
        std::memcpy(into, m_data + m_at, take);
        m_at += take;
        return long(take);
    }
    bool exhausted() const { return m_at == m_size; }

private:
    const uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_piece;
    std::size_t m_at = 0;
    bool m_blockNext = false;
};

class CheckingSink : public FrameSink
{
public:
    explicit CheckingSink(bool upgrade) : m_upgrade(upgrade) {}
    void textArrived(BufferRecord text) override
    {
        // end < capacity keeps one byte behind the text, which the next check reads as the
        // terminator.
        TV_FUZZ_CHECK(text.end > 0 && text.end <= 2097147 && text.end < text.capacity);
        TV_FUZZ_CHECK(text.data[text.end] == 0);
        bufferRelease(&text);
    }
    void mediaArrived(HostObject *object) override
    {
        TV_FUZZ_CHECK(checkedObject(object, kBufferTag, kBufferTag));
        if (m_upgrade) {
            TV_FUZZ_CHECK(object->kind == kBufferTag);
            const BufferRecord *body = bufferOf(object);
            TV_FUZZ_CHECK(body && body->end > 0 && body->end <= kUpgradeMaxBody && body->end <= body->capacity);
        } else {
            TV_FUZZ_CHECK(object->kind == kMediaKind);
            const auto *record = static_cast<const MediaRecord *>(object->payload);
            TV_FUZZ_CHECK(record->end > 0 && record->end <= record->capacity && record->bodyStart == 32);
            // A record that ends before byte 32 has no body: with end 20 the limit is max(0, -12)
            // = 0.
            TV_FUZZ_CHECK(mediaDataLength(record) <= std::max(0, record->end - record->bodyStart));
            // volatile keeps the compiler from dropping this read of the last padding byte; a
            // memory checker reports it if the allocation is shorter than capacity +
            // kMediaPadding.
            volatile std::uint8_t last = record->buffer[record->capacity + kMediaPadding - 1];
            (void)last;
        }
        object->release(object);
    }

private:
    bool m_upgrade;
};

QByteArray frame(std::uint8_t type, const QByteArray &body, std::uint16_t sub)
{
    BufferRecord bytes;
    TV_FUZZ_CHECK(buildWlppFrame(&bytes, type, sub, body.constData(), std::size_t(body.size())));
    // Copied before the release below, as the record's bytes are gone after it.
    const QByteArray out(reinterpret_cast<char *>(bytes.data), bytes.end);
    bufferRelease(&bytes);
    return out;
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    QByteArray media(64, '\0');
    media[2] = 65;
    media[4] = 32;
    // 0x40 leaves bit 0 clear and gives pieces of 32 * 37 + 1 = 1185 bytes. The upgrade seed's
    // 0x09 sets bit 0 and gives 4 * 37 + 1 = 149, so its 300-byte body needs several reads.
    TvFuzz::writeSeed(seeds, QStringLiteral("session"),
                      QByteArray("\x40") + frame(kBodyText, "{\"login\":{}}", kSubMedia)
                          + frame(kBodyKeepAlive, QByteArray(), kSubMedia) + frame(kBodyMedia, media, kSubMedia));
    TvFuzz::writeSeed(seeds, QStringLiteral("upgrade"),
                      QByteArray("\x09") + frame(kBodyMedia, QByteArray(300, 'u'), kSubUpgrade)
                          + frame(kBodyText, "{}", kSubUpgrade));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    const bool upgrade = data[0] & 1;
    // Ranges from 1 to 127 * 37 + 1 = 4700; the + 1 keeps a piece from being empty, which would
    // look like the peer's close.
    const std::size_t piece = std::size_t(data[0] >> 1) * 37 + 1;
    PieceSource source(data + 1, size - 1, piece);
    CheckingSink sink(upgrade);
    WlppReader reader(upgrade);
    // At worst each byte costs a data read and a pause: an input of 10 bytes has 9 stream bytes,
    // so 9 reads, 8 pauses and the close, well under the 44 passes allowed.
    for (std::size_t pass = 0; pass < 4 * size + 4; ++pass) {
        long consumed = 0;
        const int code = reader.readPass(source, sink, &consumed);
        TV_FUZZ_CHECK(code == 0 || code == 2 || code == 3 || code == 5 || code == 6);
        if (code != 0)
            return;
    }
    // A negated string literal is false, so getting here aborts with the text in the message.
    TV_FUZZ_CHECK(!"the reader stopped taking bytes");
}

TV_FUZZ_TARGET
