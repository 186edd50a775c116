/*
 * Renders frames of a simulated microscope and measures the pictures: level against exposure,
 * shift against stage travel, sharpness against focus. Other tests compare rendered bytes directly
 * to pin down tile caching, noise seeding, live position sources and the handling of bad input.
 * Most go through frame(), which describes the camera, and renderAt(), which returns the raw
 * samples; grey() turns those into an image that can be measured. The simulator's optics, sources
 * and tile count are shared by the whole process, so the tests start from a reset.
 */
#include "imagemeasure.h"
#include "simscope.h"
#include "testkit.h"

#include <cmath>
#include <cstring>
#include <vector>

using SimScope::Frame;
using SimScope::Layout;
using SimScope::Optics;
using TvTest::GreyImage;

namespace {

struct Rendered
{
    std::vector<uint8_t> bytes;
    size_t stride = 0;
};

// The buffer is prefilled with 0xAB, so a sample the renderer skips does not pass for black.
Rendered renderAt(const Optics &o, const Frame &f)
{
    Rendered r;
    r.stride = SimScope::rowBytes(f);
    r.bytes.assign(r.stride * size_t(f.height), 0xAB);
    SimScope::renderAt(o, f, r.bytes.data(), r.stride);
    return r;
}

// Colour layouts have three channels, the others one, and depths above 8 bits take two bytes a
// sample. Mosaic frames are binned so that the colour filter pattern is not measured as picture
// detail.
GreyImage grey(const Optics &o, const Frame &f)
{
    const Rendered r = renderAt(o, f);
    const int channels = (f.layout == Layout::RGB || f.layout == Layout::BGR) ? 3 : 1;
    GreyImage g = GreyImage::fromSamples(r.bytes.data(), f.width, f.height, r.stride, channels, f.bits > 8 ? 2 : 1);
    const bool mosaic = channels == 1 && f.layout != Layout::Mono;
    return mosaic ? g.binned2() : g;
}

Frame frame(int w, int h, int bits, Layout layout, double pixel)
{
    Frame f;
    f.width = w;
    f.height = h;
    f.bits = bits;
    f.layout = layout;
    f.pixelSizeUm = pixel;
    return f;
}

} // namespace

class TestSimScope : public QObject
{
    Q_OBJECT

private slots:
    // Stage position, sources and cached tiles left by one test would otherwise change the next
    // one's picture.
    void init() { SimScope::reset(); }
    void exposureScalesLevel_data();
    void exposureScalesLevel();
    void stageMoveShiftsPicture_data();
    void stageMoveShiftsPicture();
    void sharpestAtFocus_data();
    void sharpestAtFocus();
    void deterministicWhateverTheCache();
    void noiseIsSeededPerFrame();
    void liveSourcesAndState();
    void badFramesRenderBlack();
};

void TestSimScope::exposureScalesLevel_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("layout");
    QTest::addColumn<double>("black");
    QTest::newRow("mono 8") << 8 << int(Layout::Mono) << 0.0;
    QTest::newRow("RGGB 12 with black level") << 12 << int(Layout::RGGB) << 168.0;
    QTest::newRow("BGR 8") << 8 << int(Layout::BGR) << 4.0;
    QTest::newRow("GBRG 16") << 16 << int(Layout::GBRG) << 0.0;
}

// Doubling the exposure has to double the level above black. The black level is subtracted first
// because it does not grow with exposure: 168 + L against 168 + 2L would give a ratio below 2.
void TestSimScope::exposureScalesLevel()
{
    QFETCH(int, bits);
    QFETCH(int, layout);
    QFETCH(double, black);
    Frame f = frame(320, 240, bits, Layout(layout), 3.0);
    f.blackLevel = black;
    const Optics o;
    f.exposure = 0.4;
    const double one = TvTest::meanLevel(grey(o, f)) - black;
    f.exposure = 0.8;
    const double two = TvTest::meanLevel(grey(o, f)) - black;
    // Keeps the ratio below from being taken between two nearly black pictures; for 8 bits the
    // floor is 0.1 * 255 * 0.4 * 0.5 = 5.1 levels.
    QVERIFY2(one > 0.1 * ((1 << bits) - 1) * 0.4 * 0.5, qPrintable(QString::number(one)));
    QVERIFY2(std::fabs(two / one - 2.0) < 0.2, qPrintable(QString("%1 -> %2").arg(one).arg(two)));
    // Far beyond the reference every sample saturates.
    f.exposure = 50;
    // The exact match needs every sample clipped at full scale, 255 for 8 bits and 4095 for 12,
    // with the black level not pushing it beyond.
    QCOMPARE(TvTest::meanLevel(grey(o, f)), double((1 << bits) - 1));
}

