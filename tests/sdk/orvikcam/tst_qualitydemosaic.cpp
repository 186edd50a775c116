#include "testkit.h"

#include "qualityfixtures.h"

#include <algorithm>

using namespace KernelTest;
using namespace QualityTest;
using orvikcam::rowStride;

namespace {

int redIndex(bool bgr) { return bgr ? 2 : 0; }
int blueIndex(bool bgr) { return bgr ? 0 : 2; }

int depthFor(bool wide) { return wide ? 12 : 8; }

template <typename S>
void uniform(Method m, bool bgr, int P)
{
    const int bits = depthFor(sizeof(S) == 2);
    const S v = S(sizeof(S) == 1 ? 77 : 3001);
    for (int code = 0; code < 4; ++code)
        for (const auto &size : {std::pair<int, int>{9, 7}, {10, 8}, {5, 5}}) {
            const int w = size.first, h = size.second;
            const std::vector<S> raw(std::size_t(w) * h, v);
            const std::vector<S> out = demosaic<S>(m, bgr, code, w, h, raw, bits, P, code & 1);
            for (int y = 2; y <= h - 3; ++y)
                for (int x = 2; x <= w - 3; ++x) {
                    for (int k = 0; k < 3; ++k)
                        QCOMPARE(int(at(out, w, P, y, x, k)), int(v));
                    if (P == 4)
                        QCOMPARE(int(at(out, w, P, y, x, 3)), int(kSentinel));
                }
        }
}

template <typename S>
void smallFrames(Method m, bool bgr, int P)
{
    const int bits = depthFor(sizeof(S) == 2);
    std::uint8_t table[16];
    orvikcam::fillBayerChannelTable(table, bgr);
    for (int code = 0; code < 4; ++code) {
        for (const auto &size : {std::pair<int, int>{4, 4}, {4, 9}, {9, 4}, {4, 7}, {3, 9}, {9, 3}, {1, 1}, {2, 6}}) {
            const int w = size.first, h = size.second;
            const std::vector<S> raw = randomMosaic<S>(w, h, bits, 5 + code);
            std::vector<S> border = sentinelImage<S>(w, h, P);
            borderFill<S>(std::uint8_t(code), table, w, h, raw.data(), border.data(), bits, P, true);
            QVERIFY2(demosaic<S>(m, bgr, code, w, h, raw, bits, P, true) == border,
                     qPrintable(QStringLiteral("%1 x %2").arg(w).arg(h)));
        }
    }
}

// Frames of 0 and M only drive interpolations below 0 and above M.
template <typename S>
void clamped(Method m, bool bgr, int P)
{
    const int bits = sizeof(S) == 1 ? 8 : 12;
    const int M = int(orvikcam::maxSample<S>(bits));
    const int w = 23, h = 17;
    int zeros = 0, tops = 0;
    for (int code = 0; code < 4; ++code) {
        std::vector<S> raw = randomMosaic<S>(w, h, 1, 40 + code);
        for (S &s : raw)
            s = s ? S(M) : S(0);
        const std::vector<S> out = demosaic<S>(m, bgr, code, w, h, raw, bits, P, true);
        for (int y = 2; y <= h - 3; ++y)
            for (int x = 2; x <= w - 3; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int v = at(out, w, P, y, x, k);
                    QVERIFY2(v <= M, qPrintable(QStringLiteral("%1 at %2,%3").arg(v).arg(x).arg(y)));
                    zeros += v == 0;
                    tops += v == M;
                }
    }
    QVERIFY(zeros > 0 && tops > 0);
}

template <typename S>
void swaps(Method m, int P)
{
    const int bits = depthFor(sizeof(S) == 2);
    const int w = 15, h = 11;
    for (int code = 0; code < 4; ++code) {
        const std::vector<S> raw = randomMosaic<S>(w, h, bits, 60 + code);
        const std::vector<S> bgrOut = demosaic<S>(m, true, code, w, h, raw, bits, P, true);
        const std::vector<S> rgbOut = demosaic<S>(m, false, code, w, h, raw, bits, P, true);
        // The partner code with red and blue exchanged: 0 <-> 3, 1 <-> 2.
        const std::vector<S> partner = demosaic<S>(m, true, 3 - code, w, h, raw, bits, P, true);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                QCOMPARE(at(bgrOut, w, P, y, x, 1), at(rgbOut, w, P, y, x, 1));
                QCOMPARE(at(bgrOut, w, P, y, x, 0), at(rgbOut, w, P, y, x, 2));
                QCOMPARE(at(bgrOut, w, P, y, x, 2), at(rgbOut, w, P, y, x, 0));
                // AHD weighs red and blue differently in Y, so only the order swap is exact for it.
                if (m == Method::Ahd)
                    continue;
                QCOMPARE(at(bgrOut, w, P, y, x, 1), at(partner, w, P, y, x, 1));
                QCOMPARE(at(bgrOut, w, P, y, x, 0), at(partner, w, P, y, x, 2));
                QCOMPARE(at(bgrOut, w, P, y, x, 2), at(partner, w, P, y, x, 0));
            }
    }
}

