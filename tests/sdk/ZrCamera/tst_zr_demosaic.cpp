/*
 * Feeds small raw frames to the conversion functions and compares bytes, 32-bit samples and result
 * codes with expected values. Most cases go through ConvertBayerByMethod, whose first argument
 * selects the path: 0 takes one byte per sample, while 1 and 2 take two bytes, low byte first, and
 * also fill a 32-bit output with three entries per pixel. The gamma test is separate and works on
 * a caller-owned table of 256 entries. Every test builds its own buffers, so they can run in any
 * order.
 */
#include "testkit.h"

#include "demosaic.h"

#include <QProcess>
#include <QTemporaryDir>

#include <random>
#include <vector>

// The three Bayer conversions and the gamma table; random frames against the
// Python reference (demosaic_reference.py).

class TstZrDemosaic : public QObject
{
    Q_OBJECT

private slots:
    void nearestCell();
    void wideSamples_data();
    void wideSamples();
    void interiorGreen();
    void againstReference_data();
    void againstReference();
    void sizesAndBuffers_data();
    void sizesAndBuffers();
    void gamma();
};

// For the cell [a b / c d], all four pixels take a as first channel and d as third. The middle
// channel comes from the pixel's own row: b = 20 for the upper two pixels, c = 30 for the lower
// two.
void TstZrDemosaic::nearestCell()
{
    const std::uint8_t in[4] = {10, 20, 30, 40}; // [a b / c d]
    std::uint8_t out[12] = {};
    QCOMPARE(DemosaicNearest8(in, 2, 2, out), 0);
    const std::uint8_t expected[12] = {10, 20, 40, 10, 20, 40, 10, 30, 40, 10, 30, 40};
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 12), QByteArray(reinterpret_cast<const char *>(expected), 12));
    // Method 0 has to accept a null wide output; methods 1 and 2 are expected to fill one. Only
    // the result code is checked here, as out already holds the same picture.
    QCOMPARE(ConvertBayerByMethod(0, in, 2, 2, out, nullptr), 0u);
}

void TstZrDemosaic::wideSamples_data()
{
    QTest::addColumn<uint>("method");
    QTest::addColumn<uint>("sample");
    QTest::addColumn<uint>("colour");
    QTest::newRow("10 bits full") << 1u << 0x03FFu << 255u;
    QTest::newRow("12 bits full") << 2u << 0x0FFFu << 255u;
    // The 8-bit colour is the sample without its lowest bits, two for method 1 and four for method
    // 2: 0x0200 is 512, and 512 / 4 = 128.
    QTest::newRow("10 bits half") << 1u << 0x0200u << 128u;
    // 15 / 16 has to give 0, so the reduction truncates; rounding would give 1.
    QTest::newRow("12 bits low") << 2u << 0x000Fu << 0u;
    // This sample has bits above the tenth. Shifted right by 2 it is 0x3FF, whose low byte is 255,
    // and the wide output must still show the full 0x0FFF, unmasked.
    QTest::newRow("10 bits keeps the low byte") << 1u << 0x0FFFu << 255u;
}

// All 16 samples are equal, so an average over any neighbours gives the same number. Every channel
// of every pixel can then be checked against one colour, whatever the pixel's place in the cell.
void TstZrDemosaic::wideSamples()
{
    QFETCH(uint, method);
    QFETCH(uint, sample);
    QFETCH(uint, colour);
    std::vector<std::uint8_t> in(4 * 4 * 2);
    for (std::size_t i = 0; i < 16; ++i) {
        in[2 * i] = std::uint8_t(sample);
        in[2 * i + 1] = std::uint8_t(sample >> 8);
    }
    std::vector<std::uint8_t> out(16 * 3);
    std::vector<std::uint32_t> wide(16 * 3);
    QCOMPARE(ConvertBayerByMethod(method, in.data(), 4, 4, out.data(), wide.data()), 0u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        QCOMPARE(uint(out[i]), colour);
        QCOMPARE(wide[i], sample);
    }
}

