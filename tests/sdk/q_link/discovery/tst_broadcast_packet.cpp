// Broadcast frames, pure: the SDK's writer against the frame table, its
// reader and the receive buffer's scan against frames of the fake camera's
// own writer (good, spoilt, cut, behind noise).

#include "testkit.h"

#include "broadcast_packet.h"
#include "qlinkconstants.h"
#include "wlppcam_broadcast.h"
#include "wlppcam_packet.h"

using namespace qlink;

namespace {

// Frames cross between the SDK and the fake camera's code: what one side writes the other reads,
// so a layout error must be made on both sides to go unnoticed. A frame is a 20-byte header, a
// body and a 12-byte trailer, which is why the expected sizes are the text plus 32. Reading one
// frame and scanning a buffer are tested apart, because the scan must also say how many bytes the
// caller may drop.
QByteArray written(std::uint32_t code, const QByteArray &text, std::uint8_t randomByte = 0x42)
{
    BufferRecord frame;
    if (!buildBroadcastFrame(&frame, code, text.constData(), std::size_t(text.size()), randomByte))
        return QByteArray();
    // The constructor copies the bytes, so the result stays valid after the release below.
    const QByteArray out(reinterpret_cast<const char *>(frame.data), frame.end);
    bufferRelease(&frame);
    return out;
}

QByteArray camera(std::uint32_t code, const std::string &text, wlppcam::BroadcastFault fault = wlppcam::BroadcastFault::None)
{
    return QByteArray::fromStdString(wlppcam::encodeBroadcast(code, text, fault));
}

const std::uint8_t *bytes(const QByteArray &b)
{
    // The pointer is borrowed from the array, so the array must outlive its use; do not pass a
    // temporary whose bytes are read later.
    return reinterpret_cast<const std::uint8_t *>(b.constData());
}

} // namespace

// QTest needs the metatype to store this enum in a table column and fetch it again. The macro
// specialises a global template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(BroadcastRead)

