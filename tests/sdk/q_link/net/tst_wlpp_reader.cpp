// The WLPP reader fed from bytes without sockets: header checks, body
// limits, dropped kinds, assembly from pieces, media records and their sizes.

#include "hostobject.h"
#include "mediarecord.h"
#include "wlpp_packet.h"

#include "testkit.h"

#include <cstring>
#include <vector>

using namespace qlink;

namespace {

// Feeds bytes in pieces of `piece` per read; after them, closed or would-block.
class ScriptedSource : public ByteSource
{
public:
    // atEnd is what read returns once the bytes are used up: 0 for a closed peer, or kWouldBlock
    // or kReadError.
    ScriptedSource(QByteArray bytes, int piece, long atEnd) : m_bytes(std::move(bytes)), m_piece(piece), m_atEnd(atEnd) {}
    long read(std::uint8_t *into, std::size_t n) override
    {
        if (m_at >= m_bytes.size())
            return m_atEnd;
        // The limit works once: reaching it gives a single would-block and goes back to -1, which
        // means unlimited. A test that wants short passes must therefore call limitPass before
        // each one.
        if (m_readsLeftInPass == 0) {
            m_readsLeftInPass = -1;
            return kWouldBlock;
        }
        if (m_readsLeftInPass > 0)
            --m_readsLeftInPass;
        // The smallest of what is asked for, the piece size and what is left: a request for 12
        // bytes with a piece of 3 gets 3.
        const long take = long(qMin<qint64>(qMin<qint64>(n, m_piece), m_bytes.size() - m_at));
        std::memcpy(into, m_bytes.constData() + m_at, std::size_t(take));
        m_at += int(take);
        return take;
    }
    bool exhausted() const { return m_at >= m_bytes.size(); }
    // Limits the next pass to a number of reads (then would-block).
    void limitPass(int reads) { m_readsLeftInPass = reads; }

private:
    QByteArray m_bytes;
    int m_piece;
    long m_atEnd;
    int m_at = 0;
    int m_readsLeftInPass = -1;
};

// Takes ownership of what the reader delivers. Texts are copied and released at once, while media
// objects are kept for inspection and released in the destructor.
class CollectingSink : public FrameSink
{
public:
    ~CollectingSink() override
    {
        for (HostObject *object : media)
            object->release(object);
    }
    void textArrived(BufferRecord text) override
    {
        texts << QByteArray(reinterpret_cast<char *>(text.data), text.end);
        // The reader must leave a zero byte just past each text, not counted in its end. One text
        // without it makes the flag false for good.
        terminated = terminated && text.data[text.end] == 0;
        bufferRelease(&text);
    }
    void mediaArrived(HostObject *object) override { media.push_back(object); }

    QList<QByteArray> texts;
    std::vector<HostObject *> media;
    bool terminated = true;
};

// Builds a frame that may be deliberately wrong. claimedLength replaces the real body size in the
// header, so an oversized frame can be announced without its body.
QByteArray frame(std::uint8_t type, const QByteArray &body, std::uint16_t sub = kSubMedia, int version = 1,
                 int kind = 0, int claimedLength = -1)
{
    std::uint8_t header[kWlppHeaderBytes];
    encodeWlppHeader(header, type, std::uint32_t(claimedLength < 0 ? body.size() : claimedLength), sub);
    // Overwrites the fourth header byte: kind in the high half, version in the low, so kind 4 with
    // version 1 is 0x41.
    header[3] = std::uint8_t((kind << 4) | version);
    return QByteArray(reinterpret_cast<char *>(header), kWlppHeaderBytes) + body;
}

// A 32-byte media header plus data. claimed goes into bytes 4 to 7 with the low byte first, so 300
// becomes 2c 01 00 00, and it need not match dataLength.
QByteArray mediaBody(int dataLength, std::uint32_t claimed, std::uint8_t subCode = 65)
{
    QByteArray body(32 + dataLength, '\0');
    body[2] = char(subCode);
    body[3] = 1;
    for (int i = 0; i < 4; ++i)
        body[4 + i] = char(claimed >> (8 * i));
    // 7 is odd, so the pattern repeats only after 256 bytes, and a lost or shifted piece shows up
    // in a compare.
    for (int i = 32; i < body.size(); ++i)
        body[i] = char(i * 7);
    return body;
}

// n must be at least 1, because the first and last bytes are written without a check.
QByteArray text(int n)
{
    QByteArray out(n, 'x');
    out[0] = '{';
    out[n - 1] = '}';
    return out;
}

} // namespace

