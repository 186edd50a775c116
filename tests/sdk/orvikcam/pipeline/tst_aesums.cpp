// Vector forms of the auto-exposure sums: equal to the scalar loop for any
// length and alignment, and the averages equal with the SIMD switch on and off.

#include "aesums_kernels.h"
#include "autoexposure.h"
#include "processstate.h"
#include "simdpaths.h"

#include <QtTest>

#include <string>

#include <random>
#include <vector>

using namespace orvikcam;

namespace {
// The sink receives nothing but the text, so the lines gather in a file-level vector that has to
// be emptied between tests.
std::vector<std::string> g_lines;
void collect(const char *line) { g_lines.emplace_back(line); }
} // namespace

// Checks the sums at two levels: the kernels against the scalar loop, then the averages built on
// them under different process states. The log sink and the process state are global, so a test
// that changes them relies on cleanup to put them back.
class TstAeSums : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and data row, also when a QCOMPARE has returned
    // early, so an override cannot leak into the next one.
    void cleanup()
    {
        setLogSink(nullptr);
        g_lines.clear();
        overrideProcessState(ProcessStateOverride{});
    }
    void emptyClipLogs();
    void runs_data();
    void runs();
    void longSaturatedRuns();
    void averagesWithAndWithoutSimd_data();
    void averagesWithAndWithoutSimd();
};

void TstAeSums::runs_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("offset");
    // Lengths sit on and beside multiples of 8, 16 and 32 to exercise the whole-vector loop and
    // the leftover tail, and 0 covers an empty run. With four offsets this makes 60 rows.
    for (int n : {0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 63, 65, 100, 1001, 4099})
        for (int off : {0, 1, 3, 13})
            QTest::newRow(qPrintable(QString("n %1, offset %2").arg(n).arg(off))) << n << off;
}

void TstAeSums::runs()
{
    QFETCH(int, length);
    QFETCH(int, offset);
    // Seeded from the row's own values, so a failing row sees the same data when run again.
    std::mt19937 rng(std::uint32_t(length * 31 + offset));
    // The 64 spare elements keep the buffers non-empty when length and offset are both 0.
    std::vector<std::uint8_t> b(std::size_t(length + offset + 64));
    std::vector<std::uint16_t> w(b.size());
    for (auto &v : b)
        v = std::uint8_t(rng());
    for (auto &v : w)
        v = std::uint16_t(rng());
    // The offset counts elements, so 3 shifts the 8-bit data by 3 bytes and the 16-bit data by 6.
    const std::uint8_t *pb = b.data() + offset;
    const std::uint16_t *pw = w.data() + offset;
    const std::size_t n = std::size_t(length);
    const std::uint64_t s8 = scalar::sumSamples8(pb, n), s16 = scalar::sumSamples16(pw, n);
    QCOMPARE(sse2::sumSamples8(pb, n), s8);
    QCOMPARE(sse2::sumSamples16(pw, n), s16);
    // Calling the AVX2 forms on a CPU without them would stop the program with an illegal
    // instruction.
    if (cpuHasAvx2()) {
        QCOMPARE(avx2::sumSamples8(pb, n), s8);
        QCOMPARE(avx2::sumSamples16(pw, n), s16);
    }
    // The general entry points, overloaded on the sample type, must give the same sums whichever
    // form they use.
    QCOMPARE(sumSamples(pb, n), s8);
    QCOMPARE(sumSamples(pw, n), s16);
}

void TstAeSums::longSaturatedRuns()
{
    // Past the point where 32-bit lanes would wrap without their flush.
    const std::size_t n = 3 * 32768 * 16 + 5;
    const std::vector<std::uint16_t> w(n, 0xFFFF);
    const std::vector<std::uint8_t> b(n, 0xFF);
    // The expected value is a product, not a scalar run. Here n is 1572869, so the 16-bit total is
    // 103077969915, about 24 times what 32 bits can hold; the extra 5 samples leave a tail after
    // the full blocks.
    QCOMPARE(sse2::sumSamples16(w.data(), n), std::uint64_t(n) * 0xFFFF);
    QCOMPARE(sse2::sumSamples8(b.data(), n), std::uint64_t(n) * 0xFF);
    if (cpuHasAvx2()) {
        QCOMPARE(avx2::sumSamples16(w.data(), n), std::uint64_t(n) * 0xFFFF);
        QCOMPARE(avx2::sumSamples8(b.data(), n), std::uint64_t(n) * 0xFF);
    }
}

