/*
 * Tests white balance, black balance and the temperature-to-gain conversion on small synthetic
 * mosaic frames, and then the test double that can answer in their place. Frame owns the sample,
 * histogram, work and region buffers and wires a BalanceStats to them, so a test only picks
 * colours, adjusts the region or a field and makes the call. In the answers, 0 is success, 1 is
 * unusable input and 10 is a region of unsuitable brightness. The double is a global switch that
 * init() turns off before each test.
 */
#include "chromafix.h"
#include "chromafixdouble.h"

#include "testkit.h"

#include <cstring>
#include <vector>

namespace {

// A split-row mosaic frame with one value per colour, a work set and a region.
struct Frame
{
    // The declaration order matters: work takes its size from samples in the initialiser list, so
    // samples must be declared first.
    int w, h;
    std::vector<uint16_t> samples;
    std::vector<uint32_t> histogram = std::vector<uint32_t>(576, 0);
    std::vector<uint16_t> work;
    uint32_t region[4];
    // Holds raw pointers into the members above. A copied Frame would have stats that still point
    // at the buffers of its source, so frames are built in place and not copied.
    BalanceStats stats{};

    Frame(int width, int height, uint16_t red, uint16_t green, uint16_t blue)
        : w(width), h(height), samples(size_t(width) * size_t(height)), work(samples.size(), 0),
          region{0, 0, uint32_t(width), uint32_t(height)}
    {
        // Even rows alternate green and blue, odd rows red and green, so pixel (0, 0) is green.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                at(r, c) = (r & 1) ? ((c & 1) ? green : red) : ((c & 1) ? blue : green);
        stats.bitDepth = 10;
        stats.width = w;
        stats.height = h;
        stats.channels = 3;
        stats.histogramWork = histogram.data();
        stats.frameWork = work.data();
        stats.frame = samples.data();
        stats.region = region;
        // Set on every frame, yet the expected gains use the samples as they are. Subtracting 48
        // would turn the red gain of the warm row into 352 / 552 * 1024 = 653 instead of 683.
        for (int &b : stats.blackLevels)
            b = 48;
    }
    // The sample of pixel (r, c) in the split-row layout.
    uint16_t &at(int r, int c) { return samples[size_t(r) * size_t(w) + size_t((c & 1) ? w / 2 + c / 2 : c / 2)]; }
    void setRegion(uint32_t x, uint32_t y, uint32_t rw, uint32_t rh)
    {
        region[0] = x;
        region[1] = y;
        region[2] = rw;
        region[3] = rh;
    }
};

int rowSum(const AwbResult &r, int row)
{
    return r.ccm[row * 3] + r.ccm[row * 3 + 1] + r.ccm[row * 3 + 2];
}

} // namespace

