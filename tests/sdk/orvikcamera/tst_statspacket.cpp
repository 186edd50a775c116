/*
 * Builds statistics blocks byte by byte, feeds them to the decoding functions and compares the
 * results with values worked out from the word index. The same block builder serves the layout
 * test and the tests that split a block over two packets, where the assembler joins the halves and
 * a tracker tells which half a packet is. The remaining tests cover register replies, which share
 * the stream with the statistics, and the generated gamma and denoise tables.
 */
#include "isptables.h"
#include "stats_packet.h"
#include "testkit.h"

#include <QtTest>

#include <cmath>
#include <vector>

// The statistics packets' codec and the generated ISP tables, without I/O.
using namespace Orvikcamera;

namespace {

// Stores the low byte first whatever the byte order of the host.
void putLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A block whose word i is value(i), every header saying split n.
template <typename Value>
std::vector<uint8_t> block(Value value, uint32_t n = 0)
{
    // The filler remains only behind the last word in sub-block 8, so reading past the data gives
    // a conspicuous value instead of zero.
    std::vector<uint8_t> b(kStatsBlockBytes, 0xEE);
    for (size_t sub = 0; sub < 9; ++sub) {
        std::fill_n(b.begin() + std::ptrdiff_t(sub * 1024), 16, 0);
        // Every header needs the split, because the second packet of a split block starts at the
        // header of sub-block n.
        putLe32(b.data() + sub * 1024 + 8, n);
    }
    // A sub-block is a 16-byte header and 252 words, 16 + 252 * 4 = 1024 bytes. Word 252 therefore
    // opens sub-block 1 at byte 1040, and word 2080 lies in sub-block 8 at 8192 + 16 + 64 * 4 =
    // 8464.
    for (int i = 0; i < kStatsWords; ++i)
        putLe32(b.data() + size_t(i / 252) * 1024 + 16 + 4 * size_t(i % 252), value(i));
    return b;
}

} // namespace

class TestStatsPacket : public QObject
{
    Q_OBJECT

private slots:
    void cellLuma_data()
    {
        QTest::addColumn<uint32_t>("word");
        QTest::addColumn<uint32_t>("luma");
        // The word holds three 10-bit fields. One full field gives 84, yet three give 254 rather
        // than 252, so the fields are added before the fraction is dropped.
        QTest::newRow("all-1023") << uint32_t(0x3FFFFFFF) << 254u;
        QTest::newRow("zero") << 0u << 0u;
        QTest::newRow("a-only") << uint32_t(1023u << 20) << 84u;
        QTest::newRow("c-only") << 1023u << 84u;
        QTest::newRow("400s") << uint32_t(400u << 20 | 400u << 10 | 400u) << 99u;
        // Bits 30 and 31 lie above the three fields.
        QTest::newRow("top-bits-ignored") << uint32_t(0xC0000000u) << 0u;
    }
    void cellLuma()
    {
        QFETCH(uint32_t, word);
        QFETCH(uint32_t, luma);
        // The qualified name is needed because the test slot of the same name hides the function.
        QCOMPARE(Orvikcamera::cellLuma(word), luma);
    }

    // Every word lands where the layout says; the headers and the words of
    // sub-block 8 past the 65th are not read.
    void walkPlacesEveryWord()
    {
        // The 5 sits in the low four bits, so the test shows which words are shifted: histogram
        // words lose it, while the window sum and the over-exposure words keep it.
        const std::vector<uint8_t> b = block([](int i) { return uint32_t(i) * 16 + 5; });
        StatsWords w;
        walkStatsBlock(b.data(), w);
        for (int i = 0; i < 1024; ++i) {
            QCOMPARE(w.cellLuma[size_t(i)], Orvikcamera::cellLuma(uint32_t(i) * 16 + 5));
            QCOMPARE(w.overExposure[size_t(i)], float(uint32_t(1024 + i) * 16 + 5));
        }
        for (int i = 0; i < 16; ++i) {
            // Words 2048 to 2063 are the histogram, 2064 is the window sum and 2065 to 2080 are
            // the window histogram. The stored value is word / 16: (2048 * 16 + 5) / 16 gives
            // 2048.
            QCOMPARE(w.histogram[size_t(i)], uint32_t(2048 + i));
            QCOMPARE(w.windowHistogram[size_t(i)], uint32_t(2065 + i));
        }
        QCOMPARE(w.windowSum, 2064u * 16 + 5);
        QCOMPARE(statsWord(b.data(), 2080), 2080u * 16 + 5);
    }

