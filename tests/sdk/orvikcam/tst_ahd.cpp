/*
 * Checks the steps of the AHD demosaic on their own and as complete runs. All steps work in one
 * scratch block: ahdImageBytes() gives its size and ahdImagesIn() divides it into two candidate
 * images, their luma and chroma versions, tolerance maps and homogeneity maps. Step tests fill
 * these parts by hand and run a single step, while others compare a fast form with a plain one,
 * value by value. The complete runs show that the result depends neither on what the block held
 * before, nor on how the work is split into bands and tiles, nor on how the block came to its
 * size.
 */
#include "testkit.h"

#include "qualityfixtures.h"

#include "ahd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
// The fallback test asks for more memory than exists; let the allocator answer null.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    // The sanitizer's runtime calls this function by its name at start-up. By default it ends the
    // process on an impossible request, and scratchFallsBackToFrameSize() would never see the null
    // it needs.
    return "allocator_may_return_null=1";
}
#endif

using namespace KernelTest;
using namespace QualityTest;

class TstAhd : public QObject
{
    Q_OBJECT

private slots:
    void resultIndependentOfOldScratch_data() { addMethodRows({Method::Ahd}); }
    void resultIndependentOfOldScratch();
    void toleranceKeepsLowBits_data();
    void toleranceKeepsLowBits();
    void selectionTieTakesHorizontal_data();
    void selectionTieTakesHorizontal();
    void refineIsThePlainMedian_data();
    void refineIsThePlainMedian();
    void integerYcbcrEqualsDoubles_data();
    void integerYcbcrEqualsDoubles();
    void tiledEqualsRaster_data();
    void tiledEqualsRaster();
    void scratchGrowsForLargerFrames();
    void scratchFallsBackToFrameSize();
};

// Runs the same frame in a block first filled with zeros and then with ones, each time after
// another frame, for all four Bayer codes. A step that reads a value it has not written in this
// run makes the two outputs differ.
template <typename S>
static void independent(bool bgr, int P)
{
    const int w = 17, h = 11;
    const int bits = sizeof(S) == 1 ? 8 : 12;
    for (int code = 0; code < 4; ++code) {
        const std::vector<S> raw = randomMosaic<S>(w, h, bits, unsigned(200 + code));
        // Another seed at the same size, so each place in the block holds a plausible but wrong
        // value when the second frame starts.
        const std::vector<S> other = randomMosaic<S>(w, h, bits, unsigned(300 + code));
        std::vector<S> outputs[2];
        for (int fill : {0x00, 0xFF}) {
            auto proc = makeProcessor<S>(bgr, P, true, false);
            const std::size_t bytes = orvikcam::scalar::ahdImageBytes<S>(w, h, P);
            // Allocated before the first run so that there is memory to fill; both frames are then
            // given to this same processor.
            QVERIFY(proc->ahdScratch.allocate(bytes));
            std::memset(proc->ahdScratch.data(), fill, bytes);
            std::vector<S> out = sentinelImage<S>(w, h, P);
            // A first frame leaves its values behind; the second must not see them.
            runOwn<S>(Method::Ahd, proc.get(), bgr, std::uint8_t(code), proc->BayerChannelTable, w, h, other.data(),
                      out.data(), bits, P, true);
            // The output is reset as well, or pixels the second run fails to write would keep
            // values of the first.
            out = sentinelImage<S>(w, h, P);
            runOwn<S>(Method::Ahd, proc.get(), bgr, std::uint8_t(code), proc->BayerChannelTable, w, h, raw.data(),
                      out.data(), bits, P, true);
            outputs[fill ? 1 : 0] = out;
            const auto im = orvikcam::scalar::ahdImagesIn<S>(proc->ahdScratch.data(), w, h, P);
            // The two outer rows at the top and bottom must be zero in both homogeneity maps,
            // whatever was there before. Both values are unsigned, so their sum is 0 only if each
            // is.
            for (int x = 0; x < w; ++x)
                for (int y : {0, 1, h - 2, h - 1})
                    QCOMPARE(int(im.homogeneity[0][y * w + x]) + int(im.homogeneity[1][y * w + x]), 0);
        }
        QVERIFY(outputs[0] == outputs[1]);
        // Equal outputs could still be equally wrong, so they are also compared with a run that
        // does not use this processor.
        QVERIFY(outputs[0] == demosaic<S>(Method::Ahd, bgr, code, w, h, raw, bits, P, true));
    }
}

