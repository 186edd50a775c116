/*
 * Runs the bilinear demosaic kernels on random, flat or hand-made mosaics and checks the pixels
 * they write, against the averaging rules or against a second run. The first tests call the kernel
 * directly, with table, mosaic and output gathered by a small helper; later ones pass a processor
 * object to the dispatcher and check which kernel it takes and when it falls back to bilinear.
 * Output buffers start out filled with a sentinel where it matters that a sample stays unwritten.
 * Slots with a width column use it to choose the 8-bit or 16-bit template that does the work.
 */
#include "testkit.h"

#include "kernelfixtures.h"

#include "ippfaults.h"

#include <cstring>

using namespace KernelTest;
using orvikcam::rowStride;

namespace {

struct Case {
    bool wide;
    bool bgr;
    int P;
};

// Every behaviour below runs for both widths, both orders and P = 3 and 4.
void addWidthOrderRows(const char *prefix)
{
    // Gives 2 * 2 * 2 = 8 rows, named like small-8-bgr-p3. The caller must have added the columns
    // wide, bgr and P in this order, since the values are streamed by position.
    for (bool wide : {false, true})
        for (bool bgr : {true, false})
            for (int P : {3, 4})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2-%3-p%4")
                                             .arg(prefix, wide ? QStringLiteral("16") : QStringLiteral("8"),
                                                  bgr ? QStringLiteral("bgr") : QStringLiteral("rgb"))
                                             .arg(P)))
                    << wide << bgr << P;
}

// Reads component k of the pixel at column x in memory row `row`. Rows of a bottom-up image are
// counted from the start of the buffer, not from the top of the picture.
template <typename S>
S px(const std::vector<S> &out, int w, int P, int row, int x, int k)
{
    // The stride is counted in samples and includes the padding at a row's end, so it can exceed w
    // * P: 9 pixels of 3 bytes take 27 bytes, in a row padded to 28.
    return out[std::size_t(row) * rowStride<S>(w, P) + std::size_t(x) * P + k];
}

// Red and blue trade places between the two orders, while green is component 1 in both, which is
// why it has no helper.
int redIndex(bool bgr) { return bgr ? 2 : 0; }
int blueIndex(bool bgr) { return bgr ? 0 : 2; }

// Inputs and result of one kernel call. The table is kept so that a test can hand the same one to
// borderFill; raw has w * h samples without row padding, out has padded rows.
template <typename S>
struct Frame {
    std::uint8_t table[16];
    std::vector<S> raw;
    std::vector<S> out;
};

// Makes one kernel call on a fresh mosaic and a fresh sentinel image. Tests that compare two calls
// rely on the same size, depth and seed giving the same mosaic.
template <typename S>
Frame<S> run(bool bgr, int code, int w, int h, int P, bool topDown, int bits, unsigned seed)
{
    Frame<S> f;
    orvikcam::fillBayerChannelTable(f.table, bgr);
    f.raw = randomMosaic<S>(w, h, bits, seed);
    f.out = sentinelImage<S>(w, h, P);
    bilinear<S>(bgr, std::uint8_t(code), f.table, w, h, f.raw.data(), f.out.data(), bits, P, topDown);
    return f;
}

// Expects the whole output, row padding and fourth components included, to keep the sentinel for
// each of the four pattern codes.
template <typename S>
void checkUntouched(bool bgr, int P, int w, int h)
{
    for (int code = 0; code < 4; ++code) {
        const Frame<S> f = run<S>(bgr, code, w, h, P, true, sizeof(S) == 1 ? 8 : 12, 1);
        for (S v : f.out)
            QCOMPARE(int(v), int(kSentinel));
    }
}

