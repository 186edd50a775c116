/*
 * Drives the GVSP assembler with packets that the simulated camera encodes, and reads the records
 * it hands back at fixed byte offsets. Most tests build a frame, turn it into packets (leader
 * first, trailer last), then drop, reorder, repeat or alter some before feeding them through one
 * helper. Complete image records are compared with the image the simulator makes for the same
 * frame, while damaged blocks are judged by record length, completeness flag and block id. One
 * block is written byte by byte, so the header layout is also tested apart from the simulator.
 */
#include "testkit.h"

#include "gvspassembler.h"
#include "simgvsp.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <random>

// The stream devices' GVSP assembler over the simulated camera's own
// encoder: complete blocks in any order, holes and resends, lost leaders,
// and the bounds on ids, sizes and open blocks.

namespace {

// Kept in network byte order, because the record stores the address that way and carries()
// compares the four bytes in memory.
const std::uint32_t kCamera = htonl(0x7F00000A);
using Packets = std::vector<std::vector<std::uint8_t>>;
using Records = std::vector<std::vector<std::uint8_t>>;

simgige::GvspFrame frame(std::uint16_t block)
{
    simgige::GvspFrame f;
    f.blockId = block;
    f.width = 64;
    f.height = 48;
    f.dataBytes = 1000;
    return f;
}

// Gathers the records from the whole packet list. One assembler can be fed several times, and
// blocks left open by an earlier call are still there for the next.
Records feed(Pkt::GvspAssembler &assembler, const Packets &packets)
{
    Records out;
    for (const auto &p : packets)
        assembler.add(p.data(), p.size(), out);
    return out;
}

// Reads four bytes with the lowest first, so 01 00 00 00 gives 1. There is no bounds check: the
// record must hold at least at + 4 bytes.
std::uint32_t le32(const std::vector<std::uint8_t> &r, std::size_t at)
{
    return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8 | std::uint32_t(r[at + 2]) << 16 |
           std::uint32_t(r[at + 3]) << 24;
}

// The record carries the frame as the camera sent it.
bool carries(const std::vector<std::uint8_t> &record, const simgige::GvspFrame &f)
{
    // The size test comes first and guards the reads after it. An image record has 150 bytes ahead
    // of the pixels and 16 behind them, which makes the 166. The word at 12 is 1 for a complete
    // block, and byte 109 is the low byte of the block id.
    const auto image = simgige::gvspImage(f);
    return record.size() == image.size() + 166 && le32(record, 12) == 1 &&
           std::memcmp(record.data() + 8, &kCamera, 4) == 0 &&
           std::equal(image.begin(), image.end(), record.begin() + 150) && record[109] == std::uint8_t(f.blockId);
}

} // namespace

class TstGvspAssembler : public QObject
{
    Q_OBJECT
private slots:
    void wholeBlocks_data();
    void wholeBlocks();
    void holeThenResend();
    void lostLeaderNamesTheBlock();
    void bounds();
    void rawBlock();
};

void TstGvspAssembler::wholeBlocks_data()
{
    QTest::addColumn<int>("order"); // 0 as sent, 1 reversed payloads, 2 shuffled, 3 every packet twice
    QTest::newRow("as sent") << 0;
    QTest::newRow("payloads reversed") << 1;
    QTest::newRow("shuffled, trailer last") << 2;
    QTest::newRow("duplicates") << 3;
}

void TstGvspAssembler::wholeBlocks()
{
    QFETCH(int, order);
    Pkt::GvspAssembler assembler(kCamera, 1 << 20);
    const auto f = frame(7);
    Packets packets = simgige::gvspPackets(f);
    // Leader and trailer keep their places; only the payloads between them are turned round.
    if (order == 1)
        std::reverse(packets.begin() + 1, packets.end() - 1);
    // The leader is shuffled too and may arrive after payloads. The fixed seed repeats the same
    // order on every run with a given standard library.
    if (order == 2) {
        std::mt19937 random(5);
        std::shuffle(packets.begin(), packets.end() - 1, random);
    }
    // The second trailer arrives when the block is already finished. It must neither give a second
    // record nor open the block again, which the record count and openBlocks() check below.
    if (order == 3) {
        Packets twice;
        for (const auto &p : packets) {
            twice.push_back(p);
            twice.push_back(p);
        }
        packets = twice;
    }
    const Records records = feed(assembler, packets);
    QCOMPARE(int(records.size()), 1);
    QVERIFY(carries(records[0], f));
    QCOMPARE(assembler.openBlocks(), std::size_t(0));
}

void TstGvspAssembler::holeThenResend()
{
    Pkt::GvspAssembler assembler(kCamera, 1 << 20);
    const auto f = frame(9);
    const Packets packets = simgige::gvspPackets(f);
    Packets lossy = packets;
    lossy.erase(lossy.begin() + 2); // payload packet 2
    Records records = feed(assembler, lossy);
    QCOMPARE(int(records.size()), 1);
    // The trailer brings out a record despite the hole: flag 0, but the full length, so the pixel
    // offsets stay valid.
    QCOMPARE(le32(records[0], 12), 0u);
    QCOMPARE(records[0].size(), simgige::gvspImage(f).size() + 166);
    QCOMPARE(le32(records[0], 4), 1u); // one packet missing
    // The next block completes on its own; the resent packet completes block 9.
    const auto next = frame(10);
    records = feed(assembler, simgige::gvspPackets(next));
    QCOMPARE(int(records.size()), 1);
    QVERIFY(carries(records[0], next));
    // One late packet is enough only because the assembler still holds block 9 after giving out
    // its incomplete record. The block then yields a second, complete record.
    records = feed(assembler, {packets[2]});
    QCOMPARE(int(records.size()), 1);
    QVERIFY(carries(records[0], f));
}