    // Split blocks: the first packet's last n KiB, then the second packet's
    // first 9 - n KiB, give the block back once; n above 8 resets.
    void assemblerJoinsHalves_data()
    {
        QTest::addColumn<uint32_t>("n");
        for (uint32_t n : {1u, 3u, 8u})
            QTest::newRow(qPrintable(QString("n%1").arg(n))) << n;
    }
    void assemblerJoinsHalves()
    {
        QFETCH(uint32_t, n);
        const std::vector<uint8_t> whole = block([](int i) { return uint32_t(i * 7 + 1); }, n);
        std::vector<uint8_t> first(kStatsBlockBytes, 0), second(kStatsBlockBytes, 0);
        putLe32(first.data() + 8, n);
        // For n = 3 the block's first 3072 bytes go to the end of the first packet, from byte 6144
        // on, and the other 6144 bytes open the second packet. Even at n = 8 the copy starts at
        // byte 1024, so the split written at byte 8 survives.
        std::copy_n(whole.begin(), n * 1024, first.end() - std::ptrdiff_t(n * 1024));
        std::copy(whole.begin() + std::ptrdiff_t(n * 1024), whole.end(), second.begin());
        StatsBlockAssembler a;
        uint32_t seen = 0;
        QCOMPARE(a.add(first.data(), seen), StatsBlockAssembler::Waiting);
        QCOMPARE(seen, n);
        QVERIFY(a.waitingForSecond());
        QCOMPARE(a.add(second.data(), seen), StatsBlockAssembler::Complete);
        QVERIFY(std::equal(whole.begin(), whole.end(), a.block()));
        QVERIFY(!a.waitingForSecond());
    }
    // The sender's queue drops its oldest records when it falls behind: the
    // reader's marks pair the halves that are left, and a pair is never made
    // of two blocks' halves.
    void lostHalvesNeverPairWrongly_data()
    {
        QTest::addColumn<QString>("lost"); // pieces, in order, the queue dropped: f/s of block k
        QTest::addColumn<int>("complete");  // the block the last pair gives
        QTest::newRow("nothing") << "" << 2;
        QTest::newRow("a first half") << "f0" << 2;
        QTest::newRow("a second half") << "s0" << 2;
        // The survivors f0 and s1 arrive one after the other. Joining by arrival alone would make
        // one block of them, so the marks have to prevent it.
        QTest::newRow("second then first") << "s0 f1" << 2;
        QTest::newRow("last second") << "s2" << 1;
    }
    void lostHalvesNeverPairWrongly()
    {
        QFETCH(QString, lost);
        QFETCH(int, complete);
        const uint32_t n = 3;
        StatsPieceTracker tracker;
        StatsBlockAssembler a;
        std::vector<uint8_t> reply(16, 0);
        // A 16-byte register reply goes before each block; the tracker must call it Unknown and
        // still recognise the halves that follow.
        reply[4] = 3;
        int last = -1;
        for (int k = 0; k < 3; ++k) {
            // Adding k makes every word differ between blocks, so a mixed pair cannot pass the
            // comparison below.
            const std::vector<uint8_t> whole = block([k](int i) { return uint32_t(i * 7 + k); }, n);
            std::vector<uint8_t> first(kStatsBlockBytes, 0), second(kStatsBlockBytes, 0);
            putLe32(first.data() + 8, n);
            std::copy_n(whole.begin(), n * 1024, first.end() - std::ptrdiff_t(n * 1024));
            std::copy(whole.begin() + std::ptrdiff_t(n * 1024), whole.end(), second.begin());
            QCOMPARE(tracker.next(reply.data(), reply.size()).half, StatsPiece::Unknown);
            const std::pair<const char *, std::vector<uint8_t> *> pieces[] = {{"f", &first}, {"s", &second}};
            for (const auto &[tag, bytes] : pieces) {
                // The tracker sees every piece, including those dropped next, because the mark is
                // made by the reader before the queue can lose anything. Calling it after the drop
                // would lose its place in the sequence.
                const StatsPiece piece = tracker.next(bytes->data(), bytes->size());
                QCOMPARE(piece.half, *tag == 'f' ? StatsPiece::First : StatsPiece::Second);
                // Splitting the empty string gives one empty entry, which matches no piece, so
                // nothing is dropped in that row.
                if (lost.split(' ').contains(QString("%1%2").arg(tag).arg(k)))
                    continue;
                uint32_t seen = 0;
                if (a.add(bytes->data(), seen, piece) == StatsBlockAssembler::Complete) {
                    QVERIFY2(std::equal(whole.begin(), whole.end(), a.block()), "halves of two blocks joined");
                    last = k;
                }
            }
        }
        QCOMPARE(last, complete);
    }

    void assemblerRefusesWrongSplits()
    {
        StatsBlockAssembler a;
        uint32_t n = 0;
        const std::vector<uint8_t> half = block([](int) { return 1u; }, 2);
        QCOMPARE(a.add(half.data(), n), StatsBlockAssembler::Waiting);
        const std::vector<uint8_t> wrong = block([](int) { return 2u; }, 9);
        // A wrong split also discards the half already waiting, and the value is still reported in
        // n.
        QCOMPARE(a.add(wrong.data(), n), StatsBlockAssembler::WrongSplit);
        QCOMPARE(n, 9u);
        QVERIFY(!a.waitingForSecond());
        const std::vector<uint8_t> big = block([](int) { return 2u; }, 0xFFFFFFFFu);
        QCOMPARE(a.add(big.data(), n), StatsBlockAssembler::WrongSplit);
        // A split of 0 means the packet holds the whole block, so it completes at once. This also
        // shows that the assembler is usable after refusals.
        const std::vector<uint8_t> whole = block([](int i) { return uint32_t(i); });
        QCOMPARE(a.add(whole.data(), n), StatsBlockAssembler::Complete);
        QCOMPARE(statsWord(a.block(), 2080), 2080u);
    }

