/*
 * Checks the histogram kernels, the marking of the exposure region in the image and the choice of
 * automatic levels. The helpers build a processor and a padded image, and tables() picks the 8-bit
 * or 16-bit kernel, which fills raw counts as well as the processor's normalised tables. Expected
 * values are mostly worked out by hand; one test compares the counts with OpenCV's calcHist
 * through a Python model and skips without it. The region tests call the kernel repeatedly on one
 * processor, since it keeps the blink phase between frames.
 */
#include "testkit.h"

#include "colourstage.h"
#include "colourstagefixtures.h"
#include "kernelfixtures.h"

#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

using orvikcam::PlProc;

namespace {

// Sets the sample depth and the processing size on a fixture processor. The processing size is the
// divisor of the normalised tables, so it may differ from the size of the image passed later.
template <typename S>
std::unique_ptr<PlProc<S>> processor(bool bgr, int P, int bits, int w, int h)
{
    auto p = KernelTest::makeProcessor<S>(bgr, P, false, false);
    p->bitDepth = std::uint8_t(bits);
    p->procWidth = w;
    p->procHeight = h;
    return p;
}

// Fills the whole buffer, row padding included, with one value.
template <typename S>
std::vector<S> image(int w, int h, int P, S value)
{
    return std::vector<S>(orvikcam::rowStride<S>(std::size_t(w), std::size_t(P)) * std::size_t(h), value);
}

template <typename S>
void tables(PlProc<S> *p, bool mono, const std::vector<S> &img, int w, int h, std::int32_t counts[4][256])
{
    if constexpr (sizeof(S) == 1)
        orvikcam::HistogramTables8(p, mono, img.data(), w, h, true, counts);
    else
        orvikcam::HistogramTables16(p, mono, img.data(), w, h, true, counts);
}

// Collects what the histogram callback delivers. The callback is given no length, so n must be set
// to the expected number of counters before each call.
struct Received {
    int calls = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint32_t> counts;
    std::size_t n = 0;
};

void receive(const std::uint32_t *counts, std::uint32_t flags, void *context)
{
    auto *r = static_cast<Received *>(context);
    ++r->calls;
    r->flags = flags;
    // Copies the counters so that the test can look at them after the kernel has returned.
    r->counts.assign(counts, counts + r->n);
}

// Makes a 256-bin histogram that is zero except for the given bins.
std::vector<float> bins(std::initializer_list<std::pair<int, float>> set)
{
    std::vector<float> h(256, 0.0f);
    for (const auto &b : set)
        h[std::size_t(b.first)] = b.second;
    return h;
}

} // namespace

class TstHistogram : public QObject
{
    Q_OBJECT

private slots:
    void monochromeFrameFillsAllTables();
    void binnedFrameSumsToAQuarter();
    void deepSamplesAndCallbacks_data();
    void deepSamplesAndCallbacks();
    void countsMatchCalcHist_data();
    void countsMatchCalcHist();
    void nullCallbackAndTinyFrames();
    void aeRegionBlinks_data();
    void aeRegionBlinks();
    void aeRegionStaysInsideBinnedImage();
    void levelOfOneHistogram_data();
    void levelOfOneHistogram();
    void autoRangeTakesWidestChannels();
};

void TstHistogram::monochromeFrameFillsAllTables()
{
    auto p = processor<std::uint8_t>(true, 1, 8, 10, 6);
    std::int32_t counts[4][256];
    tables(p.get(), true, image<std::uint8_t>(10, 6, 1, 100), 10, 6, counts);
    for (int k = 0; k < 4; ++k) {
        // All 60 pixels have the value 100, so bin 100 holds 60 / 60 = 1 in each of the four
        // tables, although the frame has one component.
        QCOMPARE(p->histogramTables[k][100], 1.0f);
        QCOMPARE(p->histogramTables[k][99], 0.0f);
    }
    QCOMPARE(counts[0][100], 60);
}

void TstHistogram::binnedFrameSumsToAQuarter()
{
    auto p = processor<std::uint8_t>(false, 3, 8, 16, 8);
    std::vector<std::uint8_t> img = image<std::uint8_t>(8, 4, 3, 0);
    std::mt19937 gen(4);
    for (auto &v : img)
        v = std::uint8_t(gen());
    std::int32_t counts[4][256];
    tables(p.get(), false, img, 8, 4, counts);
    // The frame has 8 x 4 = 32 pixels but the processing size is 16 x 8 = 128, so each table sums
    // to 32 / 128 = 0.25. The tolerance allows for float rounding.
    for (int k = 0; k < 4; ++k)
        QVERIFY(std::abs(std::accumulate(p->histogramTables[k], p->histogramTables[k] + 256, 0.0) - 0.25) < 1e-6);
}