// Expects a frame without interior to equal what borderFill alone writes. As both sides could
// share a mistake, the loop below also checks each site's own sample against the mosaic.
template <typename S>
void checkBorderOnly(bool bgr, int P, int w, int h)
{
    const int bits = sizeof(S) == 1 ? 8 : 12;
    for (int code = 0; code < 4; ++code) {
        // Adding the code to the seed gives each pattern its own mosaic.
        const Frame<S> f = run<S>(bgr, code, w, h, P, true, bits, 2 + code);
        std::vector<S> border = sentinelImage<S>(w, h, P);
        borderFill<S>(std::uint8_t(code), f.table, w, h, f.raw.data(), border.data(), bits, P, true);
        // The vectors are compared whole, so padding and fourth components must match too.
        QVERIFY(f.out == border);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Every site keeps its own sample; its other colours are written.
                const int own = siteColour(code, y, x);
                // siteColour gives 0 for red, 1 for green and 2 for blue; this turns it into a
                // position in the pixel. Under code 1 the site (0,0) is red, so its sample is
                // expected at component 2 in BGR order and at 0 in RGB.
                const int ownComponent = own == 1 ? 1 : (own == 0 ? redIndex(bgr) : blueIndex(bgr));
                QCOMPARE(px(f.out, w, P, y, x, ownComponent), f.raw[std::size_t(y) * w + x]);
                if (P == 4)
                    QCOMPARE(int(px(f.out, w, P, y, x, 3)), int(kSentinel));
            }
    }
}

} // namespace

// Several of the _data slots forward to smallFramesUntouched_data, so the rows of those tests also
// carry the prefix small.
class TstDemosaic : public QObject
{
    Q_OBJECT

private slots:
    void smallFramesUntouched_data();
    void smallFramesUntouched();
    void borderFillOnlyBelowFive_data();
    void borderFillOnlyBelowFive();
    void fiveRowsInteriorRowsTwoAndThree_data();
    void fiveRowsInteriorRowsTwoAndThree();
    void interiorRules_data();
    void interiorRules();
    void cornerOfCodeOne_data();
    void cornerOfCodeOne();
    void bottomUpRowOrder_data();
    void bottomUpRowOrder();
    void twelveBitBorderMeansClamp();
    void codesAndOrdersSwapRedAndBlue_data();
    void codesAndOrdersSwapRedAndBlue();
    void gridMapping_data();
    void gridMapping();
    void methodFourWithoutIppIsBilinear_data();
    void methodFourWithoutIppIsBilinear();
    void ippFailureFallsBack_data();
    void ippFailureFallsBack();
    void kernelChoice_data();
    void kernelChoice();
    void badArgumentsWriteNothing();

private:
    template <typename S>
    void gridMappingFor(int code, bool topDown, int P, bool ipp, bool bgr);
};

void TstDemosaic::smallFramesUntouched_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("bgr");
    QTest::addColumn<int>("P");
    addWidthOrderRows("small");
}

void TstDemosaic::smallFramesUntouched()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    // Every pair has at least one side below 4, the length from which the border fill writes.
    const int sizes[][2] = {{3, 9}, {9, 3}, {3, 3}, {1, 1}, {2, 6}};
    for (const auto &s : sizes) {
        if (wide)
            checkUntouched<std::uint16_t>(bgr, P, s[0], s[1]);
        else
            checkUntouched<std::uint8_t>(bgr, P, s[0], s[1]);
    }
}

void TstDemosaic::borderFillOnlyBelowFive_data() { smallFramesUntouched_data(); }

void TstDemosaic::borderFillOnlyBelowFive()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    // No side is below 4 and at least one is exactly 4. The interior of an even length runs from 2
    // to length - 3, here from 2 to 1, so it is empty and only the border fill remains.
    const int sizes[][2] = {{4, 4}, {4, 9}, {9, 4}, {4, 7}};
    for (const auto &s : sizes) {
        if (wide)
            checkBorderOnly<std::uint16_t>(bgr, P, s[0], s[1]);
        else
            checkBorderOnly<std::uint8_t>(bgr, P, s[0], s[1]);
    }
}

void TstDemosaic::fiveRowsInteriorRowsTwoAndThree_data() { smallFramesUntouched_data(); }

template <typename S>
static void fiveRows(bool bgr, int P)
{
    // Five is the smallest height with interior rows: for an odd height they run from 2 to h - 2 =
    // 3.
    const int w = 8, h = 5, bits = sizeof(S) == 1 ? 8 : 12;
    const Frame<S> f = run<S>(bgr, 1, w, h, P, true, bits, 7);
    std::vector<S> border = sentinelImage<S>(w, h, P);
    borderFill<S>(1, f.table, w, h, f.raw.data(), border.data(), bits, P, true);
    const std::size_t stride = rowStride<S>(w, P);
    for (int y = 0; y < h; ++y) {
        const bool sameRow = std::equal(f.out.begin() + y * stride, f.out.begin() + (y + 1) * stride,
                                        border.begin() + y * stride);
        // The check works both ways. Rows 0, 1 and 4 must equal the border fill, and rows 2 and 3
        // must differ from it somewhere, which needs a mosaic whose interior averages are not the
        // border means; flat data would fail here.
        QVERIFY2(sameRow == (y == 0 || y == 1 || y == 4), qPrintable(QString::number(y)));
    }
    // Interior columns are 2 .. 5 for an even width; columns 0, 1, 6, 7 keep the border fill.
    for (int y = 2; y <= 3; ++y)
        for (int x : {0, 1, 6, 7})
            for (int k = 0; k < 3; ++k)
                QCOMPARE(px(f.out, w, P, y, x, k), px(border, w, P, y, x, k));
}