class TestBroadcastPacket : public QObject
{
    Q_OBJECT

private slots:
    void writer_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("headerHex");
        QTest::addColumn<int>("length");
        QTest::newRow("probe") << 1 << QByteArray() << QByteArray("5f5afa01140000000000000001000000") << 32;
        QTest::newRow("probe drops a text") << 1 << QByteArray("x") << QByteArray("5f5afa01140000000000000001000000") << 32;
        // Bytes 4 and 5 hold the trailer's offset, low byte first: 10 bytes of text give 20 + 10 =
        // 30 = 0x1e, and 12 more for the trailer make 42. Byte 7 is 2 for codes 2 to 4, even
        // without a text, and 0 for the probe.
        QTest::newRow("answer") << 2 << QByteArray("{\"sn\":\"A\"}") << QByteArray("5f5afa011e0000020000000002000000") << 42;
        QTest::newRow("answer without a text") << 2 << QByteArray() << QByteArray("5f5afa01140000020000000002000000") << 32;
        // The longest text the writer takes: the offset is 20 + 1340 = 1360 = 0x0550, stored as 50
        // 05.
        QTest::newRow("client data") << 3 << QByteArray(1340, 'd') << QByteArray("5f5afa01500500020000000003000000") << 1372;
        QTest::newRow("server data") << 4 << QByteArray("s") << QByteArray("5f5afa01150000020000000004000000") << 33;
    }

    void writer()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, headerHex);
        QFETCH(int, length);
        const QByteArray frame = written(std::uint32_t(code), text);
        // A refused write comes back as an empty array and fails here, before the trailer is
        // indexed.
        QCOMPARE(frame.size(), length);
        QCOMPARE(frame.left(16).toHex(), headerHex);
        // Check words and trailer as the camera's own reader sees them.
        std::string body;
        QCOMPARE(wlppcam::decodeBroadcastCode(frame.toStdString(), &body), std::uint32_t(code));
        // Code 1 carries no body, so a text handed to the writer must not reach the wire.
        QCOMPARE(QByteArray::fromStdString(body), code >= 2 ? text : QByteArray());
        const QByteArray trailer = frame.right(12);
        QCOMPARE(trailer.left(4), QByteArray(4, '\0'));
        QCOMPARE(std::uint8_t(trailer.at(4)), std::uint8_t(0x42));
        // The marker is 24 bits, low byte first. The casts to unsigned keep a byte of 0x80 or more
        // from spreading its sign over the higher bits.
        QCOMPARE(std::uint32_t(std::uint8_t(trailer[5])) | std::uint32_t(std::uint8_t(trailer[6])) << 8
                     | std::uint32_t(std::uint8_t(trailer[7])) << 16,
                 kBroadcastTrailerMarker);
    }

    void tooLongTextIsRefused()
    {
        BufferRecord frame;
        const QByteArray text(1341, 't');
        QVERIFY(!buildBroadcastFrame(&frame, 3, text.constData(), 1341, 0));
        // A refusal leaves no buffer behind, so the caller has nothing to release.
        QVERIFY(!frame.data);
    }

    void reader_data()
    {
        using wlppcam::BroadcastFault;
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<BroadcastRead>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        const QByteArray answer = camera(2, "{\"sn\":\"SN1\"}");
        QTest::newRow("probe") << camera(1, "") << BroadcastRead::Good << 1 << QByteArray();
        QTest::newRow("answer") << answer << BroadcastRead::Good << 2 << QByteArray("{\"sn\":\"SN1\"}");
        // The reader's limit is wider than the writer's: 20 + 1348 = 1368 is the highest offset
        // accepted, and the row for 1369 is bad.
        QTest::newRow("offset 1368") << camera(3, std::string(1348, 'x')) << BroadcastRead::Good << 3
                                     << QByteArray(1348, 'x');
        QTest::newRow("offset 19") << camera(2, "abc", BroadcastFault::Offset19) << BroadcastRead::Bad << 0 << QByteArray();
        QTest::newRow("offset 1369") << camera(2, "abc", BroadcastFault::Offset1369) << BroadcastRead::Bad << 0
                                     << QByteArray();
        QTest::newRow("trailer marker") << camera(2, "abc", BroadcastFault::Trailer) << BroadcastRead::Bad << 0
                                        << QByteArray();
        QTest::newRow("trailer check word") << camera(2, "abc", BroadcastFault::Check) << BroadcastRead::Bad << 0
                                            << QByteArray();
        QByteArray header = answer;
        // The check word follows the 16 bytes compared in the writer test; one flipped bit is
        // enough.
        header[16] = char(header[16] ^ 1);
        QTest::newRow("header check word") << header << BroadcastRead::Bad << 0 << QByteArray();
        QByteArray kind = answer;
        kind[3] = char(0x11);
        QTest::newRow("kind 1") << kind << BroadcastRead::Bad << 0 << QByteArray();
        // One byte short of the smallest frame. Cut input is Incomplete, not Bad, so a caller can
        // tell waiting for more from giving up.
        QTest::newRow("31 bytes") << answer.left(31) << BroadcastRead::Incomplete << 0 << QByteArray();
        QTest::newRow("trailer cut") << answer.left(answer.size() - 1) << BroadcastRead::Incomplete << 0 << QByteArray();
    }

    void reader()
    {
        QFETCH(QByteArray, input);
        QFETCH(BroadcastRead, result);
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        BroadcastFrame frame;
        QCOMPARE(readBroadcastFrame(bytes(input), std::size_t(input.size()), &frame), result);
        if (result != BroadcastRead::Good)
            return;
        QCOMPARE(int(frame.code), code);
        QCOMPARE(int(frame.length), input.size());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame.body), int(frame.bodyLength)), body);
    }

    // The receive buffer's scan: whether a frame is handled and what is dropped.
    void scan_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("good");
        QTest::addColumn<int>("drop");
        const QByteArray probe = camera(1, "");
        const QByteArray answer = camera(2, "{\"sn\":\"SN1\"}");
        QTest::newRow("good frame") << answer << true << answer.size();
        QTest::newRow("4 bytes of noise first") << QByteArray("\x11\x22\x33\x44") + probe << true << 4 + probe.size();
        QTest::newRow("fewer than 20 bytes") << probe.left(19) << false << 0;
        QTest::newRow("no sync, short") << QByteArray(1499, 'n') << false << 0;
        // At 1500 bytes without a sync the scan drops all but the last 20, while 1499 are still
        // kept whole.
        QTest::newRow("no sync, 1500 bytes") << QByteArray(1500, 'n') << false << 1480;
        QTest::newRow("sync, fewer than 32 bytes") << QByteArray(6, 'n') + probe.left(25) << false << 6;
        // Only the noise and the 20-byte header go (2 + 20 = 22), so the rest of the spoilt frame
        // stays to be scanned.
        QTest::newRow("bad check word") << QByteArray(2, 'n') + camera(2, "x", wlppcam::BroadcastFault::Check) << false
                                        << 22;
        // The noise goes but the started frame stays, so its missing bytes can still arrive.
        QTest::newRow("cut frame") << QByteArray(3, 'n') + answer.left(answer.size() - 2) << false << 3;
    }

    void scan()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, good);
        QFETCH(int, drop);
        BroadcastFrame frame;
        // No row expects 99, so a scan that leaves the count unwritten fails even where 0 is
        // expected.
        std::size_t dropped = 99;
        QCOMPARE(scanBroadcast(bytes(input), std::size_t(input.size()), &frame, &dropped), good);
        QCOMPARE(int(dropped), drop);
    }
};

TV_TEST_MAIN(TestBroadcastPacket)
#include "tst_broadcast_packet.moc"