void TstAhd::resultIndependentOfOldScratch()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    wide ? independent<std::uint16_t>(bgr, P) : independent<std::uint8_t>(bgr, P);
}

void TstAhd::toleranceKeepsLowBits_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("chroma");
    // 360 does not fit a byte: 360 - 256 = 104 is what remains. The 16-bit map holds the full
    // number.
    QTest::newRow("8-bit keeps 104 of 360") << false << 104;
    QTest::newRow("16-bit keeps 360") << true << 360;
}

// Places one known chroma distance around the middle pixel of a 5x5 image and reads the tolerance
// there. With a margin of two pixels it is the only pixel that has one.
template <typename S>
static void tolerance(int chroma)
{
    const int w = 5, h = 5, P = 3;
    std::vector<std::uint8_t> block(orvikcam::scalar::ahdImageBytes<S>(w, h, P));
    const auto im = orvikcam::scalar::ahdImagesIn<S>(block.data(), w, h, P);
    const std::size_t stride = orvikcam::rowStride<S>(w, P);
    // Writes luma and the two chroma values as the three channels of one pixel. Rows are stride
    // samples apart, unlike in the maps read below, which have w values per row.
    auto set = [&](S *image, int y, int x, int Y, int cb, int cr) {
        S *p = image + y * stride + x * P;
        p[0] = S(Y);
        p[1] = S(cb);
        p[2] = S(cr);
    };
    // A flat background: until the four neighbours are changed, each difference in luma and chroma
    // is 0.
    for (S *image : im.ycc)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                set(image, y, x, 9, 0, 0);
    // 255^2 + 255^2 = 130050, floor(sqrt) 360, to the vertical neighbours in V and
    // the horizontal ones in H.
    set(im.ycc[1], 1, 2, 9, 255, 255);
    set(im.ycc[1], 3, 2, 9, 255, 255);
    set(im.ycc[0], 2, 1, 9, 255, 255);
    set(im.ycc[0], 2, 3, 9, 255, 255);
    // Horizontal and vertical neighbours lie at the same distance, so the answer is 360 whichever
    // direction the step takes it from. Had only one direction been changed, the smaller of the
    // two would be 0.
    orvikcam::scalar::ahdTolerances<S>(w, h, P, im);
    QCOMPARE(int(im.lumaTolerance[2 * w + 2]), 0);
    QCOMPARE(int(im.chromaTolerance[2 * w + 2]), chroma);
}

void TstAhd::toleranceKeepsLowBits()
{
    QFETCH(bool, wide);
    QFETCH(int, chroma);
    if (wide) {
        tolerance<std::uint16_t>(chroma);
    } else {
        tolerance<std::uint8_t>(chroma);
        // The same step through its named form.
        const int w = 5, h = 5;
        std::vector<std::uint8_t> block(orvikcam::scalar::ahdImageBytes<std::uint8_t>(w, h, 3), 0);
        const auto im = orvikcam::scalar::ahdImagesIn<std::uint8_t>(block.data(), w, h, 3);
        orvikcam::AhdTolerances8(w, h, 3, im);
        QCOMPARE(int(im.chromaTolerance[2 * w + 2]), 0);
    }
}