void TstDemosaic::fiveRowsInteriorRowsTwoAndThree()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    if (wide)
        fiveRows<std::uint16_t>(bgr, P);
    else
        fiveRows<std::uint8_t>(bgr, P);
}

void TstDemosaic::interiorRules_data() { smallFramesUntouched_data(); }

template <typename S>
static void interior(bool bgr, int P)
{
    // The wide case uses all 16 bits so that the sums of two and four samples are tried at full
    // range.
    const int bits = sizeof(S) == 1 ? 8 : 16;
    for (int code = 0; code < 4; ++code) {
        // One size has odd sides and the other even ones, because the last interior row and column
        // depend on parity.
        for (const auto &size : {std::pair<int, int>{11, 9}, std::pair<int, int>{12, 10}}) {
            const int w = size.first, h = size.second;
            const Frame<S> f = run<S>(bgr, code, w, h, P, true, bits, 11 + code);
            // Widened to 32 bits before adding: four samples of 65535 sum to 262140, which 16 bits
            // cannot hold.
            auto raw = [&](int y, int x) { return std::uint32_t(f.raw[std::size_t(y) * w + x]); };
            auto comp = [&](int colour) { return colour == 1 ? 1 : (colour == 0 ? redIndex(bgr) : blueIndex(bgr)); };
            // Heights 9 and 10 both end the interior at row 7, and widths 11 and 12 both end it at
            // column 9. Every neighbour at distance one therefore lies inside the frame.
            const int lastRow = (h & 1) ? h - 2 : h - 3;
            const int lastCol = (w & 1) ? w - 2 : w - 3;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int own = siteColour(code, y, x);
                    // Outside these bounds only the site's own sample is checked here; the other
                    // colours there are left to the border tests.
                    const bool inside = y >= 2 && y <= lastRow && x >= 2 && x <= lastCol;
                    if (own == 1) {
                        // An interior green site does not keep its sample: it is averaged with the
                        // green up and to the left, truncating. Samples 7 and 10 give 17 >> 1 = 8.
                        // In the border the sample is copied.
                        const std::uint32_t green = inside ? (raw(y, x) + raw(y - 1, x - 1)) >> 1 : raw(y, x);
                        QCOMPARE(std::uint32_t(px(f.out, w, P, y, x, 1)), green);
                        if (inside) {
                            // Left and right neighbours of a green site share one colour, so the
                            // colour at x + 1 names the component that holds their mean.
                            QCOMPARE(std::uint32_t(px(f.out, w, P, y, x, comp(siteColour(code, y, x + 1)))),
                                     (raw(y, x - 1) + raw(y, x + 1)) >> 1);
                            // The neighbours above and below have the remaining colour, found the
                            // same way from the row below.
                            QCOMPARE(std::uint32_t(px(f.out, w, P, y, x, comp(siteColour(code, y + 1, x)))),
                                     (raw(y - 1, x) + raw(y + 1, x)) >> 1);
                        }
                    } else {
                        // Red and blue sites keep their sample in the interior as well as in the
                        // border.
                        QCOMPARE(std::uint32_t(px(f.out, w, P, y, x, comp(own))), raw(y, x));
                        if (inside) {
                            // The four direct neighbours of a red or blue site are green; their
                            // sum is divided once, so the fraction is dropped only at the end.
                            QCOMPARE(std::uint32_t(px(f.out, w, P, y, x, 1)),
                                     (raw(y - 1, x) + raw(y + 1, x) + raw(y, x - 1) + raw(y, x + 1)) >> 2);
                            // 2 - own turns red (0) into blue (2) and back: the diagonal
                            // neighbours carry the opposite colour.
                            QCOMPARE(std::uint32_t(px(f.out, w, P, y, x, comp(2 - own))),
                                     (raw(y - 1, x - 1) + raw(y - 1, x + 1) + raw(y + 1, x - 1) + raw(y + 1, x + 1))
                                         >> 2);
                        }
                    }
                    if (P == 4)
                        QCOMPARE(int(px(f.out, w, P, y, x, 3)), int(kSentinel));
                }
        }
    }
}