void TstGvspAssembler::lostLeaderNamesTheBlock()
{
    Pkt::GvspAssembler assembler(kCamera, 1 << 20);
    // The two bytes of 0x1234 differ, so the checks on bytes 108 and 109 also prove that the id is
    // stored high byte first.
    Packets packets = simgige::gvspPackets(frame(0x1234));
    packets.erase(packets.begin());
    const Records records = feed(assembler, packets);
    QCOMPARE(int(records.size()), 1);
    // Without a leader the image size is unknown, so the record ends after its 134 header bytes.
    QCOMPARE(records[0].size(), std::size_t(134));
    QCOMPARE(le32(records[0], 12), 0u);
    QCOMPARE(int(records[0][108]), 0x12);
    QCOMPARE(int(records[0][109]), 0x34);
}

void TstGvspAssembler::bounds()
{
    // A leader announcing more than the record bound: the block is dropped.
    {
        Pkt::GvspAssembler assembler(kCamera, 1000);
        QVERIFY(feed(assembler, simgige::gvspPackets(frame(1))).empty());
    }
    // Huge sizes, packets beyond the frame and foreign block ids never make a
    // record longer than the announced frame.
    {
        Pkt::GvspAssembler assembler(kCamera, 1 << 20);
        for (auto kind : {simgige::GvspFaultKind::HugeSize, simgige::GvspFaultKind::TrailerAboveN,
                          simgige::GvspFaultKind::ForeignBlock, simgige::GvspFaultKind::EmptyFirstPayload}) {
            simgige::GvspFault fault;
            fault.kind = kind;
            for (const auto &r : feed(assembler, simgige::gvspPackets(frame(3), {fault})))
                QVERIFY(r.size() == 134 || r.size() == simgige::gvspImage(frame(3)).size() + 166);
            // Every fault reuses block 3, so the state of the previous one has to go first.
            assembler.reset();
        }
        // A payload packet past the announced size is dropped.
        Packets packets = simgige::gvspPackets(frame(4));
        // Bytes 5 to 7 hold the packet id, high byte first, so this copy of packet 1 claims to be
        // packet 200. It goes in ahead of the trailer, while the block is still open.
        std::vector<std::uint8_t> extra = packets[1];
        extra[5] = 0;
        extra[6] = 0;
        extra[7] = 200;
        packets.insert(packets.end() - 1, extra);
        const Records records = feed(assembler, packets);
        QCOMPARE(int(records.size()), 1);
        QVERIFY(carries(records[0], frame(4)));
    }
    // Open blocks are bounded: the oldest goes.
    {
        Pkt::GvspAssembler assembler(kCamera, 1 << 20);
        for (std::uint16_t b = 1; b <= 10; ++b) {
            Packets packets = simgige::gvspPackets(frame(b));
            // With a payload and the trailer gone, no block can finish. Ten are started, so the
            // limit must be ten or less for the count to reach it.
            packets.erase(packets.begin() + 1);
            packets.pop_back();
            feed(assembler, packets);
        }
        QCOMPARE(assembler.openBlocks(), Pkt::GvspAssembler::kMaxOpenBlocks);
    }
}

void TstGvspAssembler::rawBlock()
{
    // Leader: header, reserved, type 2, timestamp, size 10; one payload of 10 bytes.
    std::vector<std::uint8_t> leader(28, 0);
    // Byte 3 is the low byte of the block id and byte 4 tells the packet kind: 1 leader, 2
    // trailer, 3 payload.
    leader[3] = 5;
    leader[4] = 1;
    leader[11] = 2;
    leader[27] = 10;
    std::vector<std::uint8_t> payload(18, 0x33);
    std::memset(payload.data(), 0, 8);
    payload[3] = 5;
    payload[4] = 3;
    payload[7] = 1;
    std::vector<std::uint8_t> trailer(12, 0);
    trailer[3] = 5;
    trailer[4] = 2;
    // The trailer's packet id follows the last payload's, so 2 means that one payload came before
    // it.
    trailer[7] = 2;
    Pkt::GvspAssembler assembler(kCamera, 1 << 20);
    const Records records = feed(assembler, {leader, payload, trailer});
    QCOMPARE(int(records.size()), 1);
    // Raw data starts at 134, directly after the header, and 12 bytes follow it: 134 + 10 + 12 =
    // 156. Bytes 116 and 117 repeat the leader's type, high byte first.
    QCOMPARE(records[0].size(), std::size_t(10 + 146));
    QCOMPARE(le32(records[0], 12), 1u);
    QCOMPARE(int(records[0][134]), 0x33);
    QCOMPARE(int(records[0][116]), 0);
    QCOMPARE(int(records[0][117]), 2);
}

QTEST_APPLESS_MAIN(TstGvspAssembler)
#include "tst_gvspassembler.moc"
