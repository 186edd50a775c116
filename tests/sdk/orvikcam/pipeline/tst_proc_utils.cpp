/*
 * Checks the pipeline's pixel routines on small frames built in memory: Bayer code shifts, integer
 * scaling, negatives, defect repair and flat field gains. The scaling and repair tests copy the
 * source before the call and work out the expected bytes from that copy, so a routine that writes
 * into its source cannot disturb them. Rows are padded to four bytes in the scaling tests and
 * packed in the repair tests, and the index sums follow that. The table-driven tests get their
 * cases from a matching data slot, which Qt Test runs first.
 */
#include "testkit.h"

#include "frameutils.h"
#include "plbase.h"

#include <random>
#include <vector>

using namespace orvikcam;

namespace {

// Row length in bytes, rounded up to a multiple of four: 5 pixels of 3 bytes take 15 bytes and
// give 16.
std::size_t pitch(int w, int bpp) { return (std::size_t(w) * std::size_t(bpp) + 3) & ~std::size_t(3); }

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Padding bytes are
// random too, which makes a routine that mixes them into pixels likely to show.
std::vector<std::uint8_t> randomImage(int w, int h, int bpp, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(pitch(w, bpp) * std::size_t(h));
    for (auto &b : v)
        b = std::uint8_t(rng());
    return v;
}

} // namespace

class TstProcUtils : public QObject
{
    Q_OBJECT

private slots:
    void bayerCodeAtOffset_data();
    void bayerCodeAtOffset();
    void fitReducesByBox_data();
    void fitReducesByBox();
    void fitEnlargesVertically();
    void fitEnlargesHorizontally();
    void fitSameWidthTaller();
    void negatives();
    void repairYuv();
    void repairRgb24_data();
    void repairRgb24();
    void flatFieldGains();
};

void TstProcUtils::bayerCodeAtOffset_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("expected");
    // Codes from the cell: 0 G R / B G, 1 R G / G B, 2 B G / G R, 3 G B / R G.
    const char *cells[4] = {"GRBG", "RGGB", "BGGR", "GBRG"};
    // Positions 0 to 3 cover two periods of the 2 x 2 cell in both directions, so a result that
    // holds only inside the first cell fails.
    for (int code = 0; code < 4; ++code)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Independent: the cell seen from (x, y), looked up among the four.
                const char *c = cells[code];
                char seen[4];
                for (int r = 0; r < 2; ++r)
                    for (int k = 0; k < 2; ++k)
                        seen[2 * r + k] = c[2 * ((y + r) & 1) + ((x + k) & 1)];
                int expected = -1;
                for (int e = 0; e < 4; ++e)
                    if (std::equal(seen, seen + 4, cells[e]))
                        expected = e;
                QTest::addRow("%d at %d,%d", code, x, y) << code << x << y << expected;
            }
}

void TstProcUtils::bayerCodeAtOffset()
{
    QFETCH(int, code);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, expected);
    QCOMPARE(int(BayerCodeAtOffset(std::uint8_t(code), x, y)), expected);
    // Pins one table entry to a value worked out by hand, so a slip in the lookup that builds the
    // table does not go unnoticed.
    if (code == 2 && x == 1 && y == 1)
        QCOMPARE(expected, 1);
}

void TstProcUtils::fitReducesByBox_data()
{
    QTest::addColumn<int>("sw");
    QTest::addColumn<int>("ow");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("skip");
    // The factor k is sw / ow rounded down, and skip is half of the columns left over. 1000 / 300
    // gives 3, which uses 900 columns; of the other 100, 50 are passed over on the left. In the
    // two rows below one column is left over, and half of it rounds to 0.
    QTest::newRow("1000 to 300") << 1000 << 300 << 3 << 3 << 50;
    QTest::newRow("7 to 2, 4 bytes") << 7 << 2 << 4 << 3 << 0;
    QTest::newRow("9 to 4") << 9 << 4 << 3 << 2 << 0;
}