void TstHistogram::deepSamplesAndCallbacks_data()
{
    QTest::addColumn<bool>("mono");
    QTest::addColumn<int>("flags");
    QTest::newRow("colour") << false << 12;
    // The low bits carry the sample depth of 12, and a monochrome frame adds 0x8000.
    QTest::newRow("monochrome") << true << 0x800C;
}

void TstHistogram::deepSamplesAndCallbacks()
{
    QFETCH(bool, mono);
    QFETCH(int, flags);
    const int P = mono ? 1 : 3;
    auto p = processor<std::uint16_t>(false, P, 12, 4, 2);
    auto img = image<std::uint16_t>(4, 2, P, 0);
    // Rows of 4 pixels need no padding here, so the index runs through the samples in order: the
    // first colour pixel is 1000, 1001, 1002.
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = std::uint16_t(1000 + i);
    std::int32_t counts[4][256];
    tables(p.get(), mono, img, 4, 2, counts);
    // Table 0 receives one entry per pixel, also for a colour frame: 4 x 2 = 8.
    QCOMPARE(std::accumulate(counts[0], counts[0] + 256, 0), 8);
    if (mono)
        QCOMPARE(counts[0][1000 >> 4], 8); // 1000..1007 share bin 62
    if (!mono) {
        // Twelve bits are reduced to 256 bins by a shift of 4. Red continues with 1009, which
        // already falls in bin 63.
        QCOMPARE(counts[1][1000 >> 4], 3); // red 1000, 1003, 1006 of bin 62 (992..1007)
        QCOMPARE(std::accumulate(counts[2], counts[2] + 256, 0), 8);
    }
    Received r;
    // The callback gets one counter per sample value, 2^12 = 4096, for each channel.
    r.n = mono ? 4096 : 3 * 4096;
    orvikcam::HistogramCallback16(p.get(), img.data(), 4, 2, mono, receive, &r);
    QCOMPARE(r.calls, 1);
    QCOMPARE(int(r.flags), flags);
    QCOMPARE(r.counts[1000], 1u);  // counted at full value
    QCOMPARE(std::accumulate(r.counts.begin(), r.counts.end(), 0u), mono ? 8u : 24u);
    // The channels follow one another in blocks, so green value 1001 is found at 4096 + 1001.
    if (!mono)
        QCOMPARE(r.counts[4096 + 1001], 1u); // green of the first pixel
}

void TstHistogram::countsMatchCalcHist_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("bgr");
    QTest::addColumn<int>("P");
    QTest::newRow("8 bgr 3") << 8 << true << 3;
    QTest::newRow("8 rgb 4") << 8 << false << 4;
    QTest::newRow("12 bgr 4") << 12 << true << 4;
    QTest::newRow("16 rgb 3") << 16 << false << 3;
}

void TstHistogram::countsMatchCalcHist()
{
    QFETCH(int, bits);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    ColourStageTest::ModelRun model(QStringLiteral("cv2, numpy"));
    if (!model.available())
        QSKIP("python3 with OpenCV is not installed");
    const int w = 61, h = 23;
    std::int32_t counts[4][256];
    // A fixed seed for each row keeps a failure repeatable.
    std::mt19937 gen(unsigned(bits + P));
    std::uniform_int_distribution<std::uint32_t> dist(0, (1u << bits) - 1);
    if (bits == 8) {
        auto img = image<std::uint8_t>(w, h, P, 0);
        // The padding gets random values as well: a row of 61 x 3 = 183 bytes is padded, and
        // counting those extra bytes would show up against the reference.
        for (auto &v : img)
            v = std::uint8_t(dist(gen));
        QVERIFY(model.write(QStringLiteral("in"), img));
        auto p = processor<std::uint8_t>(bgr, P, bits, w, h);
        tables(p.get(), false, img, w, h, counts);
    } else {
        auto img = image<std::uint16_t>(w, h, P, 0);
        for (auto &v : img)
            v = std::uint16_t(dist(gen));
        QVERIFY(model.write(QStringLiteral("in"), img));
        auto p = processor<std::uint16_t>(bgr, P, bits, w, h);
        tables(p.get(), false, img, w, h, counts);
    }
    // The model reads the padded image as written, so it needs the width, height and component
    // count to find the pixels.
    model.add({QStringLiteral("hist"), QString::number(bits), QString::number(bgr ? 1 : 0), QString::number(w),
               QString::number(h), QString::number(P), model.path(QStringLiteral("in")), model.path(QStringLiteral("out"))});
    const QString error = model.run();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const auto ref = model.read<std::uint32_t>(QStringLiteral("out"));
    QCOMPARE(ref.size(), std::size_t(4 * 256));
    // Compares bin by bin so that a failure names the table and the bin.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i)
            if (std::uint32_t(counts[k][i]) != ref[std::size_t(k * 256 + i)])
                QFAIL(qPrintable(QStringLiteral("table %1 bin %2: %3, calcHist %4").arg(k).arg(i).arg(counts[k][i]).arg(ref[std::size_t(k * 256 + i)])));
}