    void registerReplies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isReply");
        QByteArray reply(16, 0);
        // A reply is 16 bytes with 3 in byte 4 and 0 in byte 5; the register number is in byte 8
        // and the value starts at byte 12. Each refused row breaks one of these conditions.
        reply[4] = 3;
        reply[8] = char(0x9C);
        reply[12] = 7;
        QTest::newRow("reply") << reply << true;
        QTest::newRow("short") << reply.left(15) << false;
        QByteArray byte5 = reply;
        byte5[5] = 1;
        QTest::newRow("byte5") << byte5 << false;
        QByteArray stats = reply;
        stats[4] = 1;
        QTest::newRow("statistics") << stats << false;
    }
    void registerReplies()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isReply);
        RegisterReply r;
        QCOMPARE(parseRegisterReply(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), r),
                 isReply);
        if (isReply) {
            QCOMPARE(r.reg, uint8_t(0x9C));
            QCOMPARE(r.value, 7u);
        }
    }

    // The neutral gamma table passes through the telling rows and never falls.
    void neutralGammaTable()
    {
        const GammaTable &t = Orvikcamera::neutralGammaTable();
        // Pairs of table index and expected output, close together at the low end where the curve
        // is steepest.
        const int rows[][2] = {{0, 0},     {1, 2},     {2, 5},     {4, 11},   {16, 45},     {64, 159},
                               {128, 290}, {256, 511}, {512, 747}, {768, 891}, {1000, 1008}, {1023, 1023}};
        for (const auto &r : rows)
            QCOMPARE(int(t[size_t(r[0])]), r[1]);
        for (size_t i = 1; i < t.size(); ++i)
            QVERIFY2(t[i] >= t[i - 1] && t[i] <= 1023, qPrintable(QString::number(i)));
    }

    // Denoise tables: the third profiles as given, the named peaks, zero
    // tables, peaks that never fall with the table index.
    void denoiseTables()
    {
        // These follow 255 * exp(-d * d / 50), cut to whole numbers: d = 5 gives 154.7, stored as
        // 154. The second set uses 8 in place of 50, so it reaches 0 by d = 7.
        const uint32_t third1[] = {255, 249, 235, 212, 185, 154, 124, 95, 70, 50, 34, 22, 14, 8, 5, 2, 1, 0};
        const uint32_t third2[] = {255, 225, 154, 82, 34, 11, 2, 0};
        for (int t = 1; t <= 20; ++t) {
            // A table holds three profiles of 256 entries, so the third starts at 512 and ends at
            // 767.
            for (size_t d = 0; d < 18; ++d)
                QCOMPARE(denoiseTable(1, t)[512 + d], third1[d]);
            for (size_t d = 0; d < 8; ++d)
                QCOMPARE(denoiseTable(2, t)[512 + d], third2[d]);
            QCOMPARE(denoiseTable(1, t)[767], 0u);
        }
        // Each row is set, profile, table index and peak. Rows with peak 0 are the last index
        // before the profile begins to act.
        const int named[][4] = {{1, 1, 5, 7},  {1, 1, 10, 104}, {1, 1, 20, 204}, {1, 2, 3, 21},  {1, 2, 20, 241},
                                {2, 1, 3, 7},  {2, 1, 20, 235}, {2, 2, 2, 34},   {2, 2, 20, 249}, {1, 1, 4, 0},
                                {1, 2, 2, 0},  {2, 1, 2, 0},    {2, 2, 1, 0}};
        for (const auto &n : named) {
            QCOMPARE(denoisePeak(n[0], n[1], n[2]), n[3]);
            // A profile's peak is its first entry: profile 1 starts at 0 and profile 2 at 256.
            QCOMPARE(denoiseTable(n[0], n[2])[size_t(n[1] - 1) * 256], uint32_t(n[3]));
        }
        for (int set = 1; set <= 2; ++set)
            for (int p = 1; p <= 2; ++p)
                for (int t = 2; t <= 20; ++t)
                    QVERIFY(denoisePeak(set, p, t) >= denoisePeak(set, p, t - 1));
        // Gaussian: set 1 falls with d^2 / 50.
        QCOMPARE(denoiseTable(1, 10)[3], uint32_t(std::trunc(104 * std::exp(-9.0 / 50))));
    }
};

TV_TEST_MAIN(TestStatsPacket)
#include "tst_statspacket.moc"