void TestSimScope::stageMoveShiftsPicture_data()
{
    QTest::addColumn<double>("magnification");
    QTest::addColumn<double>("pixel");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<int>("layout");
    QTest::newRow("4x, 3 um, X") << 4.0 << 3.0 << 100.0 << 0.0 << int(Layout::Mono);
    QTest::newRow("4x, 2.2 um, Y") << 4.0 << 2.2 << 0.0 << 100.0 << int(Layout::RGB);
    QTest::newRow("10x, 5.86 um, both") << 10.0 << 5.86 << -100.0 << 100.0 << int(Layout::Mono);
    QTest::newRow("20x, 3.45 um, small") << 20.0 << 3.45 << 7.0 << -3.0 << int(Layout::Mono);
}

// The picture moves against the stage. At 4x a 3 um pixel covers 0.75 um of the specimen, so a
// move of +100 um in X shifts the picture by -133.33 pixels.
void TestSimScope::stageMoveShiftsPicture()
{
    QFETCH(double, magnification);
    QFETCH(double, pixel);
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(int, layout);
    Frame f = frame(1024, 768, 8, Layout(layout), pixel);
    Optics a;
    a.x = 1234.5;
    a.y = -876.25;
    a.magnification = magnification;
    Optics b = a;
    b.x += dx;
    b.y += dy;
    const double p = pixel / magnification;
    const double ex = -dx / p, ey = -dy / p;
    // The second picture's window starts at the predicted shift; phase
    // correlation measures what is left.
    const GreyImage ga = grey(a, f).crop(256, 192, 512, 384);
    // Noise shared by both frames would be a second pattern that stays put while the specimen
    // moves.
    f.frameNumber = 1; // a later frame: its own noise
    // The crop can move by whole pixels only: a shift of -133.33 starts the window at 256 - 133 =
    // 123 and leaves about -0.33 for the correlation. A new row must keep its shift within the
    // margins of 256 pixels in X and 192 in Y, or the window leaves the frame.
    const GreyImage gb = grey(b, f).crop(256 + int(std::lround(ex)), 192 + int(std::lround(ey)), 512, 384);
    const TvTest::Shift s = TvTest::phaseShift(ga, gb);
    const double mx = std::lround(ex) + s.dx, my = std::lround(ey) + s.dy;
    QVERIFY2(std::fabs(mx - ex) < 0.5 && std::fabs(my - ey) < 0.5,
             qPrintable(QString("expected %1,%2 measured %3,%4 (peak %5)").arg(ex).arg(ey).arg(mx).arg(my).arg(s.peak)));
    // A low peak would mean the two windows hardly match, and the measured shift would then prove
    // little.
    QVERIFY(s.peak > 0.2);
}

void TestSimScope::sharpestAtFocus_data()
{
    QTest::addColumn<double>("magnification");
    QTest::addColumn<double>("focus");
    QTest::addColumn<int>("layout");
    QTest::newRow("4x") << 4.0 << 0.0 << int(Layout::Mono);
    QTest::newRow("10x, focus at 120") << 10.0 << 120.0 << int(Layout::RGGB);
    QTest::newRow("40x") << 40.0 << -35.0 << int(Layout::Mono);
    QTest::newRow("100x") << 100.0 << 0.0 << int(Layout::Mono);
}