class TestChromafix : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and data row. A failed check leaves its function
    // at once, so the double's own test may not reach its closing enable(false).
    void init() { Chromafix::Double::enable(false); }

    void whiteBalanceIsGreyWorld_data()
    {
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("rGain");
        QTest::addColumn<int>("bGain");
        // A gain is green over the colour, with 1024 as one. For the warm row red is 400 / 600 *
        // 1024, rounded to 683, and blue is 400 / 200 * 1024 = 2048.
        QTest::newRow("grey") << 400 << 400 << 400 << 1024 << 1024;
        QTest::newRow("warm") << 600 << 400 << 200 << 683 << 2048;
        QTest::newRow("cool") << 200 << 400 << 300 << 2048 << 1365;
    }
    void whiteBalanceIsGreyWorld()
    {
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        Frame f(64, 32, uint16_t(red), uint16_t(green), uint16_t(blue));
        AwbResult out{};
        QCOMPARE(orvikWhiteBalance(&f.stats, &out, "./AWB_CCM.xml"), 0);
        QTEST(int(out.iRgain), "rGain");
        QTEST(int(out.iBgain), "bGain");
        QVERIFY(out.colourTemperature >= 2000 && out.colourTemperature <= 15000);
        // Each matrix row has to sum to 128 whatever the light, so the correction treats equal
        // red, green and blue alike.
        for (int row = 0; row < 3; ++row)
            QCOMPARE(rowSum(out, row), 128);
    }

    // Warmer light (more red) reads as a lower temperature; a null file is fine.
    void temperatureFollowsTheRedBlueRatio()
    {
        // The red to blue ratios are 3, 1 and 0.5, and the temperatures must rise in that order.
        Frame warm(16, 8, 600, 400, 200), grey(16, 8, 400, 400, 400), cool(16, 8, 250, 400, 500);
        AwbResult a{}, b{}, c{};
        QCOMPARE(orvikWhiteBalance(&warm.stats, &a, nullptr), 0);
        QCOMPARE(orvikWhiteBalance(&grey.stats, &b, nullptr), 0);
        QCOMPARE(orvikWhiteBalance(&cool.stats, &c, nullptr), 0);
        QVERIFY2(a.colourTemperature < b.colourTemperature && b.colourTemperature < c.colourTemperature,
                 qPrintable(QString("%1 %2 %3").arg(a.colourTemperature).arg(b.colourTemperature)
                                .arg(c.colourTemperature)));
        // The matrix has to follow the light even without a file.
        QVERIFY(std::memcmp(a.ccm, c.ccm, sizeof a.ccm) != 0);
    }

    // Only the region counts, on both halves of each split row and both row parities.
    void onlyTheRegionIsRead()
    {
        // The surroundings are saturated, so reading them would show: 458 of the 512 pixels lie
        // outside the region, enough to make the frame count as over-exposed.
        Frame f(32, 16, 1023, 1023, 1023);
        for (int r = 3; r < 3 + 6; ++r)
            for (int c = 5; c < 5 + 9; ++c)
                f.at(r, c) = (r & 1) ? ((c & 1) ? 400 : 200) : ((c & 1) ? 300 : 400);
        // An odd origin and an odd width make the region start and end off the mosaic's 2 by 2
        // grid.
        f.setRegion(5, 3, 9, 6);
        AwbResult out{};
        QCOMPARE(orvikWhiteBalance(&f.stats, &out, nullptr), 0);
        QCOMPARE(out.iRgain, 2048);
        QCOMPARE(out.iBgain, 1365);
        BbResult bb{};
        // Dividing by 10 makes the region dark enough for black balance, giving 20, 40 and 30,
        // while the saturated surroundings stay as they were.
        for (uint16_t &s : f.samples)
            s = s == 1023 ? 1023 : s / 10;
        QCOMPARE(orvikBlackBalance(&f.stats, &bb), 0);
        QCOMPARE(int(bb.red), 20);
        QCOMPARE(int(bb.green), 40);
        QCOMPARE(int(bb.blue), 30);
    }

    // Over half the region at 1000 or above is over-exposed; exactly half is not.
    void overExposure_data()
    {
        QTest::addColumn<int>("brightRows");
        QTest::addColumn<int>("bright");
        QTest::addColumn<int>("answer");
        // The region is the whole frame of 128 pixels. Four bright rows are 64, exactly half, and
        // five are 80.
        QTest::newRow("half") << 4 << 1000 << 0;
        QTest::newRow("over half") << 5 << 1000 << 10;
        QTest::newRow("just below the line") << 8 << 999 << 0;
        QTest::newRow("all saturated") << 8 << 1023 << 10;
    }
    void overExposure()
    {
        QFETCH(int, brightRows);
        QFETCH(int, bright);
        Frame f(16, 8, 300, 300, 300);
        for (int r = 0; r < brightRows; ++r)
            for (int c = 0; c < 16; ++c)
                f.at(r, c) = uint16_t(bright);
        AwbResult out{};
        QTEST(orvikWhiteBalance(&f.stats, &out, nullptr), "answer");
    }

    void blackBalanceNeedsADarkRegion_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("answer");
        QTest::newRow("dark") << 60 << 0;
        // The limit is inclusive: 256 still counts as dark and 257 does not.
        QTest::newRow("at the line") << 256 << 0;
        QTest::newRow("not dark") << 257 << 10;
    }
    void blackBalanceNeedsADarkRegion()
    {
        QFETCH(int, level);
        Frame f(16, 8, uint16_t(level), uint16_t(level), uint16_t(level));
        BbResult out{};
        QTEST(orvikBlackBalance(&f.stats, &out), "answer");
    }

    // Anything outside the frame or unusable answers 1 and writes nothing.
    void badInputAnswersOne_data()
    {
        QTest::addColumn<QString>("fault");
        for (const char *f : {"null stats", "null frame", "null region", "null work", "null out", "odd width",
                              "bit depth 0", "bit depth 17", "zero width region", "zero height region",
                              "region past the right", "region past the bottom", "huge region", "single colour"})
            QTest::newRow(f) << QString(f);
    }
    void badInputAnswersOne()
    {
        QFETCH(QString, fault);
        // Level 100 is neither over-exposed nor too bright for black balance, so an answer of 10
        // cannot get in the way of the expected 1.
        Frame f(16, 8, 100, 100, 100);
        BalanceStats *s = &f.stats;
        bool nullOut = false;
        // The huge region guards against wrap-around: 0xFFFFFFF0 + 0x20 is 16 in 32 bits, which
        // equals the frame width and would pass a plain end check. The single-colour region covers
        // one green pixel, leaving no red or blue to balance.
        if (fault == "null stats")
            s = nullptr;
        else if (fault == "null frame")
            f.stats.frame = nullptr;
        else if (fault == "null region")
            f.stats.region = nullptr;
        else if (fault == "null work")
            f.stats.frameWork = nullptr;
        else if (fault == "null out")
            nullOut = true;
        else if (fault == "odd width")
            f.stats.width = 15;
        else if (fault == "bit depth 0")
            f.stats.bitDepth = 0;
        else if (fault == "bit depth 17")
            f.stats.bitDepth = 17;
        else if (fault == "zero width region")
            f.setRegion(0, 0, 0, 8);
        else if (fault == "zero height region")
            f.setRegion(0, 0, 16, 0);
        else if (fault == "region past the right")
            f.setRegion(1, 0, 16, 8);
        else if (fault == "region past the bottom")
            f.setRegion(0, 1, 16, 8);
        else if (fault == "huge region")
            f.setRegion(0xFFFFFFF0u, 0, 0x20, 8);
        else if (fault == "single colour")
            f.setRegion(0, 0, 1, 1); // green only
        // The 77 is a marker that must survive both calls, which shows that a refused call leaves
        // the result alone.
        AwbResult awb{};
        awb.iRgain = 77;
        BbResult bb{};
        bb.red = 77;
        QCOMPARE(orvikWhiteBalance(s, nullOut ? nullptr : &awb, nullptr), 1);
        QCOMPARE(orvikBlackBalance(s, nullOut ? nullptr : &bb), 1);
        QCOMPARE(awb.iRgain, 77);
        QCOMPARE(int(bb.red), 77);
    }

    void temperatureGains_data()
    {
        QTest::addColumn<int>("kelvin");
        QTest::addColumn<int>("answer");
        // Both ends of the range, 2000 and 15000, are accepted; one step beyond either is refused.
        QTest::newRow("1999") << 1999 << 1;
        QTest::newRow("2000") << 2000 << 0;
        QTest::newRow("4500") << 4500 << 0;
        QTest::newRow("15000") << 15000 << 0;
        QTest::newRow("15001") << 15001 << 1;
    }
    void temperatureGains()
    {
        QFETCH(int, kelvin);
        AwbResult out{};
        // The call fills in gains only, so this marker must still be there afterwards, whether the
        // temperature was accepted or not.
        out.colourTemperature = 1234;
        QTEST(orvikColorTempratureAdjsut(kelvin, &out), "answer");
        QCOMPARE(out.colourTemperature, 1234);
        // At 4500 K both gains are equal, at 1023.
        if (kelvin == 4500) {
            QCOMPARE(out.iRgain, 1023);
            QCOMPARE(out.iBgain, 1023);
        }
        QCOMPARE(orvikColorTempratureAdjsut(kelvin, nullptr), 1);
    }

    // Red rises and blue falls smoothly from 2000 to 15000 K.
    void temperatureGainsAreSmooth()
    {
        AwbResult prev{};
        QCOMPARE(orvikColorTempratureAdjsut(2000, &prev), 0);
        // Each result is compared with the one 100 K below it. Neither gain may move the wrong way
        // or jump by more than 100 in one step.
        for (int k = 2100; k <= 15000; k += 100) {
            AwbResult out{};
            QCOMPARE(orvikColorTempratureAdjsut(k, &out), 0);
            QVERIFY(out.iRgain >= prev.iRgain && out.iBgain <= prev.iBgain);
            QVERIFY(out.iRgain - prev.iRgain <= 100 && prev.iBgain - out.iBgain <= 100);
            prev = out;
        }
    }

    void doubleRecordsAndAnswersTheScript()
    {
        using namespace Chromafix;
        // Clears earlier scripts and records first, because the call list checked at the end must
        // hold only this test's calls.
        Double::reset();
        Double::enable(true);
        Frame f(16, 8, 100, 200, 300);
        f.setRegion(1, 1, 14, 6);
        f.stats.exposureMs = 12.5f;
        AwbResult scripted{};
        // These differ from what the frame itself would give, a red gain of 200 / 100 * 1024 =
        // 2048, so 1500 can only come from the script.
        scripted.iRgain = 1500;
        scripted.iBgain = 900;
        scripted.colourTemperature = 5100;
        Double::scriptWhite(0, scripted);
        AwbResult out{};
        QCOMPARE(orvikWhiteBalance(&f.stats, &out, "./AWB_CCM.xml"), 0);
        QCOMPARE(out.iRgain, 1500);
        QCOMPARE(out.colourTemperature, 5100);
        const SeenStats seen = Double::lastStats();
        QCOMPARE(seen.header.width, 16);
        QCOMPARE(seen.region[0], 1u);
        QCOMPARE(seen.region[3], 6u);
        QCOMPARE(seen.header.exposureMs, 12.5f);
        // Frame fills its work buffer with zeros, and the double reports having seen it that way.
        QVERIFY(seen.workZeroed);
        QCOMPARE(int(seen.minSample), 100);
        QCOMPARE(int(seen.maxSample), 300);
        QCOMPARE(Double::lastCcmFile(), std::string("./AWB_CCM.xml"));
        Double::scriptBlack(10, BbResult{});
        BbResult bb{};
        QCOMPARE(orvikBlackBalance(&f.stats, &bb), 10);
        Double::scriptTemperature(0, 700, 1300);
        QCOMPARE(orvikColorTempratureAdjsut(3000, &out), 0);
        QCOMPARE(out.iRgain, 700);
        QCOMPARE(out.iBgain, 1300);
        // Input is still checked first: a bad call is neither recorded nor scripted.
        QCOMPARE(orvikColorTempratureAdjsut(100, &out), 1);
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas. The refused 100 K call must not appear in it.
        QCOMPARE(Double::calls(), (std::vector<std::string>{"white", "black", "temperature 3000"}));
        Double::enable(false);
    }
};

// Frames are plain memory, so an application object without a GUI is enough. The .moc include has
// to follow because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestChromafix)
#include "tst_chromafix.moc"
