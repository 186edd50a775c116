// The camera object's frame arithmetic: the bit check, the pull copy and the
// frame-rate limiter.

#include "baseimpl.h"

#include <QtTest>

#include <vector>

using namespace orvikcam;

// Checks that given source and target formats, row pitches and time stamps lead to fixed results,
// with no camera opened. The copy tests build small source frames whose rows are padded to four
// bytes, run the copy and compare the output byte by byte. The limiter and statistics tests feed
// in made-up millisecond ticks, so the results do not depend on the speed of the machine. Limiters
// and rings are local to their test, so no state passes from one test to the next.
class TestDelivery : public QObject
{
    Q_OBJECT

private slots:
    void checkBits_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<uint>("option");
        QTest::addColumn<bool>("passes");
        QTest::newRow("0 any option") << 0 << 5u << true;
        // Zero bits does not switch the check off: option 5 passes and option 6 is still refused.
        QTest::newRow("0 unknown option") << 0 << 6u << false;
        QTest::newRow("24 from RGB24") << 24 << 0u << true;
        QTest::newRow("24 from grey 8") << 24 << 3u << true;
        QTest::newRow("8 from RGB48") << 8 << 1u << false;
        QTest::newRow("16 from grey 16") << 16 << 4u << true;
        QTest::newRow("64 from RGB32") << 64 << 2u << false;
        QTest::newRow("12 bits") << 12 << 0u << false;
    }
    void checkBits()
    {
        QFETCH(int, bits);
        QFETCH(uint, option);
        QFETCH(bool, passes);
        QCOMPARE(CheckBits(bits, option), passes ? S_OK : E_INVALIDARG);
    }

    void pullCopy_data()
    {
        QTest::addColumn<uint>("option");
        QTest::addColumn<int>("bits");
        QTest::addColumn<uint>("pitch");
        QTest::addColumn<QByteArray>("expected"); // rows of the 2 x 2 frame
        // Source pixels: 1,2 / 3,4 in grey; (1,2,3) (4,5,6) / (7,8,9) (10,11,12) in colour.
        QTest::newRow("grey to 24, packed") << 3u << 24 << 0xFFFFFFFFu
                                            << QByteArray("\x01\x01\x01\x02\x02\x02\x03\x03\x03\x04\x04\x04", 12);
        // Pitch 0 rounds the target row up to four bytes: 2 pixels of 3 bytes are 6, so each row
        // takes 8. Pitch 0xFFFFFFFF leaves the rows at 6. The explicit lengths are needed because
        // the data holds NUL bytes.
        QTest::newRow("grey to 24, padded") << 3u << 24 << 0u
                                            << QByteArray("\x01\x01\x01\x02\x02\x02\0\0\x03\x03\x03\x04\x04\x04\0\0", 16);
        // Going down to 8 bits keeps the first byte of each pixel, 1, 4, 7 and 10, and does not
        // average the channels.
        QTest::newRow("RGB24 to 8") << 0u << 8 << 0xFFFFFFFFu << QByteArray("\x01\x04\x07\x0a", 4);
        QTest::newRow("RGB24 to 32") << 0u << 32 << 0u
                                     << QByteArray("\x01\x02\x03\0\x04\x05\x06\0\x07\x08\x09\0\x0a\x0b\x0c\0", 16);
        QTest::newRow("RGB24 copy at pitch 8") << 0u << 24 << 8u
                                               << QByteArray("\x01\x02\x03\x04\x05\x06\0\0\x07\x08\x09\x0a\x0b\x0c\0\0", 16);
    }
    void pullCopy()
    {
        QFETCH(uint, option);
        QFETCH(int, bits);
        QFETCH(uint, pitch);
        QFETCH(QByteArray, expected);
        std::vector<std::uint8_t> src;
        if (option == 3)
            src = {1, 2, 0, 0, 3, 4, 0, 0};
        else
            src = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
        QByteArray out(expected.size(), '\0');
        QCOMPARE(CopyPulledFrame(src.data(), 2, 2, option, out.data(), bits, pitch), S_OK);
        QCOMPARE(out.toHex(), expected.toHex());
    }

    // 24 to 32 bits on rows long enough for the vector loop, with a tail and
    // padded source rows: every pixel's three bytes and a fourth byte 0.
    void pullCopy24To32Rows()
    {
        // The row formula gives 16 bytes for width 5 (15 used) and 204 for width 67 (201 used),
        // while width 64 fills its 192 bytes exactly. A copy that takes source rows as packed
        // would therefore go wrong from the second row on at the other widths.
        for (std::uint32_t width : {1u, 5u, 6u, 13u, 64u, 67u}) {
            const std::uint32_t height = 3;
            const std::size_t srcRow = (std::size_t(width) * 24 + 31) / 32 * 4;
            std::vector<std::uint8_t> src(srcRow * height);
            for (std::size_t i = 0; i < src.size(); ++i)
                src[i] = std::uint8_t(i * 37 + 11);
            // The 0xAA fill shows that the fourth byte is really written as 0 and not just left
            // alone.
            std::vector<std::uint8_t> out(std::size_t(width) * 4 * height, 0xAA);
            QCOMPARE(CopyPulledFrame(src.data(), width, height, 0, out.data(), 32, 0), S_OK);
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x)
                    for (int b = 0; b < 4; ++b)
                        QCOMPARE(int(out[(std::size_t(y) * width + x) * 4 + b]),
                                 b == 3 ? 0 : int(src[y * srcRow + x * 3 + b]));
        }
    }

    void pullCopyRefusesShortPitch()
    {
        std::vector<std::uint8_t> src(16, 1), out(16, 0);
        // Two RGB24 pixels need 6 bytes, so a pitch of 5 is refused, as the raw copy refuses 3
        // below. The raw copy also takes 0xFFFFFFFF as a valid pitch.
        QCOMPARE(CopyPulledFrame(src.data(), 2, 2, 0, out.data(), 24, 5), E_OUTOFMEMORY);
        QCOMPARE(CopyRawFrame(src.data(), 2, 2, 2, out.data(), 3), E_OUTOFMEMORY);
        QCOMPARE(CopyRawFrame(src.data(), 2, 2, 2, out.data(), 0xFFFFFFFFu), S_OK);
    }

    // 60 frames a second for 3 s at target 10: a frame about every 100 ms.
    void limiterTen()
    {
        FrameRateLimiter l;
        l.setTarget(10);
        int passed = 0;
        std::vector<std::uint32_t> at;
        for (int i = 0; i < 180; ++i) {
            // Multiplying before dividing keeps the rate at 60: steps are 16 or 17 ms and the last
            // frame comes at 12983. Adding a fixed 16 ms would drift to 62.5 frames a second.
            const std::uint32_t t = 10000 + std::uint32_t(i * 1000 / 60);
            if (l.pass(false, t)) {
                ++passed;
                at.push_back(t);
            }
        }
        QVERIFY2(passed >= 29 && passed <= 31, qPrintable(QString::number(passed)));
        // A frame can only pass when one arrives, so the spacing may be off by about one 16 ms
        // step either way.
        for (std::size_t i = 1; i < at.size(); ++i)
            QVERIFY(at[i] - at[i - 1] >= 80 && at[i] - at[i - 1] <= 120);
        QVERIFY(l.pass(true, 12000)); // forced: stills and trigger mode
    }

    void limiterGapAndTargetOne()
    {
        FrameRateLimiter l;
        l.setTarget(10);
        QVERIFY(l.pass(false, 1000));
        QVERIFY(!l.pass(false, 1010));
        QVERIFY(l.pass(false, 1650)); // 64 slots or more: the history restarts
        // A history of 1 has one bit set, so the frame passed at 1000 no longer counts.
        QCOMPARE(l.history, 1ull);
        FrameRateLimiter one;
        one.setTarget(1);
        int passed = 0;
        for (std::uint32_t t = 0; t < 5000; t += 10)
            passed += one.pass(false, t);
        QVERIFY(passed >= 4 && passed <= 8);
        QCOMPARE(FrameRateLimiter{}.pass(false, 5), true); // no target
    }

    void statisticsRing()
    {
        FrameStatistics s;
        s.add(1000);
        s.add(1100); // within 200 ms of the newest: not kept
        QCOMPARE(s.count, 1u);
        // Ticks 1200 to 6000 are each exactly 200 ms after the last, which is enough to be kept.
        // With 1000 that makes 26 entries for 20 places, so the first six drop out and 2200 is the
        // oldest.
        for (std::uint32_t t = 1200; t < 1200 + 25 * 200; t += 200)
            s.add(t);
        QCOMPARE(s.count, 20u);
        QCOMPARE(s.ring[s.oldest].tick, 1200u + 5 * 200);
    }
};

QTEST_GUILESS_MAIN(TestDelivery)
#include "tst_delivery.moc"