void TstDemosaic::interiorRules()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    if (wide)
        interior<std::uint16_t>(bgr, P);
    else
        interior<std::uint8_t>(bgr, P);
}

void TstDemosaic::cornerOfCodeOne_data() { smallFramesUntouched_data(); }

template <typename S>
static void corner(bool bgr, int P)
{
    // R G / G B: (0,0) red 10, right green 20, below green 31, diagonal blue 40.
    const int w = 6, h = 6;
    std::uint8_t table[16];
    orvikcam::fillBayerChannelTable(table, bgr);
    // The remaining samples are zero, so reading any site outside the top left 2 x 2 block would
    // pull the means down.
    std::vector<S> raw(w * h, S(0));
    raw[0] = 10;
    raw[1] = 20;
    // 31 makes the green sum odd: 51 / 2 truncates to 25, while rounding up would give 26.
    raw[w] = 31;
    raw[w + 1] = 40;
    std::vector<S> out = sentinelImage<S>(w, h, P);
    bilinear<S>(bgr, 1, table, w, h, raw.data(), out.data(), sizeof(S) == 1 ? 8 : 12, P, true);
    QCOMPARE(int(px(out, w, P, 0, 0, redIndex(bgr))), 10);
    QCOMPARE(int(px(out, w, P, 0, 0, 1)), 25); // (20 + 31) / 2 truncated
    QCOMPARE(int(px(out, w, P, 0, 0, blueIndex(bgr))), 40);
}

void TstDemosaic::cornerOfCodeOne()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    if (wide)
        corner<std::uint16_t>(bgr, P);
    else
        corner<std::uint8_t>(bgr, P);
}

void TstDemosaic::bottomUpRowOrder_data() { smallFramesUntouched_data(); }

template <typename S>
static void bottomUp(bool bgr, int P)
{
    const int w = 9, h = 7;
    // Both runs use the same seed, so they start from one mosaic and differ only in row order. The
    // depth is 8 for both sample widths.
    const Frame<S> down = run<S>(bgr, 2, w, h, P, true, 8, 21);
    const Frame<S> up = run<S>(bgr, 2, w, h, P, false, 8, 21);
    const std::size_t stride = rowStride<S>(w, P);
    // Picture row r is expected at memory row h - 1 - r, so row 0 of 7 lands at row 6. The pattern
    // phase is still counted from the top of the picture, or the colours would differ.
    for (int r = 0; r < h; ++r)
        QVERIFY(std::equal(down.out.begin() + r * stride, down.out.begin() + (r + 1) * stride,
                           up.out.begin() + (h - 1 - r) * stride));
}

void TstDemosaic::bottomUpRowOrder()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    if (wide)
        bottomUp<std::uint16_t>(bgr, P);
    else
        bottomUp<std::uint8_t>(bgr, P);
}

void TstDemosaic::twelveBitBorderMeansClamp()
{
    // Samples above the 12-bit range: border means are written as 4095.
    const int w = 8, h = 8;
    std::uint8_t table[16];
    orvikcam::fillBayerChannelTable(table, true);
    // With a flat mosaic every mean is 5000 before the clamp, so the expected value does not
    // depend on how many neighbours are averaged.
    std::vector<std::uint16_t> raw(w * h, 5000);
    std::vector<std::uint16_t> out = sentinelImage<std::uint16_t>(w, h, 3);
    orvikcam::Demosaic16BilinearBgr(1, table, w, h, raw.data(), out.data(), 12, 3, true);
    for (int x = 0; x < w; ++x) {
        const int own = siteColour(1, 0, x);
        // Row 0 of this pattern has only red and green sites, so no case for blue is needed; red
        // is component 2 in BGR order.
        const int ownComponent = own == 1 ? 1 : 2;
        // The clamp applies to the computed colours only. The site's own sample is copied as it
        // is, even above the limit.
        for (int k = 0; k < 3; ++k)
            QCOMPARE(int(px(out, w, 3, 0, x, k)), k == ownComponent ? 5000 : 4095);
    }
}