void TstHistogram::nullCallbackAndTinyFrames()
{
    auto p = processor<std::uint8_t>(true, 3, 8, 1, 1);
    auto img = image<std::uint8_t>(1, 1, 3, 255);
    // With a null callback the kernel must return without calling it.
    orvikcam::HistogramCallback8(p.get(), img.data(), 1, 1, false, nullptr, nullptr);
    std::int32_t counts[4][256];
    tables(p.get(), false, img, 1, 1, counts);
    QCOMPARE(p->histogramTables[1][255], 1.0f);
    Received r;
    r.n = 3 * 256;
    orvikcam::HistogramCallback8(p.get(), img.data(), 1, 1, false, receive, &r);
    QCOMPARE(r.calls, 1);
    QCOMPARE(int(r.flags), 8);
    // The third channel's block starts at 2 x 256, and value 255 is its last counter.
    QCOMPARE(r.counts[2 * 256 + 255], 1u);
    // A 16-bit word above the depth stays inside the tables.
    auto p16 = processor<std::uint16_t>(true, 1, 10, 1, 1);
    std::vector<std::uint16_t> word = {65535, 0};
    orvikcam::HistogramTables16(p16.get(), true, word.data(), 1, 1, true, counts);
    // At 10 bits the shift is 2, and 65535 >> 2 = 16383 would lie far outside 256 bins; the word
    // is counted in the last bin instead.
    QCOMPARE(counts[0][255], 1);
    r.n = 1024;
    orvikcam::HistogramCallback16(p16.get(), word.data(), 1, 1, true, receive, &r);
    // The full-depth histogram has 1024 counters and likewise puts the word in its last one, 1023.
    QCOMPARE(r.counts[1023], 1u);
}

void TstHistogram::aeRegionBlinks_data()
{
    QTest::addColumn<int>("bits");
    QTest::newRow("8") << 8;
    QTest::newRow("12") << 12;
}

// Frames 2, 3 and 4 of every four show the region inverted within the depth;
// the region's rows count from the bottom of a bottom-up image.
void TstHistogram::aeRegionBlinks()
{
    QFETCH(int, bits);
    const int w = 6, h = 5, P = 3;
    // The argument serves only to select the sample type. A failed check inside returns from the
    // lambda alone, so nothing may follow the call that relies on its success.
    auto check = [&](auto sample) {
        using S = decltype(sample);
        auto p = processor<S>(true, P, bits, w, h);
        p->aeRegion = {1, 0, 3, 2}; // columns 1..2, picture rows 0..1
        const std::uint32_t M = orvikcam::maxSample<S>(bits);
        auto original = image<S>(w, h, P, S(0));
        // The remainder keeps the pattern within the depth; a larger sample would make M minus the
        // sample wrap around.
        for (std::size_t i = 0; i < original.size(); ++i)
            original[i] = S((i * 37) % (M + 1));
        auto img = original;
        const std::size_t stride = orvikcam::rowStride<S>(w, P);
        for (int frame = 1; frame <= 9; ++frame) {
            // Inversions build up in the same image, so each frame is compared with the one before
            // it and not with the original.
            auto before = img;
            if constexpr (sizeof(S) == 1)
                orvikcam::ShowAeRegion8(p.get(), img.data(), w, h);
            else
                orvikcam::ShowAeRegion16(p.get(), img.data(), w, h);
            // Frames 1, 5 and 9 leave the image alone, the others invert.
            const bool inverts = (frame - 1) % 4 != 0;
            for (int row = 0; row < h; ++row)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < P; ++k) {
                        const std::size_t i = std::size_t(row) * stride + std::size_t(x * P + k);
                        // With five rows, stored row 4 is picture row 0 and row 3 is picture row
                        // 1, so the region touches the last two stored rows.
                        const int pictureRow = h - 1 - row;
                        const bool inside = inverts && x >= 1 && x < 3 && pictureRow < 2;
                        // Inversion is within the depth: at 12 bits a sample of 37 becomes 4095 -
                        // 37 = 4058.
                        QCOMPARE(std::uint32_t(img[i]), inside ? M - before[i] : std::uint32_t(before[i]));
                        QVERIFY(img[i] <= M);
                    }
        }
        // Frames 2..4 and 6..8 inverted it: six times, so the pixels are back.
        QVERIFY(img == original);
    };
    if (bits == 8)
        check(std::uint8_t(0));
    else
        check(std::uint16_t(0));
}