void TstZrDemosaic::interiorGreen()
{
    // 6 x 6, method 1: the cell at (2, 2) is interpolated.
    const int w = 6, h = 6;
    std::vector<std::uint8_t> in(w * h * 2);
    std::vector<std::uint32_t> p(w * h);
    for (int i = 0; i < w * h; ++i) {
        // With 36 samples the largest value is 35 * 17 = 595, so the modulo does not wrap and each
        // site has a different value. A green taken from the wrong site therefore shows.
        p[std::size_t(i)] = std::uint32_t(i * 17 % 1024);
        in[2 * std::size_t(i)] = std::uint8_t(p[std::size_t(i)]);
        in[2 * std::size_t(i) + 1] = std::uint8_t(p[std::size_t(i)] >> 8);
    }
    std::vector<std::uint8_t> out(w * h * 3);
    std::vector<std::uint32_t> wide(w * h * 3);
    // The block function takes height before width, the reverse of ConvertBayerByMethod. The
    // frames in this test are square, so swapped arguments would go unnoticed here.
    QCOMPARE(DemosaicBlock10(in.data(), out.data(), wide.data(), h, w), 0u);
    const auto at = [&](int y, int x) { return p[std::size_t(y * w + x)]; };
    // The four direct neighbours of site (3, 3): (255 + 340 + 374 + 459) / 4 = 357.
    const std::uint32_t g11 = (at(2, 3) + at(3, 2) + at(3, 4) + at(4, 3)) / 4;
    // The four direct neighbours of site (2, 2): (136 + 221 + 255 + 340) / 4 = 238.
    const std::uint32_t g00 = (at(1, 2) + at(2, 1) + at(2, 3) + at(3, 2)) / 4;
    // The index is (row * w + column) * 3 + 1, the middle channel. Both right-hand pixels of the
    // cell share g11, so the upper one does not keep its own sample, 255. Of the lower pair, the
    // left one does keep its own, 340.
    QCOMPARE(wide[std::size_t((2 * w + 3) * 3 + 1)], g11);
    QCOMPARE(wide[std::size_t((3 * w + 3) * 3 + 1)], g11);
    QCOMPARE(wide[std::size_t((2 * w + 2) * 3 + 1)], g00);
    QCOMPARE(wide[std::size_t((3 * w + 2) * 3 + 1)], at(3, 2));
    // A 4 x 4 image has no interior cell: the top-right green is its own site's.
    std::vector<std::uint8_t> out4(16 * 3);
    std::vector<std::uint32_t> wide4(16 * 3);
    QCOMPARE(DemosaicBlock10(in.data(), out4.data(), wide4.data(), 4, 4), 0u);
    // The same bytes are now read as rows of four. Sample 1 is still the second of the first row,
    // so the expected green is 17.
    const std::uint32_t p4_01 = std::uint32_t(in[2] | in[3] << 8);
    QCOMPARE(wide4[1 * 3 + 1], p4_01);
}

void TstZrDemosaic::againstReference_data()
{
    QTest::addColumn<uint>("method");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The sizes include the smallest cell, 2 x 2, and several frames with unequal sides, where a
    // mix-up of width and height changes the result.
    QTest::newRow("8 bit 64x48") << 0u << 64 << 48;
    QTest::newRow("8 bit 2x2") << 0u << 2 << 2;
    QTest::newRow("8 bit 6x4") << 0u << 6 << 4;
    QTest::newRow("10 bit 64x48") << 1u << 64 << 48;
    QTest::newRow("12 bit 64x48") << 2u << 64 << 48;
    QTest::newRow("10 bit 2x2") << 1u << 2 << 2;
    QTest::newRow("12 bit 8x6") << 2u << 8 << 6;
}

void TstZrDemosaic::againstReference()
{
    QFETCH(uint, method);
    QFETCH(int, width);
    QFETCH(int, height);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The seed depends only on method and width, and the standard fixes the mt19937 sequence, so a
    // failing row sees the same frame on each run.
    std::mt19937 random(method * 7919u + uint(width));
    const std::size_t n = std::size_t(width * height);
    std::vector<std::uint8_t> in(n * (method ? 2 : 1));
    for (auto &b : in)
        b = std::uint8_t(random());
    // Clears the unused high bits, so that samples stay within 1023 for method 1 and 4095 for
    // method 2.
    if (method)
        for (std::size_t i = 0; i < n; ++i)
            in[2 * i + 1] &= method == 1 ? 0x03 : 0x0F;
    QFile raw(dir.filePath("raw"));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    raw.write(reinterpret_cast<const char *>(in.data()), qint64(in.size()));
    // Closing flushes the buffered bytes; the script must find the whole frame when it starts.
    raw.close();
    QProcess python;
    python.start("python3", {REFERENCE_SCRIPT, QString::number(method), QString::number(width),
                             QString::number(height), raw.fileName(), dir.filePath("out"), dir.filePath("wide")});
    // A missing interpreter skips the row, but a script that starts and then hangs or exits with
    // an error fails it.
    if (!python.waitForStarted())
        QSKIP("python3 is not installed");
    QVERIFY(python.waitForFinished(120000));
    QCOMPARE(python.exitCode(), 0);

    std::vector<std::uint8_t> out(n * 3);
    std::vector<std::uint32_t> wide(n * 3);
    QCOMPARE(ConvertBayerByMethod(method, in.data(), width, height, out.data(), wide.data()), 0u);
    QFile expected(dir.filePath("out"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out.data()), int(out.size())), expected.readAll());
    if (method) {
        QFile expectedWide(dir.filePath("wide"));
        QVERIFY(expectedWide.open(QIODevice::ReadOnly));
        // The 32-bit samples are compared as raw memory, so the script has to write them in this
        // machine's byte order. For method 0 the wide buffer is passed but not compared.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(wide.data()), int(wide.size() * 4)), expectedWide.readAll());
    }
}

