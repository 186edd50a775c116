// Statistics from raw Bayer frames, through libcore.so.
#include "testkit.h"

#include "aecore.h"

#include <QRandomGenerator>

#include <climits>
#include <vector>

namespace {

// The image points into the frame's own vector. A copied frame would still point at the samples of
// the first one, so anyone who copies or replaces samples has to set image.samples again.
struct RawFrame
{
    std::vector<uint16_t> samples;
    AeRawImage image{};
    RawFrame(int width, int height, int bits, int pattern = 0, uint16_t value = 0)
        : samples(size_t(width) * size_t(height), value)
    {
        image = AeRawImage{samples.data(), pattern, width, height, 0, bits};
    }
    uint16_t &at(int y, int x) { return samples[size_t(y) * size_t(image.width) + size_t(x)]; }
};

// Output buffers filled with marker values, so a test can tell what the core wrote. Cells and
// over-exposure have 1025 entries, one more than the usual count, which makes a write past the end
// visible.
struct Outputs
{
    std::vector<uint32_t> histogram;
    std::vector<uint32_t> cells;
    std::vector<float> over;
    AeStatBuffers buffers{};
    // At least one bin is allocated even for a count of 0. Otherwise data() could be null, and the
    // row for 0 bins would test a null pointer instead.
    Outputs(int bins = 16, int cellCount = 1024)
        : histogram(size_t(qMax(bins, 1)), 0xDEADBEEFu), cells(1025, 0xDEADBEEFu), over(1025, -7.0f)
    {
        buffers = AeStatBuffers{histogram.data(), cells.data(), over.data(), bins, cellCount};
    }
    // Looks at the vectors and not at the buffer pointers, so it also works for a row that has set
    // a pointer to null.
    bool untouched() const
    {
        for (uint32_t v : histogram)
            if (v != 0xDEADBEEFu)
                return false;
        for (uint32_t v : cells)
            if (v != 0xDEADBEEFu)
                return false;
        for (float v : over)
            if (v != -7.0f)
                return false;
        return true;
    }
};

} // namespace