void TstDemosaic::codesAndOrdersSwapRedAndBlue_data() { smallFramesUntouched_data(); }

template <typename S>
static void swaps(bool bgr, int P)
{
    const int w = 10, h = 9;
    // Takes the image by value and exchanges components 0 and 2 of each pixel. Green, the fourth
    // component and the padding stay as they were, so the comparisons below cover them too.
    auto swapped = [&](std::vector<S> v) {
        const std::size_t stride = rowStride<S>(w, P);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::swap(v[y * stride + x * P], v[y * stride + x * P + 2]);
        return v;
    };
    // Codes 0 and 3 describe the same layout with red and blue exchanged, and so do 1 and 2. Run
    // on the same mosaic, each pair must give the same numbers with the outer components swapped.
    QVERIFY(run<S>(bgr, 0, w, h, P, true, 8, 5).out == swapped(run<S>(bgr, 3, w, h, P, true, 8, 5).out));
    QVERIFY(run<S>(bgr, 1, w, h, P, true, 8, 6).out == swapped(run<S>(bgr, 2, w, h, P, true, 8, 6).out));
    // Changing the output order instead of the pattern has the same effect.
    QVERIFY(run<S>(bgr, 1, w, h, P, true, 8, 6).out == swapped(run<S>(!bgr, 1, w, h, P, true, 8, 6).out));
}

void TstDemosaic::codesAndOrdersSwapRedAndBlue()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    if (wide)
        swaps<std::uint16_t>(bgr, P);
    else
        swaps<std::uint8_t>(bgr, P);
}

void TstDemosaic::gridMapping_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("topDown");
    QTest::addColumn<int>("P");
    QTest::addColumn<bool>("ipp");
    // Gives 2 * 4 * 2 * 2 * 2 = 64 rows. The colour order is not a column; the slot runs both
    // orders for each row.
    for (bool wide : {false, true})
        for (int code = 0; code < 4; ++code)
            for (bool topDown : {true, false})
                for (int P : {3, 4})
                    for (bool ipp : {true, false})
                        QTest::newRow(qPrintable(QStringLiteral("%1-code%2-%3-p%4-%5")
                                                     .arg(wide ? 16 : 8)
                                                     .arg(code)
                                                     .arg(topDown ? "topdown" : "bottomup")
                                                     .arg(P)
                                                     .arg(ipp ? "ipp" : "own")))
                            << wide << code << topDown << P << ipp;
}

// Uses a mosaic in which each colour has one constant value, so any averaging of equal colours
// returns that value and every pixel must come out the same. A wrong pattern phase or component
// order shows as exchanged values.
template <typename S>
void TstDemosaic::gridMappingFor(int code, bool topDown, int P, bool ipp, bool bgr)
{
    const int w = 9, h = 7;
    const S R = 200, G = 100, B = 30;
    auto proc = makeProcessor<S>(bgr, P, topDown, ipp);
    // The dispatcher gets 4 as its code argument, outside the patterns 0 to 3, and the expected
    // colours then follow the code stored in the processor. It must be set before the call.
    proc->bayerCode = std::uint8_t(code);
    // The size is in bytes: rows of w + 4 pixels with four samples each, 13 * 7 * 4 = 364 bytes
    // for 8-bit samples.
    QVERIFY(proc->ippOutputScratch.allocate(std::size_t(w + 4) * h * 4 * sizeof(S)));
    const std::vector<S> raw = flatMosaic<S>(w, h, code, R, G, B);
    std::vector<S> out = sentinelImage<S>(w, h, P);
    orvikcam::RunDemosaicKernel(proc.get(), 4, 4, w, h, raw.data(), out.data());
    // Listed by position in the pixel, so only the outer two entries depend on the order.
    const S expected[3] = {bgr ? B : R, G, bgr ? R : B};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k)
                QCOMPARE(int(px(out, w, P, y, x, k)), int(expected[k]));
            if (P == 4)
                QCOMPARE(int(px(out, w, P, y, x, 3)), int(kSentinel));
        }
}

void TstDemosaic::gridMapping()
{
    QFETCH(bool, wide);
    QFETCH(int, code);
    QFETCH(bool, topDown);
    QFETCH(int, P);
    QFETCH(bool, ipp);
    // A failed comparison returns from the member template only, so the loop still goes on to the
    // second order.
    for (bool bgr : {true, false}) {
        if (wide)
            gridMappingFor<std::uint16_t>(code, topDown, P, ipp, bgr);
        else
            gridMappingFor<std::uint8_t>(code, topDown, P, ipp, bgr);
        if (QTest::currentTestFailed())
            qWarning() << (bgr ? "bgr" : "rgb");
    }
}