void TstZrDemosaic::sizesAndBuffers_data()
{
    QTest::addColumn<uint>("method");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("input");
    QTest::addColumn<bool>("output");
    QTest::addColumn<bool>("wideOut");
    QTest::addColumn<uint>("result");
    // Expected codes: 28676 for an unknown method, 28675 for a missing buffer, 28673 for a side
    // that is zero or odd. Method 0 with zero height is the exception and gives 0xFFFFFFFF.
    QTest::newRow("method 3") << 3u << 4 << 4 << true << true << true << 28676u;
    QTest::newRow("no input") << 0u << 4 << 4 << false << true << true << 28675u;
    QTest::newRow("no output") << 1u << 4 << 4 << true << false << true << 28675u;
    QTest::newRow("10 bit without wide output") << 1u << 4 << 4 << true << true << false << 28675u;
    QTest::newRow("12 bit zero width") << 2u << 0 << 4 << true << true << true << 28673u;
    QTest::newRow("8 bit zero height") << 0u << 4 << 0 << true << true << true << 0xFFFFFFFFu;
    QTest::newRow("8 bit odd width") << 0u << 5 << 4 << true << true << true << 28673u;
    QTest::newRow("10 bit odd height") << 1u << 4 << 3 << true << true << true << 28673u;
    QTest::newRow("12 bit 1x1") << 2u << 1 << 1 << true << true << true << 28673u;
}

void TstZrDemosaic::sizesAndBuffers()
{
    QFETCH(uint, method);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, input);
    QFETCH(bool, output);
    QFETCH(bool, wideOut);
    QFETCH(uint, result);
    // Inputs exactly as large as the claimed size: a read past them shows under the sanitizers.
    const std::size_t n = std::size_t(std::max(width, 0) * std::max(height, 0));
    // At least one element keeps data() from being null for the zero-sized rows, which would
    // otherwise test the missing-buffer case instead of the size.
    std::vector<std::uint8_t> in(std::max<std::size_t>(n * 2, 1), 0x11);
    std::vector<std::uint8_t> out(std::max<std::size_t>(n * 3, 1), 0xAA);
    std::vector<std::uint32_t> wide(std::max<std::size_t>(n * 3, 1), 0xAA);
    QCOMPARE(ConvertBayerByMethod(method, input ? in.data() : nullptr, width, height, output ? out.data() : nullptr,
                                  wideOut ? wide.data() : nullptr),
             result);
    // Every row here is a rejected call, and a rejected call must not write to either output: the
    // 0xAA fill has to survive.
    for (std::uint8_t b : out)
        QCOMPARE(uint(b), 0xAAu);
    for (std::uint32_t v : wide)
        QCOMPARE(v, 0xAAu);
}

void TstZrDemosaic::gamma()
{
    std::uint32_t table[256];
    QCOMPARE(BuildGammaTable(1.0, table), 0u);
    for (std::uint32_t i = 0; i < 256; ++i)
        QCOMPARE(table[i], i);
    QCOMPARE(BuildGammaTable(2.2, table), 0u);
    QCOMPARE(table[0], 0u);
    // Entry i is 255 * (i / 255) ^ gamma, truncated. For 64 that is about 12.18, giving 12; for
    // 128 it is about 55.98, giving 55, where rounding would give 56.
    QCOMPARE(table[64], 12u);
    QCOMPARE(table[128], 55u);
    QCOMPARE(table[255], 255u);
    QCOMPARE(BuildGammaTable(5.0, table), 0u);
    const std::uint32_t before = table[200];
    // 5.0 was accepted above, so the upper bound is inclusive, while zero is refused. NaN needs
    // its own case because comparisons with it are false, so a check for values too small or too
    // large would let it pass.
    for (double bad : {0.0, 5.5, -1.0, std::nan("")})
        QCOMPARE(BuildGammaTable(bad, table), 28675u);
    // A refused gamma leaves the previous table in place.
    QCOMPARE(table[200], before);
    QCOMPARE(BuildGammaTable(1.0, nullptr), 28675u);
}

// No application object is created, so againstReference relies on the blocking waitFor calls of
// QProcess and not on an event loop.
QTEST_APPLESS_MAIN(TstZrDemosaic)
#include "tst_zr_demosaic.moc"