void TstAhd::selectionTieTakesHorizontal_data()
{
    QTest::addColumn<int>("horizontal");
    QTest::addColumn<int>("vertical");
    QTest::addColumn<int>("chosen");
    // Equal sums take image 0, the horizontal candidate; the vertical one needs a strictly larger
    // sum.
    QTest::newRow("tie") << 2 << 2 << 0;
    QTest::newRow("vertical-larger") << 2 << 3 << 1;
    QTest::newRow("horizontal-larger") << 4 << 0 << 0;
}

void TstAhd::selectionTieTakesHorizontal()
{
    QFETCH(int, horizontal);
    QFETCH(int, vertical);
    QFETCH(int, chosen);
    const int w = 5, h = 5, P = 4;
    std::vector<std::uint8_t> block(orvikcam::scalar::ahdImageBytes<std::uint8_t>(w, h, P), 0);
    const auto im = orvikcam::scalar::ahdImagesIn<std::uint8_t>(block.data(), w, h, P);
    // Each candidate gets one constant value, so a single output pixel tells which of them was
    // chosen: 11 for horizontal, 22 for vertical.
    std::memset(im.candidate[0], 11, orvikcam::rowStride<std::uint8_t>(w, P) * h);
    std::memset(im.candidate[1], 22, orvikcam::rowStride<std::uint8_t>(w, P) * h);
    // Both values lie next to the pixel (2, 2) and not on it, at (1, 2) and (3, 3). The step has
    // to add up the 3x3 surroundings; looking at the pixel alone it would find 0 against 0 and
    // call each row a tie.
    im.homogeneity[0][1 * w + 2] = std::uint8_t(horizontal);
    im.homogeneity[1][3 * w + 3] = std::uint8_t(vertical);
    std::vector<std::uint8_t> out = sentinelImage<std::uint8_t>(w, h, P);
    orvikcam::scalar::ahdSelect<std::uint8_t>(w, h, out.data(), P, true, im);
    for (int k = 0; k < 3; ++k)
        QCOMPARE(int(at(out, w, P, 2, 2, k)), chosen ? 22 : 11);
    // The fourth sample of a pixel is not written and keeps the value the output was filled with.
    QCOMPARE(int(at(out, w, P, 2, 2, 3)), int(kSentinel));
}

void TstAhd::refineIsThePlainMedian_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("P");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("topDown");
    // In 5x5 a single pixel is far enough from the border to be refined; the last row of the table
    // has one line of 36 such pixels.
    QTest::newRow("5x5 8-bit P3") << 5 << 5 << 3 << 8 << true;
    QTest::newRow("odd 8-bit P4 bottom-up") << 37 << 23 << 4 << 8 << false;
    QTest::newRow("odd 12-bit P3") << 31 << 9 << 3 << 12 << true;
    QTest::newRow("odd 16-bit P4 bottom-up") << 19 << 27 << 4 << 16 << false;
    QTest::newRow("one interior row") << 40 << 5 << 3 << 8 << true;
}

