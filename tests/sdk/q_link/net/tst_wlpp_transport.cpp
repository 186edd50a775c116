// One WLPP connection's send side without sockets: framing of texts and
// upgrade blocks, text before media between whole frames, the want-write
// flag, first-send failures, and the keep-alive after 10 s.

#include "hostobject.h"
#include "socketobject.h"
#include "wlpp_transport.h"

#include "testkit.h"

#include <netinet/in.h>
#include <sys/socket.h>

using namespace qlink;

namespace {

// Stands in for the socket and keeps every accepted byte in out. The budget starts at 0, so each
// write would block until newPass() is called.
class ScriptedDrain : public ByteDrain
{
public:
    // Takes at most piece bytes a write, `room` writes a pass, then would-block.
    ScriptedDrain(int piece, int room) : m_piece(piece), m_room(room) {}
    long write(const std::uint8_t *bytes, std::size_t n) override
    {
        // A scripted result comes before the budget check, so it needs no newPass(). The value 1
        // means normal operation, which leaves 0 free to be scripted as "nothing taken".
        if (m_result != 1)
            return m_result;
        if (m_left == 0)
            return kWouldBlock;
        --m_left;
        const std::size_t take = std::min<std::size_t>(n, std::size_t(m_piece));
        out.append(reinterpret_cast<const char *>(bytes), int(take));
        return long(take);
    }
    void newPass() { m_left = m_room; }
    void failWith(long result) { m_result = result; }

    QByteArray out;

private:
    int m_piece;
    int m_room;
    int m_left = 0;
    long m_result = 1;
};

// The caller owns the returned buffer until sendText() takes its bytes over.
BufferRecord textBuffer(const QByteArray &text)
{
    BufferRecord buffer;
    bufferInitText(&buffer, text.constData(), std::size_t(text.size()));
    return buffer;
}

// Builds the expected frame with the codec itself, so comparisons against it prove order and
// completeness; the byte layout is pinned by the literal hex in other tests.
QByteArray frameHex(std::uint8_t type, std::uint16_t sub, const QByteArray &body)
{
    BufferRecord frame;
    buildWlppFrame(&frame, type, sub, body.constData(), std::size_t(body.size()));
    const QByteArray hex = QByteArray(reinterpret_cast<char *>(frame.data), frame.end).toHex();
    bufferRelease(&frame);
    return hex;
}

// Returns everything the drain has accepted so far, including bytes from before this call. The
// pass limit turns a connection that never empties into a failed comparison instead of a hang.
QByteArray drainAll(WlppConnection &connection, ScriptedDrain &drain)
{
    for (int pass = 0; pass < 10000 && connection.hasPendingWrites(); ++pass) {
        drain.newPass();
        if (connection.onWritable(drain, nullptr) != 0)
            break;
    }
    return drain.out.toHex();
}

} // namespace

class TestWlppTransport : public QObject
{
    Q_OBJECT

private slots:
    void textFrameAndWantWrite()
    {
        SocketObject *socket = SocketObject::create(SOCK_STREAM, IPPROTO_TCP);
        QVERIFY(socket);
        {
            // The inner block destroys the connection before the socket it points to is closed.
            WlppConnection connection(false, socket, 0);
            BufferRecord text = textBuffer("{}");
            QCOMPARE(connection.sendText(&text), 0);
            QCOMPARE(text.data, nullptr); // consumed
            // Queuing alone must raise the flag; it drops again once the last byte is out.
            QCOMPARE(socket->flags.load() & kWantsWrite, kWantsWrite);
            // At most 5 + 5 bytes fit in a pass, so the 14-byte frame has to survive being split
            // across passes.
            ScriptedDrain drain(5, 2);
            QCOMPARE(drainAll(connection, drain), QByteArray("5f5afa0102000002000000007b7d"));
            QCOMPARE(socket->flags.load() & kWantsWrite, 0);
        }
        socket->close();
    }

