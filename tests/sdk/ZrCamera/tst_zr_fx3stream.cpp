// The FX3 bulk-in stream as bytes: trimming finished transfers to whole
// packets and compacting leader, payload and trailer packets in place.
#include "fx3command.h"
#include "fx3stream.h"
#include "testkit.h"

#include <vector>

namespace {

// The field is stored as given, even above the 1000 image bytes a packet has, so tests can make
// headers that claim too much.
std::vector<uint8_t> packet(uint64_t magic, uint16_t field, uint8_t fill)
{
    std::vector<uint8_t> p(Fx3::kPacketBytes, 0);
    for (int i = 0; i < 8; ++i)
        p[size_t(i)] = uint8_t(magic >> (8 * i));
    p[16] = 0x20; // width 0x0120
    p[17] = 0x01;
    p[18] = uint8_t(field);
    p[19] = uint8_t(field >> 8);
    p[21] = 0x11;
    p[22] = 0x30; // height 0x0030
    // Fills the whole image part whatever the field says, so a copy that ignored a smaller field
    // would show up as extra bytes.
    std::fill(p.begin() + 24, p.end(), fill);
    return p;
}

std::vector<uint8_t> response(uint8_t fill)
{
    std::vector<uint8_t> answer(Fx3::kAnswerBytes, fill);
    const auto r = Fx3::makeResponse(answer.data(), answer.size(), 0xF7, 0x5F);
    return std::vector<uint8_t>(r.begin(), r.end());
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Gathers the response packets that analyseTransfer reports. They are copied because the pointer
// may lead into the transfer, which is compacted in place.
struct Sink
{
    std::vector<std::vector<uint8_t>> packets;
    // Static, with the object passed as a plain pointer, so that it fits a C-style callback.
    static void take(void *self, const uint8_t *p)
    {
        static_cast<Sink *>(self)->packets.emplace_back(p, p + Fx3::kPacketBytes);
    }
};

} // namespace

Q_DECLARE_METATYPE(std::vector<uint8_t>)

class TestZrFx3Stream : public QObject
{
    Q_OBJECT

private slots:
    void trim_data()
    {
        QTest::addColumn<std::vector<uint8_t>>("transfer");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("response");
        const auto p = packet(Fx3::kPayloadMagic, 1000, 1);
        auto five = join({p, p, p, p});
        // Four packets are 4096 bytes; the resize adds 904 bytes of 0xEE as a broken fifth packet,
        // which must be cut off.
        five.resize(5000, 0xEE);
        QTest::newRow("5000-bytes") << five << 4096 << false;
        auto withResponse = join({p, p, p, response(7)});
        // The response is the last whole packet here, so it is cut off along with the tail, and 3
        // * 1024 = 3072 bytes are kept.
        withResponse.resize(5000, 0xEE);
        QTest::newRow("5000-bytes-response-fourth") << withResponse << 3072 << true;
        // Only the last whole packet is looked at. A response further ahead stays in the kept
        // bytes and is not reported.
        QTest::newRow("response-not-last") << join({response(7), p}) << 2048 << false;
        QTest::newRow("only-response") << response(7) << 0 << true;
        QTest::newRow("short-tail-only") << std::vector<uint8_t>(1023, 0) << 0 << false;
    }

    void trim()
    {
        QFETCH(std::vector<uint8_t>, transfer);
        QFETCH(int, kept);
        QFETCH(bool, response);
        // A pointer that is neither null nor valid: if trimTransfer didn't set it to null when
        // there is no response, the comparison would fail.
        const uint8_t *found = reinterpret_cast<const uint8_t *>(1);
        QCOMPARE(int(Fx3::trimTransfer(transfer.data(), transfer.size(), &found)), kept);
        QCOMPARE(found != nullptr, response);
        // The response begins right behind the kept bytes, so its address follows from the kept
        // length.
        if (response)
            QCOMPARE(found, transfer.data() + kept);
    }

    void wholeTransfer()
    {
        // 1 MiB of packets leaves at most 1024000 image bytes, in order.
        std::vector<uint8_t> transfer;
        for (int i = 0; i < 1024; ++i) {
            const uint64_t magic = i == 0 ? Fx3::kLeaderMagic : i == 1023 ? Fx3::kTrailerMagic : Fx3::kPayloadMagic;
            // The fill is the packet number cut to a byte, so packets 0 and 256 look alike but
            // neighbours never do.
            const auto p = packet(magic, 1000, uint8_t(i));
            transfer.insert(transfer.end(), p.begin(), p.end());
        }
        // No callback is given, which is fine here as the transfer holds no response.
        const Fx3::SlotMarks marks = Fx3::analyseTransfer(transfer.data(), transfer.size(), nullptr, nullptr);
        QCOMPARE(marks.length, uint32_t(1024000));
        QVERIFY(marks.leaderSeen && marks.trailerSeen);
        QCOMPARE(marks.frameStart, uint32_t(0));
        QCOMPARE(marks.frameEnd, uint32_t(1024000));
        // After compaction packet i takes up bytes i * 1000 to i * 1000 + 999. Checking both ends
        // finds a shift by a single byte.
        for (int i = 0; i < 1024; ++i) {
            QCOMPARE(int(transfer[size_t(i) * 1000]), i & 0xFF);
            QCOMPARE(int(transfer[size_t(i) * 1000 + 999]), i & 0xFF);
        }
        QVERIFY(marks.hasLeader);
        QCOMPARE(marks.leader.width, uint32_t(0x120));
        QCOMPARE(marks.leader.height, uint32_t(0x30));
        QCOMPARE(marks.leader.pixelFormat, uint32_t(0x11));
    }