// The refinement against its definition written plainly: in raster order of
// raw rows, red and blue from the median (mean of the middle two of the
// sorted eight) colour differences around the pixel, green from the medians
// of the four cross differences.
template <typename Sample>
static void plainRefine(std::vector<Sample> &out, int w, int h, int P, int bits, bool topDown)
{
    const std::size_t stride = orvikcam::rowStride<Sample>(std::size_t(w), std::size_t(P));
    const int M = (1 << bits) - 1;
    // Addresses a pixel by its raw row. A bottom-up image stores raw row r at h - 1 - r, so the
    // loops below run in raw order for both, as the results depend on that order.
    auto px = [&](int r, int c) { return out.data() + std::size_t(topDown ? r : h - 1 - r) * stride + std::size_t(c) * P; };
    // Returns the sum of the two middle values, not their mean; callers halve it. Sorting works on
    // a copy. The halving rounds towards zero, so a sum of -3 gives -1 and not -2.
    auto median2 = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2 - 1] + v[v.size() / 2];
    };
    // Works in place: the pixels above and to the left are already refined when a later one reads
    // them. Another order, or reading from a copy, would give other numbers.
    for (int r = 2; r <= h - 3; ++r)
        for (int c = 2; c <= w - 3; ++c) {
            Sample *p = px(r, c);
            const int G = p[1];
            int colour[2];
            for (int k = 0; k < 2; ++k) {
                std::vector<int> d;
                // The eight neighbours give one difference each, channel 0 or 2 minus green; the
                // pixel itself is left out.
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc)
                        if (dr || dc)
                            d.push_back(int(px(r + dr, c + dc)[2 * k]) - px(r + dr, c + dc)[1]);
                colour[k] = std::clamp(G + median2(d) / 2, 0, M);
            }
            std::vector<int> a, b;
            // Only the four direct neighbours count here, and the sign is turned round: green
            // minus channel 0 in a, green minus channel 2 in b.
            for (const auto &n : {std::pair<int, int>{-1, 0}, {0, -1}, {0, 1}, {1, 0}}) {
                const Sample *q = px(r + n.first, c + n.second);
                a.push_back(int(q[1]) - q[0]);
                b.push_back(int(q[1]) - q[2]);
            }
            // Two estimates of green, each from an already refined colour, are averaged. Each
            // division cuts off its own fraction: with sums 5 and -3 and colours 100 and 50 this
            // is (2 + 100 - 1 + 50) / 2 = 75. Joining the divisions would change results by one.
            const int green = (median2(a) / 2 + colour[0] + median2(b) / 2 + colour[1]) / 2;
            p[0] = Sample(colour[0]);
            p[2] = Sample(colour[1]);
            p[1] = Sample(std::clamp(green, 0, M));
        }
}

template <typename Sample>
static void refineAgainstPlain(int w, int h, int P, int bits, bool topDown)
{
    // Seeded from the size and depth, so a failing row fails again with the same image.
    std::mt19937 rng(uint32_t(w * 131 + h * 7 + bits));
    std::vector<Sample> image(orvikcam::rowStride<Sample>(std::size_t(w), std::size_t(P)) * std::size_t(h));
    // Fills all samples, including a fourth channel, and keeps them within the bit depth. As whole
    // buffers are compared at the end, a write outside the three colours or into the border shows
    // as well.
    for (Sample &v : image)
        v = Sample(rng() & ((1u << bits) - 1));
    std::vector<Sample> expected = image;
    plainRefine(expected, w, h, P, bits, topDown);
    orvikcam::scalar::ahdRefine<Sample>(w, h, image.data(), bits, P, topDown);
    QVERIFY(image == expected);
}

void TstAhd::refineIsThePlainMedian()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, P);
    QFETCH(int, bits);
    QFETCH(bool, topDown);
    if (bits == 8)
        refineAgainstPlain<std::uint8_t>(width, height, P, bits, topDown);
    else
        refineAgainstPlain<std::uint16_t>(width, height, P, bits, topDown);
}

void TstAhd::integerYcbcrEqualsDoubles_data()
{
    QTest::addColumn<int>("bits");
    for (int bits : {1, 5, 7, 8, 10, 12, 14, 16})
        QTest::newRow(qPrintable(QStringLiteral("%1 bits").arg(bits))) << bits;
}