void TstAeSums::averagesWithAndWithoutSimd_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("bits");
    for (int bits : {8, 10, 12, 16}) {
        QTest::newRow(qPrintable(QString("%1 bits, 77 x 41").arg(bits))) << 77 << 41 << bits;
        QTest::newRow(qPrintable(QString("%1 bits, 1023 x 9").arg(bits))) << 1023 << 9 << bits;
    }
}

void TstAeSums::averagesWithAndWithoutSimd()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, bits);
    std::mt19937 rng(std::uint32_t(w + h + bits));
    std::vector<std::uint16_t> f16(std::size_t(w * h));
    std::vector<std::uint8_t> f8(f16.size());
    for (std::size_t i = 0; i < f16.size(); ++i) {
        // Keeps samples within the stated depth: 10 bits masks with 0x3FF. The 8-bit frame takes
        // full-range bytes whatever the row's depth.
        f16[i] = std::uint16_t(rng() & ((1u << bits) - 1));
        f8[i] = std::uint8_t(rng());
    }
    // Rectangles with odd left edges and widths, clipped ones included.
    const AeRect rects[] = {{2 * w / 5, 2 * h / 5, 2 * w / 5 + w / 5, 2 * h / 5 + h / 5},
                            {1, 0, w - 2, h},
                            {-3, 1, 17, h + 4},
                            {w - 5, h - 2, w, h}};
    // For 77 x 41 the first rectangle is [30, 16, 45, 24], 15 samples wide; the third reaches past
    // the left and bottom edges, and the last is the 5 x 2 corner at the bottom right.
    for (const AeRect &rc : rects) {
        // The default state gives the reference values, taken before either override below
        // replaces it.
        ProcessStateOverride on;
        overrideProcessState(on);
        const int a8 = GetAverageIntensityByte(w, h, rc, f8.data());
        const int a16 = GetAverageIntensityUshort(w, h, rc, f16.data(), bits);
        const int c8 = GetAverageIntensityComplementary(w, h, rc, f8.data());
        ProcessStateOverride off;
        // Clears one bit and keeps the other default flags, so the two runs differ in nothing but
        // the SIMD switch.
        off.flags &= ~kFlagSimdAllowed;
        overrideProcessState(off);
        QCOMPARE(GetAverageIntensityByte(w, h, rc, f8.data()), a8);
        QCOMPARE(GetAverageIntensityUshort(w, h, rc, f16.data(), bits), a16);
        QCOMPARE(GetAverageIntensityComplementary(w, h, rc, f8.data()), c8);
        ProcessStateOverride sse2Only;
        // The SIMD flag stays at its default here, so turning off avx2 alone tests the narrower
        // path.
        sse2Only.avx2 = 0;
        overrideProcessState(sse2Only);
        QCOMPARE(GetAverageIntensityByte(w, h, rc, f8.data()), a8);
        QCOMPARE(GetAverageIntensityUshort(w, h, rc, f16.data(), bits), a16);
    }
}

void TstAeSums::emptyClipLogs()
{
    ProcessStateOverride o;
    o.flags |= 0x200; // the log on
    overrideProcessState(o);
    setLogSink(collect);
    std::vector<std::uint8_t> f(20 * 16, 7);
    std::vector<std::uint16_t> f16(20 * 16, 7);
    // One bin for each 12-bit value, 2^12 = 4096, to match the depth passed to the peak average.
    std::vector<std::uint32_t> hist(4096);
    const AeRect outside{25, 2, 30, 9};
    // Three ways to be empty are tried: a left edge of 25 beyond the width of 20, equal left and
    // right edges, and a bottom edge of 0 that puts the rectangle above the image. All return -1.
    QCOMPARE(GetAverageIntensityByte(20, 16, outside, f.data()), -1);
    QCOMPARE(GetAverageIntensityUshort(20, 16, AeRect{5, 5, 5, 9}, f16.data(), 12), -1);
    QCOMPARE(PeakAverageIntensityUshort(20, 16, AeRect{3, -9, 8, 0}, f16.data(), 50, hist.data(), 12), -1);
    QCOMPARE(GetAverageIntensityYuv(20, 16, outside, f.data(), 6), -1);
    QCOMPARE(GetAverageIntensityComplementary(20, 16, outside, f.data()), -1);
    const std::vector<std::string> expected = {
        "GetAverageIntensityByte: bad, w = 20, h = 16, rc = [25, 2, 30, 9]",
        "GetAverageIntensityUshort: bad, w = 20, h = 16, rc = [5, 5, 5, 9]",
        "PeakAverageIntensityUshort: bad, w = 20, h = 16, rc = [3, -9, 8, 0]",
    };
    QCOMPARE(g_lines, expected); // the YUV and complementary forms return without a line
}

QTEST_GUILESS_MAIN(TstAeSums)
#include "tst_aesums.moc"
