/*
 * Checks the two-step image stabiliser: one call stores a reference frame in the algorithm object,
 * later calls shift a frame in place so that it lines up with that reference. makeFrame() draws a
 * computed texture displaced by a known amount, so the corrected frame can be compared with the
 * undisplaced one pixel by pixel. takeReference() must come before stabilise() on the same object
 * and with the same size and layout. The shared m_alg keeps its reference from one slot to the
 * next, so tests that depend on having none create their own object.
 */
#include "algorithmlibrary.h"
#include "orvikalgorithm.h"
#include "testkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::AlgorithmLibrary;

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr int kMaxShift = 9; // trunc(0.02 x min(640, 480))

// Sample layout of a frame: interleaved channels and bits per sample. A pixel takes channels *
// bits / 8 bytes, for example 6 for {3, 16}.
struct Layout
{
    int channels;
    int bits;
};

// Deterministic texture defined at every integer coordinate, so a shifted
// frame has real content at its borders too.
uint32_t hash(int x, int y)
{
    // Negative coordinates are fine: the conversion to unsigned and the products wrap modulo 2^32,
    // so a frame displaced past 0 still gets defined, repeatable content.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// The slow wave adds -60..60 and the hash 0..127 to a base of 64, so values lie within 4..251 and
// the clamp does not flatten any detail. Channels share the wave but take their hash 1000 columns
// apart, so they differ from each other.
int sample(int x, int y, int channel)
{
    const double smooth = 60.0 * std::sin(x * 0.05) * std::cos(y * 0.07);
    const int noise = int((hash(x + 1000 * channel, y) >> 8) & 0x7f);
    return std::clamp(int(64 + smooth + noise), 0, 255);
}

// Frame whose content is the texture moved by (jx, jy): frame(x, y) = tex(x - jx, y - jy);
// with flatMiddle, the texture is flat in the middle 60 % of either side.
std::vector<unsigned char> makeFrame(const Layout &l, int w, int h, int jx, int jy, bool flatMiddle = false)
{
    const size_t bps = size_t(l.bits / 8);
    std::vector<unsigned char> out(size_t(w) * h * l.channels * bps);
    size_t i = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < l.channels; ++c) {
                const int tx = x - jx, ty = y - jy;
                // Tested in texture coordinates, so the flat area moves with the content. For 640
                // x 480 it spans 128 < tx < 512 and 96 < ty < 384.
                const bool flat = flatMiddle && tx > w / 5 && tx < w - w / 5 && ty > h / 5 && ty < h - h / 5;
                const int v = flat ? 128 : sample(tx, ty, c);
                if (bps == 1) {
                    out[i++] = uchar(v);
                } else {
                    // Multiplying by 257 repeats the byte in both halves, which maps 0..255
                    // exactly onto 0..65535: 200 becomes 51400, or 0xC8C8. memcpy then stores it
                    // in the machine's byte order without needing an aligned address.
                    const uint16_t v16 = uint16_t(v * 257);
                    std::memcpy(&out[i], &v16, 2);
                    i += 2;
                }
            }
        }
    }
    return out;
}

// Describes an in-place call: input and output are the same pointer. The record only borrows data,
// so the buffer has to outlive the call.
OrvikSignal record(unsigned char *data, int w, int h, const Layout &l)
{
    OrvikSignal r;
    r.inputs = {data};
    r.outputs = {data};
    r.height = h;
    r.width = w;
    r.inChannels = l.channels;
    r.outChannels = l.channels;
    r.inCount = 1;
    r.outCount = 1;
    r.bitsPerSample = l.bits;
    return r;
}

// Stores frame as the reference, with m as the shift limit for both axes.
int takeReference(COrvikAlgorithmDllLite *alg, std::vector<unsigned char> &frame, int w, int h,
                  const Layout &l, double m)
{
    OrvikSignal r = record(frame.data(), w, h, l);
    r.doubleParams = {m, m, 0};
    return alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_STABILISE_REFERENCE);
}

// Shifts frame in place against the stored reference. The tests below expect 1 when the frame was
// handled, 0 when no stored reference fits it and -1 for bad arguments.
int stabilise(COrvikAlgorithmDllLite *alg, std::vector<unsigned char> &frame, int w, int h,
              const Layout &l)
{
    OrvikSignal r = record(frame.data(), w, h, l);
    r.intParams = {0};
    return alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_STABILISE);
}