// Every colour of up to 8 bits; above, greys (whose chroma numerators are
// exact multiples), the corners of the cube and a random sample.
void TstAhd::integerYcbcrEqualsDoubles()
{
    QFETCH(int, bits);
    const int M = (1 << bits) - 1;
    // Builds the failure text: the colour, then the integer result, then the one from doubles. It
    // is called only on a mismatch, as it would be far too slow for each colour.
    auto differs = [](auto r, auto g, auto b, auto dbl, auto exact) {
        return QStringLiteral("(%1, %2, %3): %4 %5 %6 against %7 %8 %9")
            .arg(r).arg(g).arg(b)
            .arg(exact[0]).arg(exact[1]).arg(exact[2])
            .arg(dbl[0]).arg(dbl[1]).arg(dbl[2]);
    };
    // At 8 bits these are 2^24, about 16.8 million colours, which is still feasible to try in
    // full; each further bit makes it eight times as many.
    if (bits <= 8) {
        for (int r = 0; r <= M; ++r)
            for (int g = 0; g <= M; ++g)
                for (int b = 0; b <= M; ++b) {
                    std::uint8_t dbl[3], exact[3];
                    orvikcam::RgbToYcbcr8(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), bits, &dbl[0], &dbl[1],
                                          &dbl[2]);
                    orvikcam::RgbToYcbcrExact8(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), bits, exact);
                    if (std::memcmp(dbl, exact, 3) != 0)
                        QFAIL(qPrintable(differs(r, g, b, dbl, exact)));
                }
        return;
    }
    std::vector<std::array<int, 3>> colours;
    for (int v = 0; v <= M; ++v)
        colours.push_back({v, v, v});
    // The three bits of the counter switch the channels between 0 and M: 5 is binary 101 and gives
    // (M, 0, M).
    for (int corner = 0; corner < 8; ++corner)
        colours.push_back({corner & 1 ? M : 0, corner & 2 ? M : 0, corner & 4 ? M : 0});
    // A fixed seed per depth, so the million random colours are the same in each run.
    std::mt19937 rng{unsigned(bits)};
    std::uniform_int_distribution<int> value(0, M);
    for (int i = 0; i < 1000000; ++i)
        colours.push_back({value(rng), value(rng), value(rng)});
    for (const auto &c : colours) {
        std::uint16_t dbl[3], exact[3];
        orvikcam::RgbToYcbcr16(std::uint16_t(c[0]), std::uint16_t(c[1]), std::uint16_t(c[2]), bits, &dbl[0], &dbl[1],
                               &dbl[2]);
        orvikcam::RgbToYcbcrExact16(std::uint16_t(c[0]), std::uint16_t(c[1]), std::uint16_t(c[2]), bits, exact);
        if (std::memcmp(dbl, exact, sizeof dbl) != 0)
            QFAIL(qPrintable(differs(c[0], c[1], c[2], dbl, exact)));
    }
}

void TstAhd::tiledEqualsRaster_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bands");
    QTest::addColumn<int>("stepRows");
    QTest::addColumn<int>("tileRows");
    QTest::addColumn<int>("tileColumns");
    // The tables mix tiles larger than the frame with tiles of one row. Two pixels on each side
    // are border, so 5x5 leaves one site, and the width of 6 in the last row leaves two columns,
    // just one tile.
    QTest::newRow("5x5, one site, one band") << 5 << 5 << 1 << 4 << 16 << 128;
    QTest::newRow("5x5 on four bands") << 5 << 5 << 4 << 1 << 1 << 2;
    QTest::newRow("one interior row, tiles of one row") << 41 << 5 << 2 << 1 << 1 << 2;
    QTest::newRow("odd, bands of two rows, 1-row tiles") << 37 << 23 << 4 << 1 << 1 << 2;
    QTest::newRow("odd, 1-row tiles three columns wide") << 33 << 17 << 3 << 2 << 1 << 3;
    QTest::newRow("odd, tall tiles narrower than asked") << 29 << 41 << 2 << 3 << 7 << 4;
    QTest::newRow("tiles wider than the frame") << 19 << 31 << 4 << 5 << 16 << 128;
    QTest::newRow("many chunks and tile rows") << 131 << 67 << 4 << 4 << 5 << 9;
    QTest::newRow("one column of chunks, odd") << 6 << 45 << 3 << 1 << 2 << 2;
}