void TstDemosaic::methodFourWithoutIppIsBilinear_data() { smallFramesUntouched_data(); }

// Dispatches one frame into a fresh sentinel image. The code argument 4 leaves the pattern to
// proc->bayerCode, so set that first, along with the flags that decide the kernel.
template <typename S>
static std::vector<S> runMethod(orvikcam::PlProc<S> *proc, std::uint8_t method, const std::vector<S> &raw, int w,
                                int h)
{
    std::vector<S> out = sentinelImage<S>(w, h, proc->samplesPerPixel);
    orvikcam::RunDemosaicKernel(proc, 4, method, w, h, raw.data(), out.data());
    return out;
}

template <typename S>
static void methodFour(bool bgr, int P)
{
    const int w = 13, h = 11;
    for (bool topDown : {true, false}) {
        auto proc = makeProcessor<S>(bgr, P, topDown, false);
        proc->bayerCode = 3;
        const std::vector<S> raw = randomMosaic<S>(w, h, proc->bitDepth, 31);
        const std::vector<S> bilinear = runMethod(proc.get(), 0, raw, w, h);
        // Method 4 without the library and the unassigned method 7 must both match method 0 sample
        // for sample.
        QVERIFY(runMethod(proc.get(), 4, raw, w, h) == bilinear);
        QVERIFY(runMethod(proc.get(), 7, raw, w, h) == bilinear);
        // With the library allowed, method 4 is its conversion (green sites keep their sample).
        proc->ippAllowed = true;
        // The library path needs this buffer. Without it a frame with P = 4 could fall back to
        // bilinear, as ippFailureFallsBack expects, and the inequality below would fail.
        QVERIFY(proc->ippOutputScratch.allocate(std::size_t(w + 4) * h * 4 * sizeof(S)));
        QVERIFY(runMethod(proc.get(), 4, raw, w, h) != bilinear);
    }
}

void TstDemosaic::methodFourWithoutIppIsBilinear()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    if (wide)
        methodFour<std::uint16_t>(bgr, P);
    else
        methodFour<std::uint8_t>(bgr, P);
}

void TstDemosaic::ippFailureFallsBack_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("P");
    QTest::addColumn<bool>("forceError");
    QTest::addColumn<bool>("smallScratch");
    // Three causes are covered: a forced library error, a scratch buffer that is too small, and
    // none at all, which is the row with both flags false.
    for (bool wide : {false, true}) {
        const QString width = wide ? QStringLiteral("16") : QStringLiteral("8");
        QTest::newRow(qPrintable(width + "-p3-error")) << wide << 3 << true << false;
        QTest::newRow(qPrintable(width + "-p4-error")) << wide << 4 << true << false;
        QTest::newRow(qPrintable(width + "-p4-scratch-too-small")) << wide << 4 << false << true;
        QTest::newRow(qPrintable(width + "-p4-no-scratch")) << wide << 4 << false << false;
    }
}

template <typename S>
static void fallback(int P, bool forceError, bool smallScratch)
{
    const int w = 12, h = 10;
    auto proc = makeProcessor<S>(true, P, false, true);
    // For the forced error the scratch is large enough, so the status is the only reason to fall
    // back. The small one holds h - 1 rows of three samples: 36 * 9 = 324 bytes for 8-bit samples,
    // where ten rows take 360.
    if (forceError)
        QVERIFY(proc->ippOutputScratch.allocate(std::size_t(w + 4) * h * 4 * sizeof(S)));
    else if (smallScratch)
        QVERIFY(proc->ippOutputScratch.allocate(rowStride<S>(w, 3) * (h - 1) * sizeof(S)));
    const std::vector<S> raw = randomMosaic<S>(w, h, proc->bitDepth, 41);
    // The reference comes from the same processor and mosaic with the library switched off, so the
    // two runs differ only in the path tried first.
    proc->ippAllowed = false;
    const std::vector<S> bilinear = runMethod(proc.get(), 0, raw, w, h);
    proc->ippAllowed = true;
    if (forceError)
        tvIppSetForcedStatus(ippStsBadArgErr);
    const std::vector<S> out = runMethod(proc.get(), 4, raw, w, h);
    // Reset before the check, because a failing QVERIFY returns at once and would leave the error
    // in force for later rows.
    tvIppSetForcedStatus(ippStsNoErr);
    QVERIFY(out == bilinear);
}