class TestAeRawStats : public QObject
{
    Q_OBJECT

private slots:
    void uniformFrame_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<uint32_t>("luma");
        QTest::addColumn<float>("over");  // per cell
        QTest::addColumn<int>("bin");
        // Samples are first reduced to 8 bits: 2048 >> 4 = 128, which falls in bin 128 >> 4 = 8.
        // The luma is the sum of three colours times 85, shifted by 8: 384 * 85 >> 8 = 127.
        QTest::newRow("12-bit-2048-64x64") << 12 << 2048 << 64 << 64 << 127u << 0.0f << 8;
        // A cell covers (96 / 32 - 1) * (128 / 32 - 1) = 6 quads here, and at full scale each of
        // them counts as over-exposed.
        QTest::newRow("12-bit-full-scale-128x96") << 12 << 4095 << 128 << 96 << 254u << 6.0f << 15;
        QTest::newRow("8-bit-100-64x64") << 8 << 100 << 64 << 64 << 99u << 0.0f << 6;
        QTest::newRow("16-bit-40000-97x65") << 16 << 40000 << 97 << 65 << 155u << 0.0f << 9;
    }

    void uniformFrame()
    {
        QFETCH(int, bits);
        QFETCH(int, value);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(uint32_t, luma);
        QFETCH(float, over);
        QFETCH(int, bin);
        RawFrame f(width, height, bits, 1, uint16_t(value));
        Outputs o;
        QCOMPARE(orvikAeStatistic(&f.image, &o.buffers), 0);
        for (int i = 0; i < 1024; ++i) {
            QCOMPARE(o.cells[i], luma);
            QCOMPARE(o.over[i], over);
        }
        QCOMPARE(o.cells[1024], 0xDEADBEEFu); // nothing past the cell count
        // Each quad adds three values, weighted by its cell; the weights sum to 116103. For 128 x
        // 96 this makes 3 * 116103 * 6 = 2089854 in a single bin.
        for (int b = 0; b < 16; ++b)
            QCOMPARE(o.histogram[b], b == bin ? 3u * 116103u * uint32_t((height / 32 - 1) * (width / 32 - 1)) : 0u);
    }

    void patternPairsAgree_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::newRow("0-and-3") << 0 << 3;
        QTest::newRow("1-and-2") << 1 << 2;
    }

    void patternPairsAgree()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        // Neither 130 nor 99 is a multiple of 32, so the leftover columns and rows take part as
        // well. The fixed seed gives the same frame on each run.
        RawFrame fa(130, 99, 12, a);
        QRandomGenerator rng(42);
        for (uint16_t &s : fa.samples)
            s = uint16_t(rng.bounded(4096));
        RawFrame fb(130, 99, 12, b);
        fb.samples = fa.samples;
        fb.image.samples = fb.samples.data();
        Outputs oa, ob;
        QCOMPARE(orvikAeStatistic(&fa.image, &oa.buffers), 0);
        QCOMPARE(orvikAeStatistic(&fb.image, &ob.buffers), 0);
        QCOMPARE(oa.cells, ob.cells);
        QCOMPARE(oa.over, ob.over);
        QCOMPARE(oa.histogram, ob.histogram);
        // The other pair reads other samples as green.
        RawFrame fc(130, 99, 12, a == 0 ? 1 : 0);
        fc.samples = fa.samples;
        fc.image.samples = fc.samples.data();
        Outputs oc;
        QCOMPARE(orvikAeStatistic(&fc.image, &oc.buffers), 0);
        // Shows that the equalities above mean something: the samples do differ enough for the
        // pattern to matter.
        QVERIFY(oc.cells != oa.cells);
    }

    void greenIsAveraged()
    {
        // Pattern 1 puts phase 0 at (0, 0): greens at (0, 1) and (1, 0).
        RawFrame f(64, 64, 8, 1);
        f.at(0, 1) = 200;
        f.at(1, 0) = 100;
        f.at(0, 0) = 30;
        f.at(1, 1) = 20;
        Outputs o;
        QCOMPARE(orvikAeStatistic(&f.image, &o.buffers), 0);
        // The greens 200 and 100 count as one value of 150, so the luma is 200 * 85 >> 8 = 66.
        QCOMPARE(o.cells[0], uint32_t(((150 + 30 + 20) * 85) >> 8));
        // Cell 0 is a corner with weight 16, and 150 falls in bin 9. The values 30 and 20 share
        // bin 1, and the zeros of the other cells fill bin 0.
        QCOMPARE(o.histogram[150 >> 4], 16u);
        QCOMPARE(o.histogram[1], 2u * 16u);
        QCOMPARE(o.histogram[0], 3u * (116103u - 16u));
    }

    void opWindow_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("width");
        QTest::addColumn<uint32_t>("sum");
        // Columns 2 and 3 hold 255 (8-bit), the rest 0; rows 0..5 of 64.
        QTest::newRow("x-2-sees-columns-2-3") << 2 << 8 << 3u * 255u;
        QTest::newRow("x-3-starts-at-column-4") << 3 << 8 << 0u;
        QTest::newRow("x-negative") << -1 << 8 << 3u * 255u; // -1 + -1 = -2, clamped to 0
    }

    void opWindow()
    {
        QFETCH(int, x);
        QFETCH(int, width);
        QFETCH(uint32_t, sum);
        RawFrame f(64, 64, 8);
        for (int y = 0; y < 64; ++y)
            f.at(y, 2) = f.at(y, 3) = 255;
        Outputs o;
        const AeRoi window{x, 0, width, 6};
        QCOMPARE(orvikAeStatisticOp(&f.image, &o.buffers, &window), 0);
        // The window yields one total, and it is written to each of the 1024 cells.
        for (int i = 0; i < 1024; ++i)
            QCOMPARE(o.cells[i], sum);
        QCOMPARE(o.over[0], -7.0f); // not touched
    }

    void opHistogramOfQuadMaxima()
    {
        RawFrame f(64, 64, 12, 0, 1000);
        // Sits at an odd column of an even row, so it counts only if the maximum of the whole quad
        // is taken. One quad out of 900 moves from bin 3 to bin 15.
        f.at(10, 21) = 4095;
        Outputs o;
        const AeRoi window{0, 0, 60, 60};
        QCOMPARE(orvikAeStatisticOp(&f.image, &o.buffers, &window), 0);
        // Rows 0..58 step 2 (30), groups 0..56 step 4 (15) of two quads.
        const uint32_t quads = 30u * 15u * 2u;
        QCOMPARE(o.histogram[15], 1u);
        QCOMPARE(o.histogram[1000 >> 8], quads - 1);
        // The cells sum the maxima reduced to 8 bits: 899 * 62 + 255 = 55993.
        QCOMPARE(o.cells[0], (quads - 1) * (1000u >> 4) + (4095u >> 4));
    }

    void opExtremeWindowsStayInside_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("w");
        QTest::newRow("int-max") << 64 << INT_MAX << INT_MAX;
        QTest::newRow("int-min") << 64 << INT_MIN << INT_MIN;
        QTest::newRow("odd-width-full") << 65 << 0 << INT_MAX;
        QTest::newRow("odd-width-tail") << 67 << 60 << 100;
    }

    void opExtremeWindowsStayInside()
    {
        QFETCH(int, width);
        QFETCH(int, x);
        QFETCH(int, w);
        RawFrame f(width, 64, 12, 0, 100);
        Outputs o;
        // The same extremes serve both directions. The frame holds exactly width * 64 samples, so
        // a window that is not fitted would read beyond the vector.
        const AeRoi window{x, x, w, w};
        QCOMPARE(orvikAeStatisticOp(&f.image, &o.buffers, &window), 0);
    }

    void badInputGivesMinusOne_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("63x64") << 0;
        QTest::newRow("64x63") << 1;
        QTest::newRow("bit-depth-7") << 2;
        QTest::newRow("bit-depth-17") << 3;
        QTest::newRow("1025-cells") << 4;
        QTest::newRow("0-cells") << 5;
        QTest::newRow("0-bins") << 6;
        QTest::newRow("null-image") << 7;
        QTest::newRow("null-samples") << 8;
        QTest::newRow("null-output") << 9;
        QTest::newRow("null-histogram") << 10;
        QTest::newRow("null-window") << 11;
        QTest::newRow("negative-size") << 12;
    }

    void badInputGivesMinusOne()
    {
        QFETCH(int, fault);
        RawFrame f(fault == 0 ? 63 : 64, fault == 1 ? 63 : 64, 12, 0, 100);
        Outputs o(fault == 6 ? 0 : 16, fault == 4 ? 1025 : (fault == 5 ? 0 : 1024));
        if (fault == 2)
            f.image.bitDepth = 7;
        if (fault == 3)
            f.image.bitDepth = 17;
        if (fault == 8)
            f.image.samples = nullptr;
        if (fault == 10)
            o.buffers.histogram = nullptr;
        // Set after construction, because RawFrame would turn a negative width into a huge vector
        // size.
        if (fault == 12)
            f.image.width = -64;
        const AeRawImage *image = fault == 7 ? nullptr : &f.image;
        AeStatBuffers *out = fault == 9 ? nullptr : &o.buffers;
        const AeRoi window{0, 0, 64, 64};
        // The window is an argument of the second function alone, so with a null window the first
        // call has nothing wrong to refuse and is left out.
        if (fault != 11)
            QCOMPARE(orvikAeStatistic(image, out), -1);
        QCOMPARE(orvikAeStatisticOp(image, out, fault == 11 ? nullptr : &window), -1);
        // Checked after both calls: a refused input must be noticed before the first write.
        QVERIFY(o.untouched());
    }

    void binsPastTheCountGoToTheTopBin()
    {
        // 8-bit depth declared, 12-bit samples: indices up to 255.
        RawFrame f(64, 64, 8, 0, 4000);
        Outputs o(4);
        QCOMPARE(orvikAeStatistic(&f.image, &o.buffers), 0);
        // The single quad per cell adds three values, each with an index far beyond 3, and the top
        // bin takes them instead of memory behind the histogram.
        QCOMPARE(o.histogram[3], 3u * 116103u);
        const AeRoi window{0, 0, 64, 64};
        QCOMPARE(orvikAeStatisticOp(&f.image, &o.buffers, &window), 0);
        // The count replaces the earlier one instead of adding to it, so the histogram is cleared
        // on each call. The 62 columns make 16 groups of four, the last reaching to column 63,
        // still inside the frame.
        QCOMPARE(o.histogram[3], 31u * 16u * 2u); // window fitted to 62 x 62
    }
};

TV_TEST_MAIN(TestAeRawStats)
#include "tst_aerawstats.moc"