// A region of the processing size on a frame binned to 5 x 3: only the
// produced image is written, every sample of it inverted.
void TstHistogram::aeRegionStaysInsideBinnedImage()
{
    auto p = processor<std::uint16_t>(true, 4, 10, 10, 6);
    p->aeRegion = {0, 0, 10, 6};
    const int w = 5, h = 3;
    const std::size_t used = orvikcam::rowStride<std::uint16_t>(w, 4) * h;
    // The 64 extra samples behind the image are a guard that reveals any write past its end.
    std::vector<std::uint16_t> img(used + 64, 0xBEEF);
    std::fill(img.begin(), img.begin() + std::ptrdiff_t(used), std::uint16_t(100));
    orvikcam::ShowAeRegion16(p.get(), img.data(), w, h); // frame 1: unchanged
    orvikcam::ShowAeRegion16(p.get(), img.data(), w, h);
    // A row of 5 x 4 = 20 samples has no padding, so i % 4 is the component. The fourth component
    // keeps its 100 and the other three become 923.
    for (std::size_t i = 0; i < used; ++i)
        QCOMPARE(int(img[i]), i % 4 == 3 ? 100 : 1023 - 100);
    for (std::size_t i = used; i < img.size(); ++i)
        QCOMPARE(int(img[i]), 0xBEEF);
}

void TstHistogram::levelOfOneHistogram_data()
{
    QTest::addColumn<std::vector<float>>("h");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    // The end bins are passed over: 0.6 in bin 0 does not make the low level 0. In the next row
    // this puts the low level at 255 and the high level at 0, so low may exceed high.
    QTest::newRow("60/40 at 0/1") << bins({{0, 0.6f}, {1, 0.4f}}) << 1 << 1;
    QTest::newRow("50/50 at 0/255") << bins({{0, 0.5f}, {255, 0.5f}}) << 255 << 0;
    QTest::newRow("one bin at 128") << bins({{128, 1.0f}}) << 128 << 128;
    // An empty histogram gives the full range.
    QTest::newRow("all zero") << bins({}) << 0 << 255;
    // Small tails are ignored: 0.003 in total below bin 10 and 0.007 above bin 200 do not move the
    // levels.
    QTest::newRow("spread") << bins({{3, 0.001f}, {4, 0.002f}, {10, 0.5f}, {200, 0.49f}, {250, 0.007f}}) << 10 << 200;
}

void TstHistogram::levelOfOneHistogram()
{
    QFETCH(std::vector<float>, h);
    QFETCH(int, low);
    QFETCH(int, high);
    QCOMPARE(orvikcam::levelLowOf(h.data()), low);
    QCOMPARE(orvikcam::levelHighOf(h.data()), high);
}

void TstHistogram::autoRangeTakesWidestChannels()
{
    // Channel lows 3, 5, 9, 7 and highs 200, 250, 240, 230.
    const int lows[4] = {3, 5, 9, 7}, highs[4] = {200, 250, 240, 230};
    std::vector<float> h[4];
    // Two equal bins give each channel its own low and high level, since half the weight is far
    // more than an ignored tail.
    for (int k = 0; k < 4; ++k)
        h[k] = bins({{lows[k], 0.5f}, {highs[k], 0.5f}});
    for (bool bgr : {true, false}) {
        std::uint8_t low[4], high[4];
        orvikcam::CalcLevelRangeAuto(h[0].data(), h[1].data(), h[2].data(), h[3].data(), bgr, low, high);
        for (int k = 0; k < 4; ++k) {
            // All four entries get the lowest low and the highest high, here 3 from the first
            // histogram and 250 from the second, in either colour order.
            QCOMPARE(int(low[k]), 3);
            QCOMPARE(int(high[k]), 250);
        }
    }
}

TV_TEST_MAIN(TstHistogram)
#include "tst_histogram.moc"