template <typename S>
void bottomUp(Method m, bool bgr, int P)
{
    const int bits = depthFor(sizeof(S) == 2);
    for (const auto &size : {std::pair<int, int>{13, 9}, {12, 10}, {5, 6}}) {
        const int w = size.first, h = size.second;
        const std::vector<S> raw = randomMosaic<S>(w, h, bits, 70);
        const std::vector<S> down = demosaic<S>(m, bgr, 2, w, h, raw, bits, P, true);
        const std::vector<S> up = demosaic<S>(m, bgr, 2, w, h, raw, bits, P, false);
        const std::size_t stride = rowStride<S>(std::size_t(w), std::size_t(P));
        for (int r = 0; r < h; ++r)
            QVERIFY2(std::equal(down.begin() + r * stride, down.begin() + (r + 1) * stride,
                                up.begin() + (h - 1 - r) * stride),
                     qPrintable(QString::number(r)));
    }
}

// Every site keeps its own sample (VNG, PPG) and the fourth component, on
// odd sizes, with buffers of exactly the frame's size.
template <typename S>
void oddSizes(Method m, bool bgr, int P)
{
    const int bits = depthFor(sizeof(S) == 2);
    const int M = int(orvikcam::maxSample<S>(bits));
    for (int w = 5; w <= 11; ++w)
        for (int h = 5; h <= 9; h += 2) {
            const std::vector<S> raw = randomMosaic<S>(w, h, bits, unsigned(w * 31 + h));
            const std::vector<S> out = demosaic<S>(m, bgr, 1, w, h, raw, bits, P, false);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int row = h - 1 - y;
                    const int own = siteColour(1, y, x);
                    const int k = own == 1 ? 1 : own == 0 ? redIndex(bgr) : blueIndex(bgr);
                    if (m != Method::Ahd)
                        QCOMPARE(at(out, w, P, row, x, k), raw[std::size_t(y) * w + x]);
                    for (int c = 0; c < 3; ++c)
                        QVERIFY(at(out, w, P, row, x, c) <= M);
                    if (P == 4)
                        QCOMPARE(int(at(out, w, P, row, x, 3)), int(kSentinel));
                }
        }
}

} // namespace

class TstQualityDemosaic : public QObject
{
    Q_OBJECT

private slots:
    void uniformStaysUniform_data() { addMethodRows({Method::Vng, Method::Ppg, Method::Ahd}); }
    void uniformStaysUniform();
    void smallFramesGetBorderFillOnly_data() { addMethodRows({Method::Vng, Method::Ppg, Method::Ahd}); }
    void smallFramesGetBorderFillOnly();
    void resultsClampedToRange_data() { addMethodRows({Method::Vng, Method::Ppg, Method::Ahd}); }
    void resultsClampedToRange();
    void codesAndOrdersSwapRedAndBlue_data() { addMethodRows({Method::Vng, Method::Ppg, Method::Ahd}); }
    void codesAndOrdersSwapRedAndBlue();
    void bottomUpMirrorsRows_data() { addMethodRows({Method::Vng, Method::Ppg, Method::Ahd}); }
    void bottomUpMirrorsRows();
    void oddSizesKeepSamplesAndFourth_data() { addMethodRows({Method::Vng, Method::Ppg, Method::Ahd}); }
    void oddSizesKeepSamplesAndFourth();
    void strayHighBitsStayClamped_data();
    void strayHighBitsStayClamped();
    void dispatchRunsOwnKernels_data() { addMethodRows({Method::Vng, Method::Ppg, Method::Ahd}); }
    void dispatchRunsOwnKernels();
};

struct Row {
    Method m;
    bool wide;
    bool bgr;
    int P;
};