void TstDemosaic::ippFailureFallsBack()
{
    QFETCH(bool, wide);
    QFETCH(int, P);
    QFETCH(bool, forceError);
    QFETCH(bool, smallScratch);
    if (wide)
        fallback<std::uint16_t>(P, forceError, smallScratch);
    else
        fallback<std::uint8_t>(P, forceError, smallScratch);
}

void TstDemosaic::kernelChoice_data()
{
    using K = orvikcam::DemosaicKernel;
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("ipp");
    // The enum travels as int, so it needs no registration with the meta-type system to be a test
    // column.
    QTest::addColumn<int>("kernel");
    // Each method is listed with and without the library. Only 1, 3 and 4 depend on it, and 4 has
    // no kernel of its own to fall back on but bilinear.
    QTest::newRow("0-ipp") << 0 << true << int(K::Bilinear);
    QTest::newRow("0-own") << 0 << false << int(K::Bilinear);
    QTest::newRow("1-ipp") << 1 << true << int(K::VngIpp);
    QTest::newRow("1-own") << 1 << false << int(K::Vng);
    QTest::newRow("2-ipp") << 2 << true << int(K::Ppg);
    QTest::newRow("2-own") << 2 << false << int(K::Ppg);
    QTest::newRow("3-ipp") << 3 << true << int(K::AhdIpp);
    QTest::newRow("3-own") << 3 << false << int(K::Ahd);
    QTest::newRow("4-ipp") << 4 << true << int(K::CfaToRgbIpp);
    QTest::newRow("4-own") << 4 << false << int(K::Bilinear);
    // Method bytes above 4 give bilinear; 255 is the largest a byte can hold.
    QTest::newRow("5-ipp") << 5 << true << int(K::Bilinear);
    QTest::newRow("255-own") << 255 << false << int(K::Bilinear);
}

void TstDemosaic::kernelChoice()
{
    QFETCH(int, method);
    QFETCH(bool, ipp);
    QFETCH(int, kernel);
    QCOMPARE(int(orvikcam::chooseDemosaicKernel(std::uint8_t(method), ipp)), kernel);
}

void TstDemosaic::badArgumentsWriteNothing()
{
    std::uint8_t table[16];
    orvikcam::fillBayerChannelTable(table, true);
    const std::vector<std::uint8_t> raw = randomMosaic<std::uint8_t>(8, 8, 8, 3);
    // Sized for four samples per pixel, although the calls below ask for fewer, so even a wrong
    // write would stay inside the buffer and be seen by the comparison.
    std::vector<std::uint8_t> out = sentinelImage<std::uint8_t>(8, 8, 4);
    const std::vector<std::uint8_t> before = out;
    orvikcam::Demosaic8BilinearBgr(1, table, 8, 8, raw.data(), out.data(), 8, 1, true);  // P = 1
    orvikcam::Demosaic8BilinearBgr(1, table, -8, 8, raw.data(), out.data(), 8, 3, true); // negative width
    orvikcam::Demosaic8BilinearBgr(1, nullptr, 8, 8, raw.data(), out.data(), 8, 3, true);
    orvikcam::Demosaic8BilinearBgr(1, table, 8, 8, nullptr, out.data(), 8, 3, true);
    // The cast gives the null pointer a processor type, from which the sample type follows.
    orvikcam::RunDemosaicKernel(static_cast<orvikcam::PlProc8 *>(nullptr), 1, 0, 8, 8, raw.data(), out.data());
    QVERIFY(out == before);
    // A malformed table never writes outside the pixel.
    std::uint8_t bad[16];
    // Every entry is 9, beyond the components 0 to 2 of a pixel.
    std::memset(bad, 9, sizeof bad);
    // Exactly 24 * 8 = 192 samples. The last pixel starts at 189, so using 9 as a component index
    // there would reach 198, past the end.
    std::vector<std::uint8_t> exact(orvikcam::rowStride<std::uint8_t>(8, 3) * 8);
    orvikcam::Demosaic8BilinearBgr(1, bad, 8, 8, raw.data(), exact.data(), 8, 3, true);
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
TV_TEST_MAIN(TstDemosaic)
#include "tst_demosaic.moc"