// The banded, tiled schedule against the plain raster run, byte for byte,
// for each Bayer order, both widths, pixel sizes, row orders and colour orders.
template <typename S>
static void tiledAgainstRaster(int w, int h, int bits, int bands, const orvikcam::AhdTiling &tiling)
{
    orvikcam::BandPool pool;
    pool.setBands(bands);
    // Kept across all runs of this function, so each call starts with what the one before left in
    // it.
    orvikcam::AlignedBuffer progress;
    for (int code = 0; code < 4; ++code) {
        const std::vector<S> raw = randomMosaic<S>(w, h, bits, unsigned(w * 977 + h * 31 + code));
        for (int P : {3, 4})
            for (bool topDown : {true, false})
                for (bool redFirst : {true, false}) {
                    // makeProcessor() asks for blue first, the runs below for red first, hence the
                    // negation.
                    auto proc = makeProcessor<S>(!redFirst, P, topDown, false);
                    proc->bitDepth = std::uint8_t(bits);
                    const std::size_t bytes = orvikcam::scalar::ahdImageBytes<S>(w, h, P);
                    // The size is in bytes and the block in samples; the extra element covers a
                    // remainder of the division. The fill is not zero, so a step that relies on
                    // cleared memory does not pass by luck.
                    std::vector<S> block(bytes / sizeof(S) + 1, S(0x5A));
                    const auto im = orvikcam::scalar::ahdImagesIn<S>(block.data(), w, h, P);
                    // Both outputs start from the same fill, so samples that neither run writes
                    // compare equal, and a stray write by one of them does not.
                    std::vector<S> expected = sentinelImage<S>(w, h, P), tiled = expected;
                    orvikcam::scalar::ahdDemosaic<S>(std::uint8_t(code), proc->BayerChannelTable, w, h, raw.data(),
                                                     expected.data(), bits, P, topDown, redFirst, im);
                    // The tolerances of the interior and the whole homogeneity maps.
                    auto maps = [&] {
                        // Copies the values out of the block, which both runs share. The raster
                        // run's copy must therefore be taken before the block is filled anew.
                        std::vector<S> v;
                        for (const S *map : {im.lumaTolerance, im.chromaTolerance, im.homogeneity[0], im.homogeneity[1]})
                            for (int y = 0; y < h; ++y)
                                for (int x = 0; x < w; ++x)
                                    if (map == im.homogeneity[0] || map == im.homogeneity[1]
                                        || (y >= 2 && y < h - 2 && x >= 2 && x < w - 2))
                                        v.push_back(map[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
                        return v;
                    };
                    const std::vector<S> expectedMaps = maps();
                    // Wipes what the raster run left. Without this a tile the schedule forgot
                    // would still hold the right values.
                    std::fill(block.begin(), block.end(), S(0xA5));
                    QVERIFY(orvikcam::ahdTiled<S>(pool, 2, progress, std::uint8_t(code), proc->BayerChannelTable, w,
                                                  h, raw.data(), tiled.data(), bits, P, topDown, redFirst, im,
                                                  tiling));
                    // Compared before the image, so a wrong intermediate value is found even where
                    // it happens not to change a pixel.
                    QVERIFY(maps() == expectedMaps);
                    if (tiled != expected)
                        QFAIL(qPrintable(QStringLiteral("%1-bit code %2 P %3 %4 %5 differs")
                                             .arg(bits)
                                             .arg(code)
                                             .arg(P)
                                             .arg(topDown ? "top-down" : "bottom-up")
                                             .arg(redFirst ? "rgb" : "bgr")));
                }
    }
}

void TstAhd::tiledEqualsRaster()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bands);
    QFETCH(int, stepRows);
    QFETCH(int, tileRows);
    QFETCH(int, tileColumns);
    const orvikcam::AhdTiling tiling{stepRows, tileRows, tileColumns};
    // 8 bits use the byte form; 12 and 16 bits share the wide form, once with unused upper bits
    // and once with the full range.
    tiledAgainstRaster<std::uint8_t>(width, height, 8, bands, tiling);
    tiledAgainstRaster<std::uint16_t>(width, height, 12, bands, tiling);
    tiledAgainstRaster<std::uint16_t>(width, height, 16, bands, tiling);
}