void TstProcUtils::fitReducesByBox()
{
    QFETCH(int, sw);
    QFETCH(int, ow);
    QFETCH(int, bpp);
    QFETCH(int, k);
    QFETCH(int, skip);
    const int h = 3;
    auto src = randomImage(sw, h, bpp, 1);
    const auto original = src;
    std::vector<std::uint8_t> out(pitch(ow, bpp) * h, 0xAB);
    FitOutputSize(ow, h, sw, h, out.data(), src.data(), bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < bpp; ++c) {
                const std::uint8_t *s = original.data() + std::size_t(y) * pitch(sw, bpp);
                int v;
                if (c == 3) {
                    // The fourth byte is not averaged: it comes from the first pixel of the box.
                    // With k = 3, output pixel 1 takes the fourth byte of source pixel 3.
                    v = s[std::size_t(skip + x * k) * 4 + 3];
                } else {
                    int sum = 0;
                    for (int i = 0; i < k; ++i)
                        sum += s[std::size_t(skip + x * k + i) * std::size_t(bpp) + std::size_t(c)];
                    // The mean is cut, not rounded: a sum of 5 over 3 pixels gives 1.
                    v = sum / k;
                }
                QCOMPARE(int(out[std::size_t(y) * pitch(ow, bpp) + std::size_t(x * bpp + c)]), v);
            }
}

void TstProcUtils::fitEnlargesVertically()
{
    const int w = 4, sh = 3, oh = 6;
    auto src = randomImage(w, sh, 3, 2);
    const auto original = src;
    std::vector<std::uint8_t> out(pitch(w, 3) * oh, 0);
    FitOutputSize(w, oh, w, sh, out.data(), src.data(), 3);
    const std::size_t p = pitch(w, 3);
    for (int y = 0; y < oh; ++y) {
        // The factor is 2, so even output rows copy source row y / 2 and odd rows are the mean of
        // that row and the next. For y = 5 both i and j are 2, which makes the mean equal to the
        // last row itself.
        const int i = y / 2;
        const int j = std::min(i + 1, sh - 1); // the last row stands in below the last
        for (int n = 0; n < w * 3; ++n) {
            const int a = original[std::size_t(i) * p + std::size_t(n)], b = original[std::size_t(j) * p + std::size_t(n)];
            QCOMPARE(int(out[std::size_t(y) * p + std::size_t(n)]), y % 2 == 0 ? a : (a + b) >> 1);
        }
    }
}

void TstProcUtils::fitEnlargesHorizontally()
{
    // 3 -> 7 pixels: factor 2, the last pixel repeated; nothing stale left.
    const int sw = 3, ow = 7, h = 2;
    auto src = randomImage(sw, h, 3, 3);
    const auto original = src;
    std::vector<std::uint8_t> out(pitch(ow, 3) * h, 0xCD);
    FitOutputSize(ow, h, sw, h, out.data(), src.data(), 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t *s = original.data() + std::size_t(y) * pitch(sw, 3);
                // Both indices stop at the last pixel. x = 5 averages pixel 2 with itself, and x =
                // 6, past the doubled width, gives x / 2 = 3 and is held at pixel 2.
                const int i = std::min(x / 2, sw - 1), j = std::min(i + 1, sw - 1);
                const int expected = (x % 2 == 0 || x / 2 >= sw) ? s[i * 3 + c] : (s[i * 3 + c] + s[j * 3 + c]) >> 1;
                QCOMPARE(int(out[std::size_t(y) * pitch(ow, 3) + std::size_t(x * 3 + c)]), expected);
            }
}