class TestWlppReader : public QObject
{
    Q_OBJECT

private slots:
    void frames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("upgrade");
        QTest::addColumn<int>("piece");
        // The expected result of the reader: 0 while all is well, 3 when the peer closes inside a
        // frame, 5 for a body over the limit, 6 for a header that is refused.
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::addColumn<int>("mediaCount");

        const QByteArray hello("{\"a\":1}");
        using L = QList<QByteArray>;
        QTest::newRow("version 2") << frame(kBodyText, hello, kSubMedia, 2) << false << 4096 << 6 << L() << 0;
        QTest::newRow("kind 4 on media") << frame(kBodyText, hello, kSubMedia, 1, 4) << false << 4096 << 6 << L() << 0;
        // Kind 3 is the highest one accepted on the media channel; together with the row above it
        // pins the limit from both sides.
        QTest::newRow("kind 3 on media delivered") << frame(kBodyText, hello, kSubMedia, 1, 3) << false << 4096 << 0
                                                  << L{hello} << 0;
        QTest::newRow("kind 1 on upgrade") << frame(kBodyText, hello, kSubUpgrade, 1, 1) << true << 4096 << 6 << L() << 0;
        // The explicit length of 14 is needed because the literal contains zero bytes. Only the
        // third byte is wrong, fb instead of fa.
        QTest::newRow("bad magic") << QByteArray("\x5f\x5a\xfb\x01\x02\x00\x00\x02\x00\x00\x00\x00{}", 14) << false
                                   << 4096 << 6 << L() << 0;
        // A keep-alive must have no body; one that announces 5 bytes is refused, not skipped.
        QTest::newRow("type 14 with length 5") << frame(kBodyKeepAlive, "abcde") << false << 4096 << 6 << L() << 0;
        QTest::newRow("type 3") << frame(3, hello) << false << 4096 << 6 << L() << 0;
        QTest::newRow("keep-alive consumed") << frame(kBodyKeepAlive, QByteArray()) + frame(kBodyText, hello) << false
                                             << 4096 << 0 << L{hello} << 0;
        QTest::newRow("empty text") << frame(kBodyText, QByteArray()) << false << 4096 << 6 << L() << 0;
        QTest::newRow("empty media") << frame(kBodyMedia, QByteArray()) << false << 4096 << 6 << L() << 0;
        QTest::newRow("empty upgrade body") << frame(kBodyMedia, QByteArray(), kSubUpgrade) << true << 4096 << 6 << L()
                                            << 0;
        // 4091 is the longest text for the 4096-byte buffer and 4092 the first to need the next
        // size, so the pair crosses that step.
        QTest::newRow("texts of 4091 and 4092")
            << frame(kBodyText, text(4091)) + frame(kBodyText, text(4092)) << false << 1500 << 0
            << L{text(4091), text(4092)} << 0;
        // Only the 12 header bytes are supplied. Code 5 instead of 3 shows that the length is
        // refused from the header, before a body is waited for.
        QTest::newRow("text of 2097148") << frame(kBodyText, QByteArray(), kSubMedia, 1, 0, 2097148) << false << 4096
                                         << 5 << L() << 0;
        QTest::newRow("text of 2097147") << frame(kBodyText, text(2097147)) << false << 65536 << 0 << L{text(2097147)}
                                         << 0;
        // A dropped frame is no error: its body still has to be read past, here in pieces of 3, or
        // the next header would start in the wrong place.
        QTest::newRow("kind 1 text dropped")
            << frame(kBodyText, "dropped", kSubMedia, 1, 1) + frame(kBodyText, hello) << false << 3 << 0 << L{hello}
            << 0;
        QTest::newRow("kind 2 media dropped")
            << frame(kBodyMedia, mediaBody(10, 10), kSubMedia, 1, 2) + frame(kBodyText, hello) << false << 4096 << 0
            << L{hello} << 0;
        QTest::newRow("coalesced") << frame(kBodyText, "{1}") + frame(kBodyMedia, mediaBody(5, 5)) + frame(kBodyText, "{2}")
                                   << false << 65536 << 0 << L{"{1}", "{2}"} << 1;
        // 12 + 32 + 300 = 344 bytes, one per read and three reads per pass, so the frame is put
        // together over 115 passes.
        QTest::newRow("media in single bytes") << frame(kBodyMedia, mediaBody(300, 300)) << false << 1 << 0 << L() << 1;
        // The largest upgrade body: with its 12-byte header it makes 65536 bytes. The next row is
        // one byte longer and is refused.
        QTest::newRow("upgrade body of 65524") << frame(kBodyMedia, QByteArray(65524, 'u'), kSubUpgrade) << true << 7000
                                               << 0 << L() << 1;
        QTest::newRow("upgrade body of 65525") << frame(kBodyMedia, QByteArray(65525, 'u'), kSubUpgrade) << true << 7000
                                               << 5 << L() << 0;
        // 15 bytes are the whole header and 3 of the 7 text bytes; the next row ends inside the
        // header. Both give code 3.
        QTest::newRow("closed mid-frame") << frame(kBodyText, hello).left(15) << false << 4096 << 3 << L() << 0;
        QTest::newRow("closed mid-header") << frame(kBodyText, hello).left(5) << false << 1 << 3 << L() << 0;
    }

    void frames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, upgrade);
        QFETCH(int, piece);
        QFETCH(int, code);
        QFETCH(QList<QByteArray>, texts);
        QFETCH(int, mediaCount);

        // Each pass reads a few pieces, then the source would block; the
        // peer closes after the last byte.
        ScriptedSource source(bytes, piece, 0);
        CollectingSink sink;
        WlppReader reader(upgrade);
        int result = 0;
        long total = 0;
        // The pass limit turns a reader that makes no progress into a failed compare instead of an
        // endless loop.
        for (int pass = 0; pass < 100000 && result == 0; ++pass) {
            source.limitPass(3);
            long consumed = 0;
            result = reader.readPass(source, sink, &consumed);
            total += consumed;
            // Needed for the rows that expect 0: one more pass would meet the closed peer and
            // change the result. Waiting for kReadingHeader makes sure that the last frame was
            // finished first.
            if (source.exhausted() && result == 0 && reader.state() == WlppReader::kReadingHeader && code == 0)
                break;
        }
        QCOMPARE(result, code);
        QCOMPARE(sink.texts, texts);
        QVERIFY(sink.terminated);
        QCOMPARE(int(sink.media.size()), mediaCount);
        // Keep-alives and dropped bodies count as consumed too, so the total must equal every byte
        // fed in.
        if (code == 0)
            QCOMPARE(total, long(bytes.size()));
    }

    void mediaRecord()
    {
        const QByteArray body = mediaBody(300, 300, 66);
        // Ends with would-block, so the reader sees a connection that stays open and keeps
        // returning 0.
        ScriptedSource source(frame(kBodyMedia, body), 1, ByteSource::kWouldBlock);
        CollectingSink sink;
        WlppReader reader(false);
        while (!source.exhausted())
            QCOMPARE(reader.readPass(source, sink, nullptr), 0);
        QCOMPARE(int(sink.media.size()), 1);
        HostObject *object = sink.media.front();
        QVERIFY(checkedObject(object, kBufferTag, kBufferTag));
        QCOMPARE(object->kind, kMediaKind);
        auto *record = static_cast<MediaRecord *>(object->payload);
        QCOMPARE(record->flag, std::uint8_t(1));
        QCOMPARE(record->bodyStart, 32);
        // 332 here: the 32-byte media header stays at the front of the buffer, and bodyStart
        // points past it.
        QCOMPARE(record->end, body.size());
        QCOMPARE(record->mediaHeader[2], std::uint8_t(66));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record->buffer), record->end), body);
        QCOMPARE(mediaDataLength(record), 300);
        // A single reference, held by the object in the sink, so its release frees the record.
        QCOMPARE(record->references->load(), 1);
        // Zero bytes follow the body without being counted in the end.
        for (int i = 0; i < kMediaPadding; ++i)
            QCOMPARE(int(record->buffer[record->end + i]), 0);
    }

    // The allocation follows the frame's own body length, not the data
    // length its media header claims.
    void claimedDataLengthIgnoredForSize()
    {
        // The body really holds 32 + 68 = 100 bytes while its header claims 0x7FFFFFFF of data.
        // Sizing by the claim would let a small frame demand about 2 GB.
        const QByteArray body = mediaBody(68, 0x7FFFFFFF);
        ScriptedSource source(frame(kBodyMedia, body), 4096, ByteSource::kWouldBlock);
        CollectingSink sink;
        WlppReader reader(false);
        QCOMPARE(reader.readPass(source, sink, nullptr), 0);
        QCOMPARE(int(sink.media.size()), 1);
        auto *record = static_cast<MediaRecord *>(sink.media.front()->payload);
        QCOMPARE(record->end, 100);
        QCOMPARE(record->capacity, mediaReceiveCapacity(100));
        QVERIFY(record->capacity <= 100 + 4);
        // The data length comes out as the 68 bytes that arrived, not as the claimed number.
        QCOMPARE(mediaDataLength(record), 68);
    }

    void readError()
    {
        // The very first read fails, and the result is 2, distinct from the 3 of a peer that
        // closes inside a frame.
        ScriptedSource source(QByteArray(), 1, ByteSource::kReadError);
        CollectingSink sink;
        WlppReader reader(false);
        QCOMPARE(reader.readPass(source, sink, nullptr), 2);
    }

    void capacities_data()
    {
        QTest::addColumn<uint>("length");
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("media");
        // Text sizes move in steps, from 4096 to 16384 and up to 2097152. Media sizes go to the
        // next multiple of 4 above the length, so 4091 gives 4092 but 4092 gives 4096.
        QTest::newRow("1") << 1u << 4096 << 4;
        QTest::newRow("4091") << 4091u << 4096 << 4092;
        QTest::newRow("4092") << 4092u << 16384 << 4096;
        QTest::newRow("2097147") << 2097147u << 2097152 << 2097148;
        // The first text length over the limit gives -1, in line with code 5 in the frames test;
        // the media size has no such limit here.
        QTest::newRow("2097148") << 2097148u << -1 << 2097152;
    }

    void capacities()
    {
        QFETCH(uint, length);
        QFETCH(int, text);
        QFETCH(int, media);
        QCOMPARE(textReceiveCapacity(length), text);
        QCOMPARE(mediaReceiveCapacity(length), media);
    }

    void builtFrames()
    {
        // One record serves all three builds and is released once, after the last.
        BufferRecord frameBytes;
        QVERIFY(buildWlppFrame(&frameBytes, kBodyText, kSubMedia, "{}", 2));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(frameBytes.data), frameBytes.end).toHex(),
                 QByteArray("5f5afa0102000002000000007b7d"));
        QVERIFY(buildWlppFrame(&frameBytes, kBodyKeepAlive, kSubUpgrade, nullptr, 0));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(frameBytes.data), frameBytes.end).toHex(),
                 QByteArray("5f5afa010000000e00000100"));
        // The body pointer has a single byte behind it, so the length must be refused before
        // anything is copied.
        QVERIFY(!buildWlppFrame(&frameBytes, kBodyText, kSubMedia, "", kWlppMaxBody + 1));
        bufferRelease(&frameBytes);
        // Byte 3 is 0x31: kind 3 in the high half, version 1 in the low. Bytes 4 to 6 give the
        // length 5, byte 7 the type and byte 10 the sub-protocol; the 09 in byte 8 must not leak
        // into any of them.
        const std::uint8_t header[] = {0x5f, 0x5a, 0xfa, 0x31, 0x05, 0x00, 0x00, 0x01, 0x09, 0x00, 0x01, 0x00};
        const WlppHeader decoded = decodeWlppHeader(header);
        QCOMPARE(decoded.magic, kWlppMagic);
        QCOMPARE(int(decoded.version), 1);
        QCOMPARE(int(decoded.kind), 3);
        QCOMPARE(int(decoded.type), 1);
        QCOMPARE(decoded.length, 5u);
        QCOMPARE(int(decoded.subProtocol), 1);
    }
};

TV_TEST_MAIN(TestWlppReader)
#include "tst_wlpp_reader.moc"