void TestSimScope::sharpestAtFocus()
{
    QFETCH(double, magnification);
    QFETCH(double, focus);
    QFETCH(int, layout);
    const Frame f = frame(512, 384, 8, Layout(layout), 3.0);
    Optics o;
    o.x = 300;
    o.y = 500;
    o.magnification = magnification;
    o.focusZ = focus;
    // The step follows the objective's depth of field, so the sweep suits the coarse 4x as well as
    // the 100x. The lambda renders a fresh picture for each z the sweep asks for, and an empty
    // string means no problem was found.
    const double step = SimScope::depthOfField(magnification) / 12;
    const std::string problem = TvTest::focusSweepProblem(
        [&](double z) {
            o.z = z;
            return grey(o, f);
        },
        focus, step);
    QVERIFY2(problem.empty(), problem.c_str());
    // Depth of field shrinks with magnification.
    QVERIFY(SimScope::depthOfField(40) < SimScope::depthOfField(10));
}

// Noise is switched off because the two frames differ in size and only the specimen's picture is
// compared.
void TestSimScope::deterministicWhateverTheCache()
{
    Frame f = frame(200, 150, 10, Layout::Mono, 3.0);
    f.readNoise = 0;
    f.shotNoise = 0;
    Optics o;
    o.x = -5000;
    o.y = 7000;
    o.z = 3; // slightly defocused: two levels blended
    const Rendered small = renderAt(o, f);
    // A large frame made first (other tiles, other order, the cache full of
    // them) shows the same samples where the two overlap.
    SimScope::reset();
    Frame big = f;
    big.width = 2000;
    big.height = 1500;
    // Visits places 20000, 40000 and 60000 um away, so the cache holds foreign tiles when the
    // large frame is made.
    for (int i = 0; i < 3; ++i) {
        Optics away = o;
        away.x += 20000 * (i + 1);
        renderAt(away, big);
    }
    const uint64_t before = SimScope::tilesMade();
    const Rendered large = renderAt(o, big);
    // Proves that the large picture needed newly made tiles and was not served wholly from the
    // cache.
    QVERIFY(SimScope::tilesMade() > before);
    for (int r = 0; r < f.height; ++r) {
        const uint8_t *a = small.bytes.data() + size_t(r) * small.stride;
        // Both frames are centred on the same stage position, so the small one starts at column
        // (2000 - 200) / 2 = 900 and row (1500 - 150) / 2 = 675 of the large one. A 10-bit sample
        // takes 2 bytes.
        const uint8_t *b = large.bytes.data() + size_t(r + 675) * large.stride + 900 * 2;
        QVERIFY2(std::memcmp(a, b, small.stride) == 0, qPrintable(QString("row %1").arg(r)));
    }
    // Rendering the same frame again makes no tile.
    const uint64_t after = SimScope::tilesMade();
    renderAt(o, big);
    QCOMPARE(SimScope::tilesMade(), after);
}

// The same seed and frame number repeat the noise byte for byte; changing either one changes it.
void TestSimScope::noiseIsSeededPerFrame()
{
    Frame f = frame(256, 128, 8, Layout::Mono, 3.0);
    const Optics o;
    const Rendered a = renderAt(o, f);
    QVERIFY(renderAt(o, f).bytes == a.bytes);
    f.frameNumber = 1;
    const Rendered b = renderAt(o, f);
    QVERIFY(b.bytes != a.bytes);
    f.frameNumber = 0;
    f.seed = 2;
    QVERIFY(renderAt(o, f).bytes != a.bytes);
    // Noise averages out: the means stay within a fraction of a level.
    const double ma = TvTest::meanLevel(GreyImage::fromSamples(a.bytes.data(), 256, 128, a.stride, 1, 1));
    const double mb = TvTest::meanLevel(GreyImage::fromSamples(b.bytes.data(), 256, 128, b.stride, 1, 1));
    // Averaging 256 * 128 = 32768 samples divides independent noise by about 181, so 0.2 levels
    // leaves ample room.
    QVERIFY2(std::fabs(ma - mb) < 0.2, qPrintable(QString("%1 %2").arg(ma).arg(mb)));
}