    void textBeforeMediaBetweenFrames()
    {
        WlppConnection connection(true, nullptr, 0);
        List blocks;
        const QByteArray block(40, 'b');
        listAppend(&blocks, createBufferObject(block.constData(), block.size(), 0));
        listAppend(&blocks, createBufferObject("cc", 2, 0));
        // Kept only to ask isLiveObject() later; it must not be dereferenced after sendMedia().
        HostObject *first = static_cast<HostObject *>(blocks.first->data);
        QCOMPARE(connection.sendMedia(&blocks), 0);
        QCOMPARE(blocks.count, 0);
        QVERIFY(!isLiveObject(first)); // released once copied

        ScriptedDrain drain(10, 1);
        drain.newPass();
        long sent = 0;
        // The first frame is 12 + 40 = 52 bytes, so 42 are still unsent when the text is queued.
        QCOMPARE(connection.onWritable(drain, &sent), 0); // 10 bytes of the first block's frame
        QCOMPARE(sent, 10L);
        BufferRecord text = textBuffer("{\"t\":1}");
        QCOMPARE(connection.sendText(&text), 0);
        // The text overtakes the waiting "cc" block but not the frame already begun: bytes
        // inserted there would be read as part of its body.
        const QByteArray expected =
            frameHex(kBodyMedia, kSubUpgrade, block) + frameHex(kBodyText, kSubUpgrade, "{\"t\":1}")
            + frameHex(kBodyMedia, kSubUpgrade, "cc");
        QCOMPARE(drainAll(connection, drain), expected);
    }

    void firstSendFailures_data()
    {
        QTest::addColumn<long>("result");
        QTest::addColumn<int>("code");
        // Zero bytes taken reports 3 and an error reports 2, while would-block is no failure and
        // reports 0.
        QTest::newRow("nothing taken: closed") << 0L << 3;
        QTest::newRow("error") << long(ByteDrain::kWriteError) << 2;
        QTest::newRow("would block: quiet") << long(ByteDrain::kWouldBlock) << 0;
    }

    void firstSendFailures()
    {
        QFETCH(long, result);
        QFETCH(int, code);
        WlppConnection connection(false, nullptr, 0);
        BufferRecord text = textBuffer("{}");
        QCOMPARE(connection.sendText(&text), 0);
        ScriptedDrain drain(100, 5);
        drain.failWith(result);
        QCOMPARE(connection.onWritable(drain, nullptr), code);
        // The text stays queued in all three rows, so a send that would block can be tried again.
        QVERIFY(connection.hasPendingWrites());
    }

    void keepAlive()
    {
        // The wrap comes 4096 ticks after creation, so created + 9999 is 5903. Elapsed time must
        // come from unsigned subtraction, not from comparing ticks.
        const std::uint32_t created = 0xFFFFF000u; // across the wrap of the tick count
        WlppConnection connection(false, nullptr, created);
        connection.periodic(created + 9999);
        QVERIFY(!connection.hasPendingWrites());
        connection.periodic(created + 10000);
        QVERIFY(connection.hasPendingWrites());
        // Only 5000 ms have passed since the keep-alive at 10000, so the drain below must hold a
        // single frame.
        connection.periodic(created + 15000);
        ScriptedDrain drain(100, 10);
        QCOMPARE(drainAll(connection, drain), QByteArray("5f5afa010000000e00000000"));
        // Ten seconds after the first keep-alive the next one is due.
        connection.periodic(created + 20000);
        QVERIFY(connection.hasPendingWrites());
    }

    // A sweep whose tick was read before the connection was created (on
    // another thread) sees no time passed: no keep-alive at once.
    void keepAliveTickBeforeCreation()
    {
        const std::uint32_t created = 5000;
        WlppConnection connection(false, nullptr, created);
        // Plain unsigned subtraction would give 4294967293 ms here, far past the 10000 limit.
        connection.periodic(created - 3);
        QVERIFY(!connection.hasPendingWrites());
        // The early tick must not push the keep-alive beyond 10 s from creation.
        connection.periodic(created + 10000);
        QVERIFY(connection.hasPendingWrites());
    }
};

TV_TEST_MAIN(TestWlppTransport)
#include "tst_wlpp_transport.moc"