// Pixels of a and b differing inside the rectangle [x0, x1) x [y0, y1).
int differingPixels(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b,
                    const Layout &l, int w, int x0, int x1, int y0, int y1)
{
    const size_t bpp = size_t(l.channels) * (l.bits / 8);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += std::memcmp(&a[(size_t(y) * w + x) * bpp], &b[(size_t(y) * w + x) * bpp], bpp) != 0;
    return n;
}

} // namespace

// Needed for Layout as a test data column; it must follow the struct's definition and stand
// outside the namespace.
Q_DECLARE_METATYPE(Layout)

class TestStabilise : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jitterIsRemoved_data();
    void jitterIsRemoved();
    void referenceLastsALongRun();
    void borderRepeatsEdge();
    void shiftIsLimited();
    void noMatchingReference_data();
    void noMatchingReference();
    void badArguments_data();
    void badArguments();
    void flatAndTinyFrames();
    void referenceBelongsToItsObject();

private:
    std::unique_ptr<COrvikAlgorithmDllLite> m_alg;
};

void TestStabilise::initTestCase()
{
    AlgorithmLibrary::setFolder(TvTest::binDir());
    m_alg = AlgorithmLibrary::create();
    QVERIFY(m_alg);
}

void TestStabilise::jitterIsRemoved_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::newRow("gray8") << Layout{1, 8};
    QTest::newRow("gray16") << Layout{1, 16};
    QTest::newRow("rgb24") << Layout{3, 8};
    QTest::newRow("rgba32") << Layout{4, 8};
    QTest::newRow("rgb48") << Layout{3, 16};
}

// Each jittered frame, after 911, equals the reference outside the border.
void TestStabilise::jitterIsRemoved()
{
    QFETCH(Layout, layout);
    std::vector<unsigned char> ref = makeFrame(layout, kW, kH, 0, 0);
    const std::vector<unsigned char> original = ref;
    QCOMPARE(takeReference(m_alg.get(), ref, kW, kH, layout, kMaxShift), 1);
    QVERIFY(ref == original); // 910 leaves the frame alone

    // All four frames are measured against the one reference taken above. The last one sits
    // exactly on the limit of 9 in both axes and must still be corrected in full.
    const struct { int jx, jy; } jitters[] = {{5, -3}, {-7, 2}, {0, 0}, {-9, -9}};
    for (const auto &j : jitters) {
        std::vector<unsigned char> frame = makeFrame(layout, kW, kH, j.jx, j.jy);
        QCOMPARE(stabilise(m_alg.get(), frame, kW, kH, layout), 1);
        // Content moved by (5, -3) is restored by reading frame(x + 5, y - 3), which does not
        // exist in the last 5 columns and the first 3 rows. Leaving out 9 pixels on every side
        // covers this for any permitted shift.
        QCOMPARE(differingPixels(frame, original, layout, kW, kMaxShift, kW - kMaxShift, kMaxShift,
                                 kH - kMaxShift),
                 0);
    }
}

// One reference serves a long run: every frame of it is stabilised as the
// first one is (the reference is not worn by the frames measured against it).
// The detail lies near the window's edges, where a window multiplied in
// again and again would soon leave nothing to match.
void TestStabilise::referenceLastsALongRun()
{
    const Layout gray{1, 8};
    std::vector<unsigned char> ref = makeFrame(gray, kW, kH, 0, 0, true);
    const std::vector<unsigned char> original = ref;
    QCOMPARE(takeReference(m_alg.get(), ref, kW, kH, gray, kMaxShift), 1);
    for (int i = 0; i < 40; ++i) {
        // jx runs through -3..3 and jy through 2..-2. As 7 and 5 share no factor, the first 35
        // frames have different displacements, and the last five repeat the first five.
        const int jx = i % 7 - 3, jy = 2 - i % 5;
        std::vector<unsigned char> frame = makeFrame(gray, kW, kH, jx, jy, true);
        QCOMPARE(stabilise(m_alg.get(), frame, kW, kH, gray), 1);
        QVERIFY2(differingPixels(frame, original, gray, kW, kMaxShift, kW - kMaxShift, kMaxShift,
                                 kH - kMaxShift)
                     == 0,
                 qPrintable(QStringLiteral("frame %1").arg(i)));
    }
}