void TstProcUtils::fitSameWidthTaller()
{
    auto src = randomImage(5, 6, 3, 4);
    std::vector<std::uint8_t> out(pitch(5, 3) * 4, 0);
    FitOutputSize(5, 4, 5, 6, out.data(), src.data(), 3);
    // With equal widths and a taller source the first four rows in memory are taken as they are,
    // without scaling. Only 15 of the 16 bytes per row are compared, which leaves the padding
    // open.
    for (int y = 0; y < 4; ++y)
        QVERIFY(std::equal(out.begin() + y * 16, out.begin() + y * 16 + 15, src.begin() + y * 16));
    // Same size: nothing is written.
    std::vector<std::uint8_t> untouched(out.size(), 7);
    // A caller that passes equal sizes has to go on using the source, because the output buffer
    // keeps its old content.
    FitOutputSize(5, 4, 5, 4, untouched.data(), src.data(), 3);
    QVERIFY(std::all_of(untouched.begin(), untouched.end(), [](std::uint8_t b) { return b == 7; }));
}

void TstProcUtils::negatives()
{
    std::vector<std::uint16_t> img{0, 4095, 100, 0, 1, 2, 3, 4}; // 2 x 1 of 3 samples, padded to 4
    // At 12 bits a sample v becomes 4095 - v, so 100 gives 3995. A row holds four samples with its
    // padding, so img[4] is the first sample of the second row.
    NegativeImage16(img.data(), 1, 2, 3, 12, true);
    QCOMPARE(img[0], std::uint16_t(4095));
    QCOMPARE(img[1], std::uint16_t(0));
    QCOMPARE(img[2], std::uint16_t(3995));
    QCOMPARE(img[4], std::uint16_t(4094));
    std::vector<std::uint8_t> b{0, 200, 255, 9};
    // 8-bit samples become 255 - v, so 200 gives 55. The fourth byte is row padding and has to
    // keep its 9.
    NegativeImage8(b.data(), 1, 1, 3, false);
    QCOMPARE(b, (std::vector<std::uint8_t>{255, 55, 0, 9}));
}

void TstProcUtils::repairYuv()
{
    const int w = 4, h = 3;
    std::vector<std::uint8_t> f(std::size_t(w * 2 * h));
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = std::uint8_t(i * 3);
    const auto o = f;
    // An entry holds x, y and the interior flag. At two bytes per pixel a row is 8 bytes long, so
    // (2, 1) lies at byte 8 + 4. Column 9 is outside the frame, which is 4 wide.
    const DefectEntry e[] = {{2, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 0, 1}, {9, 1, 1}, {3, 2, 1}};
    RepairDefectsYuv(6, e, w, h, f.data());
    // Odd x: above and below; even x: two bytes left and right, above, below.
    QCOMPARE(int(f[8 + 2]), (o[2] + o[16 + 2]) >> 1);
    QCOMPARE(int(f[8 + 4]), (o[8 + 2] + o[8 + 6] + o[4] + o[16 + 4]) >> 2);
    QCOMPARE(int(f[0]), int(o[0]));   // top row: no row above
    QCOMPARE(int(f[16 + 6]), int(o[16 + 6])); // bottom row
}

void TstProcUtils::repairRgb24_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("interior");
    QTest::addColumn<bool>("region");
    QTest::addColumn<int>("fromX"); // -1: the mean of four
    QTest::addColumn<int>("fromY");
    QTest::addColumn<int>("atX"); // where the pixel lies in the frame
    QTest::addColumn<int>("atY");
    // Away from the interior a defect takes a single neighbour: the one to the right at the left
    // edge, to the left at the right edge, below in the top row and above in the bottom row.
    QTest::newRow("interior mean") << 2 << 2 << 1 << false << -1 << -1 << 2 << 2;
    QTest::newRow("left edge") << 0 << 2 << 0 << false << 1 << 2 << 0 << 2;
    QTest::newRow("right edge") << 4 << 2 << 0 << false << 3 << 2 << 4 << 2;
    QTest::newRow("top row") << 2 << 0 << 0 << false << 2 << 1 << 2 << 0;
    QTest::newRow("bottom row") << 2 << 3 << 0 << false << 2 << 2 << 2 << 3;
    // The interior flag alone must not lead to a mean here: at x = 0 there is no left neighbour,
    // so the pixel to the right is copied.
    QTest::newRow("interior flag at the edge") << 0 << 1 << 1 << false << 1 << 1 << 0 << 1;
    // Entries keep full-frame coordinates. With the region starting at (1, 1), the defect at (1,
    // 1) becomes (0, 0) of the region and is repaired from (1, 0).
    QTest::newRow("region moves it to its edge") << 1 << 1 << 1 << true << 1 << 0 << 0 << 0;
}