    void packets_data()
    {
        QTest::addColumn<std::vector<uint8_t>>("transfer");
        QTest::addColumn<std::vector<uint8_t>>("image");
        QTest::addColumn<int>("frameStart"); // -1: no leader
        QTest::addColumn<int>("frameEnd");   // -1: no trailer
        QTest::addColumn<int>("responses");
        // Builds the expected image from pairs of length and byte value.
        const auto bytes = [](std::initializer_list<std::pair<int, uint8_t>> runs) {
            std::vector<uint8_t> v;
            for (const auto &r : runs)
                v.insert(v.end(), size_t(r.first), r.second);
            return v;
        };
        QTest::newRow("payload-field-1200")
            << packet(Fx3::kPayloadMagic, 1200, 3) << bytes({{1000, 3}}) << -1 << -1 << 0;
        // The trailer ends the old frame after 1000 + 10 bytes and the next leader starts there,
        // so both marks are 1010: the end is exclusive and the start inclusive.
        QTest::newRow("leader-mid-slot")
            << join({packet(Fx3::kPayloadMagic, 1000, 1), packet(Fx3::kTrailerMagic, 10, 2),
                     packet(Fx3::kLeaderMagic, 500, 3), packet(Fx3::kPayloadMagic, 1000, 4)})
            << bytes({{1000, 1}, {10, 2}, {500, 3}, {1000, 4}}) << 1010 << 1010 << 0;
        // The answer goes to the callback and leaves no gap: the second payload moves up to offset
        // 1000.
        QTest::newRow("response-without-waiter")
            << join({packet(Fx3::kPayloadMagic, 1000, 1), response(9), packet(Fx3::kPayloadMagic, 1000, 2)})
            << bytes({{1000, 1}, {1000, 2}}) << -1 << -1 << 1;
        // One changed bit makes the magic unknown. The packet is skipped, and the trailer with no
        // bytes then marks a frame end at 0.
        auto other = packet(Fx3::kPayloadMagic, 1000, 5);
        other[0] ^= 1;
        QTest::newRow("other-magic-skipped")
            << join({other, packet(Fx3::kTrailerMagic, 0, 6)}) << bytes({}) << -1 << 0 << 0;
        // The 1000 bytes at the end are 24 short of a packet. Of the payload only the 700 bytes
        // named by its field are kept.
        QTest::newRow("short-tail-ignored")
            << join({packet(Fx3::kPayloadMagic, 700, 1), std::vector<uint8_t>(1000, 0xF4)})
            << bytes({{700, 1}}) << -1 << -1 << 0;
    }

    void packets()
    {
        QFETCH(std::vector<uint8_t>, transfer);
        QFETCH(std::vector<uint8_t>, image);
        QFETCH(int, frameStart);
        QFETCH(int, frameEnd);
        QFETCH(int, responses);
        Sink sink;
        const Fx3::SlotMarks marks = Fx3::analyseTransfer(transfer.data(), transfer.size(), &Sink::take, &sink);
        QCOMPARE(int(marks.length), int(image.size()));
        // The image is built inside the transfer buffer itself; beyond marks.length the buffer's
        // contents are not checked.
        QCOMPARE(std::vector<uint8_t>(transfer.begin(), transfer.begin() + long(marks.length)), image);
        QCOMPARE(marks.leaderSeen, frameStart >= 0);
        QCOMPARE(marks.trailerSeen, frameEnd >= 0);
        // The offsets are compared only when their packet was seen; otherwise just the flag is
        // checked.
        if (frameStart >= 0)
            QCOMPARE(int(marks.frameStart), frameStart);
        if (frameEnd >= 0)
            QCOMPARE(int(marks.frameEnd), frameEnd);
        // The stored copy is compared after the transfer was compacted, so it also shows that the
        // answer was handed over undamaged.
        QCOMPARE(int(sink.packets.size()), responses);
        if (responses)
            QCOMPARE(sink.packets[0], response(9));
    }
};

TV_TEST_MAIN(TestZrFx3Stream)
#include "tst_zr_fx3stream.moc"