// Buffers of exactly the frames' sizes: a frame above the model's largest
// grows the scratch, and the result is the one of a fresh processor.
void TstAhd::scratchGrowsForLargerFrames()
{
    auto proc = makeProcessor<std::uint16_t>(true, 3, false, false);
    proc->modelMaxWidth = 8;
    proc->modelMaxHeight = 6;
    // The first frame is just the model's largest, the second is larger in both directions and
    // makes the scratch grow, and the third exceeds the model again but fits what is already
    // there.
    for (const auto &size : {std::pair<int, int>{8, 6}, {21, 15}, {9, 7}}) {
        const int w = size.first, h = size.second;
        const std::vector<std::uint16_t> raw = randomMosaic<std::uint16_t>(w, h, 12, unsigned(w));
        std::vector<std::uint16_t> out = sentinelImage<std::uint16_t>(w, h, 3);
        orvikcam::Demosaic16AhdBgr(proc.get(), 1, proc->BayerChannelTable, w, h, raw.data(), out.data(), 3, false);
        QVERIFY(proc->ahdScratch.size() >= orvikcam::scalar::ahdImageBytes<std::uint16_t>(w, h, 3));
        QVERIFY(out == demosaic<std::uint16_t>(Method::Ahd, true, 1, w, h, raw, 12, 3, false));
    }
    // Exactly the size for the 21x15 frame: growing adds no reserve, and the smaller frame after
    // it does not shrink the scratch.
    QCOMPARE(proc->ahdScratch.size(), orvikcam::scalar::ahdImageBytes<std::uint16_t>(21, 15, 3));
}

// A model record whose largest frame cannot be allocated: the scratch falls
// back to the frame's own size and AHD still runs.
void TstAhd::scratchFallsBackToFrameSize()
{
    auto proc = makeProcessor<std::uint8_t>(false, 4, true, false);
    // 2^20 by 2^20 pixels of 4 bytes are 4 TiB for a single image of the block, so the first
    // request fails.
    proc->modelMaxWidth = 1 << 20;
    proc->modelMaxHeight = 1 << 20;
    const int w = 12, h = 9;
    const std::vector<std::uint8_t> raw = randomMosaic<std::uint8_t>(w, h, 8, 7);
    std::vector<std::uint8_t> out = sentinelImage<std::uint8_t>(w, h, 4);
    orvikcam::Demosaic8AhdRgb(proc.get(), 2, proc->BayerChannelTable, w, h, raw.data(), out.data(), 4, true);
    // Equality, not just enough room: the second request was for this frame alone.
    QCOMPARE(proc->ahdScratch.size(), orvikcam::scalar::ahdImageBytes<std::uint8_t>(w, h, 4));
    QVERIFY(out == demosaic<std::uint8_t>(Method::Ahd, false, 2, w, h, raw, 8, 4, true));
    // A record whose size does not even fit a size_t is refused, not wrapped.
    QCOMPARE(orvikcam::scalar::ahdImageBytes<std::uint16_t>(INT32_MAX, INT32_MAX, 4), SIZE_MAX);
    // The block from the first part is large enough for this frame and would simply be used again;
    // without it the size has to be worked out from the new record.
    proc->ahdScratch.reset();
    proc->modelMaxWidth = INT32_MAX;
    proc->modelMaxHeight = INT32_MAX;
    out = sentinelImage<std::uint8_t>(w, h, 4);
    orvikcam::Demosaic8AhdRgb(proc.get(), 2, proc->BayerChannelTable, w, h, raw.data(), out.data(), 4, true);
    QVERIFY(out == demosaic<std::uint8_t>(Method::Ahd, false, 2, w, h, raw, 8, 4, true));
}

TV_TEST_MAIN(TstAhd)
#include "tst_ahd.moc"