static Row fetchRow()
{
    QFETCH(int, method);
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    return {Method(method), wide, bgr, P};
}

void TstQualityDemosaic::uniformStaysUniform()
{
    const auto [m, wide, bgr, P] = fetchRow();
    wide ? uniform<std::uint16_t>(m, bgr, P) : uniform<std::uint8_t>(m, bgr, P);
}

void TstQualityDemosaic::smallFramesGetBorderFillOnly()
{
    const auto [m, wide, bgr, P] = fetchRow();
    wide ? smallFrames<std::uint16_t>(m, bgr, P) : smallFrames<std::uint8_t>(m, bgr, P);
}

void TstQualityDemosaic::resultsClampedToRange()
{
    const auto [m, wide, bgr, P] = fetchRow();
    wide ? clamped<std::uint16_t>(m, bgr, P) : clamped<std::uint8_t>(m, bgr, P);
}

void TstQualityDemosaic::codesAndOrdersSwapRedAndBlue()
{
    const auto [m, wide, bgr, P] = fetchRow();
    Q_UNUSED(bgr);
    wide ? swaps<std::uint16_t>(m, P) : swaps<std::uint8_t>(m, P);
}

void TstQualityDemosaic::bottomUpMirrorsRows()
{
    const auto [m, wide, bgr, P] = fetchRow();
    wide ? bottomUp<std::uint16_t>(m, bgr, P) : bottomUp<std::uint8_t>(m, bgr, P);
}

void TstQualityDemosaic::oddSizesKeepSamplesAndFourth()
{
    const auto [m, wide, bgr, P] = fetchRow();
    wide ? oddSizes<std::uint16_t>(m, bgr, P) : oddSizes<std::uint8_t>(m, bgr, P);
}

void TstQualityDemosaic::strayHighBitsStayClamped_data()
{
    QTest::addColumn<int>("method");
    for (Method m : {Method::Vng, Method::Ppg, Method::Ahd})
        QTest::newRow(methodName(m)) << int(m);
}

// 16-bit samples with bits above a 10-bit depth: the own sample passes as it
// is, every interpolated component stays within 0..1023.
void TstQualityDemosaic::strayHighBitsStayClamped()
{
    QFETCH(int, method);
    const Method m = Method(method);
    const int w = 19, h = 13;
    const std::vector<std::uint16_t> raw = randomMosaic<std::uint16_t>(w, h, 16, 90);
    const std::vector<std::uint16_t> out = demosaic<std::uint16_t>(m, true, 1, w, h, raw, 10, 3, true);
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x) {
            const int own = siteColour(1, y, x);
            const int k = own == 1 ? 1 : own == 0 ? 2 : 0;
            for (int c = 0; c < 3; ++c) {
                if (c == k && m != Method::Ahd)
                    QCOMPARE(at(out, w, 3, y, x, c), raw[std::size_t(y) * w + x]);
                else
                    QVERIFY(at(out, w, 3, y, x, c) <= 1023);
            }
        }
}

template <typename S>
static void dispatch(Method m, bool bgr, int P)
{
    const int w = 14, h = 9;
    for (bool topDown : {true, false}) {
        auto proc = makeProcessor<S>(bgr, P, topDown, false);
        proc->bayerCode = 2;
        const std::vector<S> raw = randomMosaic<S>(w, h, proc->bitDepth, 95);
        std::vector<S> viaStep = sentinelImage<S>(w, h, P);
        orvikcam::RunDemosaicKernel(proc.get(), 4, std::uint8_t(m), w, h, raw.data(), viaStep.data());
        QVERIFY(viaStep == demosaic<S>(m, bgr, 2, w, h, raw, proc->bitDepth, P, topDown));
        std::vector<S> bilinearOut = sentinelImage<S>(w, h, P);
        orvikcam::RunDemosaicKernel(proc.get(), 4, 0, w, h, raw.data(), bilinearOut.data());
        QVERIFY(viaStep != bilinearOut);
    }
}

void TstQualityDemosaic::dispatchRunsOwnKernels()
{
    const auto [m, wide, bgr, P] = fetchRow();
    wide ? dispatch<std::uint16_t>(m, bgr, P) : dispatch<std::uint8_t>(m, bgr, P);
}

TV_TEST_MAIN(TstQualityDemosaic)
#include "tst_qualitydemosaic.moc"