void TstProcUtils::repairRgb24()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, interior);
    QFETCH(bool, region);
    QFETCH(int, fromX);
    QFETCH(int, fromY);
    QFETCH(int, atX);
    QFETCH(int, atY);
    int w = 5, h = 4;
    PixelRect r{1, 1, 3, 2}; // 3 x 2
    // With a region the buffer holds just its 3 x 2 pixels, while the call below still gets the
    // full 5 x 4 size.
    if (region) {
        w = 3;
        h = 2;
    }
    std::vector<std::uint8_t> f(std::size_t(w * h * 3));
    // The values wrap at 256. For the interior case at (2, 2) the blue neighbours are 232, 18, 148
    // and 102, with a mean of 125, while the defect itself holds 253.
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = std::uint8_t(i * 7 + 1);
    const auto o = f;
    // The last two entries lie outside the 5 x 4 frame. Row 1, column 40 would already be byte 135
    // of a 60-byte buffer, so they have to be skipped.
    const DefectEntry e[] = {{std::uint16_t(x), std::uint16_t(y), std::uint16_t(interior)}, {40, 1, 1}, {1, 40, 0}};
    RepairDefectsRgb24(3, e, region ? 5 : w, region ? 4 : h, f.data(), region ? &r : nullptr);
    auto px = [&](const std::vector<std::uint8_t> &v, int xx, int yy, int c) {
        return int(v[std::size_t((yy * w + xx) * 3 + c)]);
    };
    for (int c = 0; c < 3; ++c) {
        const int expected = fromX < 0 ? (px(o, atX - 1, atY, c) + px(o, atX + 1, atY, c) + px(o, atX, atY - 1, c)
                                          + px(o, atX, atY + 1, c)) >> 2
                                       : px(o, fromX, fromY, c);
        QCOMPARE(px(f, atX, atY, c), expected);
    }
}

void TstProcUtils::flatFieldGains()
{
    PlProc16 *p = new PlProc16(); // bit depth 16: gains capped at 0xFFFF
    p->flatSums.allocate(4 * sizeof(std::uint32_t));
    std::uint32_t *a = p->flatSums.as<std::uint32_t>();
    a[0] = 100;
    a[1] = 200;
    a[2] = 0;
    a[3] = 100;
    BuildFlatFieldGains(p, 2, 2);
    QVERIFY(p->flatFieldReady);
    const std::uint32_t *g = p->flatGains.as<std::uint32_t>();
    // A gain is the mean sum over the pixel's own sum, in units of 1/4096. The mean here is 100,
    // so a sum of 100 gives 4096 (factor 1) and a sum of 200 gives 2048 (one half).
    QCOMPARE(g[0], std::uint32_t(400.0 * 4096 / (100 * 4)));
    QCOMPARE(g[1], std::uint32_t(400.0 * 4096 / (200 * 4)));
    // A sum of 0 must not divide by zero. Counting it as 1 gives 400 x 4096 / 4 = 409600, which is
    // more than 16 bits hold.
    QCOMPARE(g[2], std::uint32_t(0xFFFF)); // 409600 capped
    std::fill(a, a + 4, 0u);
    // The first call left the flag true. It is cleared by hand so that the check below shows
    // whether a frame of zero sums sets it again.
    p->flatFieldReady = false;
    BuildFlatFieldGains(p, 2, 2);
    QVERIFY(!p->flatFieldReady);
    delete p;
}

TV_TEST_MAIN(TstProcUtils)
#include "tst_proc_utils.moc"