namespace {
// A position source whose values the test can change at will. The simulator calls the static
// functions with the address it was given, so the object has to outlive its registration.
struct Source
{
    double x = 0, y = 0, z = 0;
    int calls = 0;
    static bool xy(void *ctx, double *x, double *y)
    {
        auto *s = static_cast<Source *>(ctx);
        ++s->calls;
        *x = s->x;
        *y = s->y;
        return true;
    }
    static bool zOf(void *ctx, double *z)
    {
        *z = static_cast<Source *>(ctx)->z;
        return true;
    }
};
} // namespace

void TestSimScope::liveSourcesAndState()
{
    SimScope::setStageXY(10, 20);
    SimScope::setStageZ(5);
    SimScope::setMagnification(40);
    // Not a number and zero are ignored and 40 stays. The pair with one bad coordinate is refused
    // whole: y remains 20, not 1.
    SimScope::setMagnification(std::nan(""));
    SimScope::setMagnification(0);
    SimScope::setStageXY(std::nan(""), 1);
    QCOMPARE(SimScope::optics().x, 10.0);
    QCOMPARE(SimScope::optics().y, 20.0);
    QCOMPARE(SimScope::optics().z, 5.0);
    QCOMPARE(SimScope::optics().magnification, 40.0);
    QCOMPARE(SimScope::objectiveMagnification(2), 10.0);
    QCOMPARE(SimScope::objectiveMagnification(99), 10.0);

    Source s;
    s.x = 111;
    s.y = 222;
    s.z = -7;
    SimScope::setXYSource(&s, &Source::xy);
    SimScope::setZSource(&s, &Source::zOf);
    QCOMPARE(SimScope::optics().x, 111.0);
    QCOMPARE(SimScope::optics().z, -7.0);
    // render() asks the sources: the picture is the one at their position.
    Frame f = frame(64, 48, 8, Layout::Mono, 3.0);
    f.readNoise = f.shotNoise = 0;
    std::vector<uint8_t> live(64 * 48);
    // Taken after the optics() calls above, so a higher count later can come only from render().
    const int calls = s.calls;
    SimScope::render(f, live.data(), 64);
    QVERIFY(s.calls > calls);
    Optics at = SimScope::optics();
    QVERIFY(renderAt(at, f).bytes == live);
    s.x = std::nan(""); // a bad report keeps the set position
    QCOMPARE(SimScope::optics().x, 10.0);
    SimScope::removeXYSource(&s);
    SimScope::removeZSource(&s);
    // A valid value again: with the bad one still in place, a source that was not removed would
    // also fall back to 10.
    s.x = 1;
    QCOMPARE(SimScope::optics().x, 10.0);
    QCOMPARE(SimScope::optics().z, 5.0);
}

// A frame that cannot be rendered still has its buffer cleared, so the caller does not show stale
// memory.
void TestSimScope::badFramesRenderBlack()
{
    Optics o;
    Frame f = frame(16, 4, 8, Layout::Mono, 3.0);
    f.width = 20000;
    std::vector<uint8_t> out(size_t(20000) * 4, 0xAB);
    SimScope::renderAt(o, f, out.data(), 20000);
    QVERIFY(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; }));
    f.width = 16;
    // The product overflows a double and gives infinity.
    for (double bad : {std::nan(""), 1e300 * 1e10}) {
        Optics b = o;
        b.x = bad;
        // Refilled each round, or the zeros of the previous one would satisfy the check.
        std::fill(out.begin(), out.end(), 0xAB);
        SimScope::renderAt(b, f, out.data(), 16);
        // The frame is now 16 * 4 = 64 bytes; the rest of the buffer is not its own.
        QVERIFY(std::all_of(out.begin(), out.begin() + 64, [](uint8_t v) { return v == 0; }));
    }
    f.exposure = std::nan("");
    SimScope::renderAt(o, f, out.data(), 16); // no crash; dark
    SimScope::renderAt(o, f, nullptr, 16);
}

TV_TEST_MAIN(TestSimScope)
#include "tst_simscope.moc"