// Uncovered columns and rows repeat the nearest moved pixel.
void TestStabilise::borderRepeatsEdge()
{
    const Layout gray{1, 8};
    std::vector<unsigned char> ref = makeFrame(gray, kW, kH, 0, 0);
    QCOMPARE(takeReference(m_alg.get(), ref, kW, kH, gray, kMaxShift), 1);
    // Content moved right by 5 and up by 3: the frame moves left 5 and down 3.
    std::vector<unsigned char> frame = makeFrame(gray, kW, kH, 5, -3);
    QCOMPARE(stabilise(m_alg.get(), frame, kW, kH, gray), 1);
    auto at = [&](int x, int y) { return frame[size_t(y) * kW + x]; };
    // The corrected pixel (x, y) comes from (x + 5, y - 3), so kW - 6 = 634 is the last column
    // with a source; 635..639 must repeat it. Rows 0..2 have no source and are checked against row
    // 3 below, which takes in the corner as well.
    for (int y = 3; y < kH; ++y)
        for (int x = kW - 5; x < kW; ++x)
            QCOMPARE(at(x, y), at(kW - 6, y));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < kW; ++x)
            QCOMPARE(at(x, y), at(x, 3));
}

// A shift above the limit moves the frame by the limit only.
void TestStabilise::shiftIsLimited()
{
    const Layout gray{1, 8};
    std::vector<unsigned char> ref = makeFrame(gray, kW, kH, 0, 0);
    QCOMPARE(takeReference(m_alg.get(), ref, kW, kH, gray, kMaxShift), 1);
    std::vector<unsigned char> frame = makeFrame(gray, kW, kH, 20, 0);
    QCOMPARE(stabilise(m_alg.get(), frame, kW, kH, gray), 1);
    // Content at 20 moved back by 9 ends up at 11. The last 9 columns have no source and are left
    // out; nothing moves vertically, so all rows are compared.
    const std::vector<unsigned char> expected = makeFrame(gray, kW, kH, 20 - kMaxShift, 0);
    QCOMPARE(differingPixels(frame, expected, gray, kW, 0, kW - kMaxShift, 0, kH), 0);
}

void TestStabilise::noMatchingReference_data()
{
    QTest::addColumn<bool>("withReference");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<Layout>("layout");
    QTest::newRow("no reference") << false << kW << kH << Layout{1, 8};
    // Each row below differs from the stored 640 x 480, 8-bit, one-channel reference in one
    // property.
    QTest::newRow("other width") << true << kW - 4 << kH << Layout{1, 8};
    QTest::newRow("other height") << true << kW << kH + 2 << Layout{1, 8};
    QTest::newRow("other channels") << true << kW << kH << Layout{3, 8};
    QTest::newRow("other depth") << true << kW << kH << Layout{1, 16};
}

// Answers 0 and leaves the frame as it was.
void TestStabilise::noMatchingReference()
{
    QFETCH(bool, withReference);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(Layout, layout);
    // A fresh object, because m_alg may still hold a reference from an earlier slot, which would
    // spoil the row without one.
    std::unique_ptr<COrvikAlgorithmDllLite> alg = AlgorithmLibrary::create();
    QVERIFY(alg);
    if (withReference) {
        std::vector<unsigned char> ref = makeFrame(Layout{1, 8}, kW, kH, 0, 0);
        QCOMPARE(takeReference(alg.get(), ref, kW, kH, Layout{1, 8}, kMaxShift), 1);
    }
    // The displacement is not zero, so a correction applied in spite of the answer 0 would change
    // the frame.
    std::vector<unsigned char> frame = makeFrame(layout, width, height, 5, -3);
    const std::vector<unsigned char> before = frame;
    QCOMPARE(stabilise(alg.get(), frame, width, height, layout), 0);
    QVERIFY(frame == before);
}

void TestStabilise::badArguments_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("m");
    for (int id : {int(ORVIK_ALG_STABILISE_REFERENCE), int(ORVIK_ALG_STABILISE)}) {
        // The id goes in front of the row name to keep the names unique, as the same four faults
        // are tried with both calls.
        const QByteArray p = QByteArray::number(id) + " ";
        QTest::newRow(p + "null buffer") << id << true << 1 << 8 << 16 << 1.0;
        QTest::newRow(p + "two channels") << id << false << 2 << 8 << 16 << 1.0;
        QTest::newRow(p + "12 bits") << id << false << 1 << 12 << 16 << 1.0;
        QTest::newRow(p + "zero width") << id << false << 1 << 8 << 0 << 1.0;
    }
    // The shift limit is read from the record that takes the reference, so these two rows exist
    // for that call alone.
    QTest::newRow("910 negative shift") << int(ORVIK_ALG_STABILISE_REFERENCE) << false << 1 << 8
                                        << 16 << -1.0;
    QTest::newRow("910 nan shift") << int(ORVIK_ALG_STABILISE_REFERENCE) << false << 1 << 8 << 16
                                   << std::nan("");
}

void TestStabilise::badArguments()
{
    QFETCH(int, id);
    QFETCH(bool, nullBuffer);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(int, width);
    QFETCH(double, m);
    // 2048 bytes hold a 16 x 16 frame of four 16-bit channels, more than any row below describes,
    // so the faults lie in the arguments and not in a short buffer.
    std::vector<unsigned char> frame(16 * 16 * 4 * 2, 7);
    OrvikSignal r = record(nullBuffer ? nullptr : frame.data(), width, 16, Layout{channels, bits});
    // Both parameter lists are filled, so the same record suits either id.
    r.doubleParams = {m, m, 0};
    r.intParams = {0};
    // -1 has to win over the 0 that a missing or different reference would give.
    QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, OrvikSignalID(id)), -1);
    QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(nullptr, OrvikSignalID(id)), -1);
}

// A featureless frame and a frame too small to move are left as they are.
void TestStabilise::flatAndTinyFrames()
{
    const Layout gray{1, 8};
    std::vector<unsigned char> flat(size_t(kW) * kH, 128);
    const std::vector<unsigned char> flatCopy = flat;
    QCOMPARE(takeReference(m_alg.get(), flat, kW, kH, gray, kMaxShift), 1);
    // The answer is 1 although nothing moves: a frame without detail counts as handled, not as
    // lacking a reference.
    QCOMPARE(stabilise(m_alg.get(), flat, kW, kH, gray), 1);
    QVERIFY(flat == flatCopy);

    std::vector<unsigned char> tiny = makeFrame(gray, 4, 4, 0, 0);
    // Replaces the 640 x 480 reference held until now; without that, the 4 x 4 frame below would
    // get 0. The limit is 0 because 2 % of 4 pixels truncates to 0.
    QCOMPARE(takeReference(m_alg.get(), tiny, 4, 4, gray, 0), 1);
    std::vector<unsigned char> moved = makeFrame(gray, 4, 4, 1, 1);
    const std::vector<unsigned char> movedCopy = moved;
    QCOMPARE(stabilise(m_alg.get(), moved, 4, 4, gray), 1);
    QVERIFY(moved == movedCopy);
}

void TestStabilise::referenceBelongsToItsObject()
{
    const Layout gray{1, 8};
    std::unique_ptr<COrvikAlgorithmDllLite> a = AlgorithmLibrary::create();
    std::unique_ptr<COrvikAlgorithmDllLite> b = AlgorithmLibrary::create();
    QVERIFY(a && b);
    std::vector<unsigned char> ref = makeFrame(gray, kW, kH, 0, 0);
    QCOMPARE(takeReference(a.get(), ref, kW, kH, gray, kMaxShift), 1);
    std::vector<unsigned char> frame = makeFrame(gray, kW, kH, 3, 3);
    // b has never been given a reference, so it must answer 0 even while a holds one that fits;
    // the same frame then succeeds with a.
    QCOMPARE(stabilise(b.get(), frame, kW, kH, gray), 0);
    QCOMPARE(stabilise(a.get(), frame, kW, kH, gray), 1);
}

TV_TEST_MAIN(TestStabilise)
#include "tst_stabilise.moc"
