/*
 * Runs the demosaic step with a processor set up for the IPP route and compares its output with
 * the project's own kernels or with values known in advance. ippProcessor builds a processor with
 * scratch sized for one frame, viaStep runs RunDemosaicKernel into a prefilled buffer, and the
 * tests inspect that buffer, fill included. VNG is held to exact equality with demosaic(), while
 * AHD is checked on flat colour, on clamping and on its fallback. The forced IPP status lives
 * outside the processor, so whoever sets it must clear it again. The last test calls the ippi
 * functions directly, without a processor.
 */
#include "testkit.h"

#include "qualityfixtures.h"

#include "ipp.h"
#include "ippfaults.h"

using namespace KernelTest;
using namespace QualityTest;
using orvikcam::rowStride;

namespace {

// Returns null when either scratch allocation fails, so callers check the pointer before use. The
// output scratch holds four components a pixel whatever P is, because the library may write
// four-component rows: 14 x 9 at 8 bits asks for 18 * 9 * 4 = 648 bytes. The AHD scratch depends
// on the width alone, here (14 + 32) * 128 = 5888 bytes.
template <typename S>
std::unique_ptr<orvikcam::PlProc<S>> ippProcessor(bool bgr, int P, bool topDown, int bits, int w, int h)
{
    auto proc = makeProcessor<S>(bgr, P, topDown, true);
    proc->bitDepth = std::uint8_t(bits);
    proc->modelMaxWidth = w;
    proc->modelMaxHeight = h;
    if (!proc->ippOutputScratch.allocate(std::size_t(w + 4) * h * 4 * sizeof(S))
        || !proc->ippAhdScratch.allocate(std::size_t(w + 32) * 128 * sizeof(S)))
        return nullptr;
    return proc;
}

// The fill shows which samples the step left alone. The returned vector keeps the row padding, so
// callers must index it by rowStride and not by w * P.
template <typename S>
std::vector<S> viaStep(orvikcam::PlProc<S> *proc, Method m, int w, int h, const std::vector<S> &raw, S fill)
{
    // rowStride counts samples of type S here, not bytes, since it sizes a vector of S.
    std::vector<S> out(rowStride<S>(std::size_t(w), proc->samplesPerPixel) * std::size_t(h), fill);
    orvikcam::RunDemosaicKernel(proc, 4, std::uint8_t(m), w, h, raw.data(), out.data());
    return out;
}

struct Row {
    bool wide;
    int bits;
    bool bgr;
    int P;
    bool topDown;
};

// Gives 3 * 2 * 2 * 2 = 24 rows. The sample type follows from the depth: 8 runs in bytes, 12 and
// 16 in 16-bit words.
void addRows()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("bgr");
    QTest::addColumn<int>("P");
    QTest::addColumn<bool>("topDown");
    for (int bits : {8, 12, 16})
        for (bool bgr : {true, false})
            for (int P : {3, 4})
                for (bool topDown : {true, false})
                    QTest::newRow(qPrintable(QStringLiteral("%1-%2-p%3-%4")
                                                 .arg(bits)
                                                 .arg(bgr ? "bgr" : "rgb")
                                                 .arg(P)
                                                 .arg(topDown ? "topdown" : "bottomup")))
                        << (bits > 8) << bits << bgr << P << topDown;
}

// QFETCH looks a column up by the variable's name, so these names must match addRows. It works
// only inside a running test whose data function added those columns.
Row fetchRow()
{
    QFETCH(bool, wide);
    QFETCH(int, bits);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    QFETCH(bool, topDown);
    return {wide, bits, bgr, P, topDown};
}

// The library's VNG equals the own one for every code and odd and even sizes.
template <typename S>
void vngEqual(const Row &r)
{
    // One size is odd both ways, one even both ways, and 5 x 7 is so small that few of its pixels
    // lie away from an edge.
    for (const auto &size : {std::pair<int, int>{33, 21}, {40, 24}, {5, 7}})
        for (int code = 0; code < 4; ++code) {
            const int w = size.first, h = size.second;
            auto proc = ippProcessor<S>(r.bgr, r.P, r.topDown, r.bits, w, h);
            // In a helper a failed QVERIFY returns from the helper alone; the test is still marked
            // as failed.
            QVERIFY(proc);
            proc->bayerCode = std::uint8_t(code);
            // The seed differs for each size and code, for instance 3 + 33 = 36, yet repeats from
            // run to run, so a failure can be reproduced.
            const std::vector<S> raw = randomMosaic<S>(w, h, r.bits, unsigned(code + w));
            const std::vector<S> library = viaStep<S>(proc.get(), Method::Vng, w, h, raw, S(kSentinel));
            // Whole buffers are compared, so the fill left in the fourth component and in the row
            // padding has to match too, not just the three colours.
            QVERIFY2(library == demosaic<S>(Method::Vng, r.bgr, code, w, h, raw, r.bits, r.P, r.topDown),
                     qPrintable(QStringLiteral("code %1, %2 x %3").arg(code).arg(w).arg(h)));
        }
}

// One colour at every site: the library's AHD gives it at every pixel, in
// the processor's order and rows, and keeps the fourth component.
template <typename S>
void ahdConstant(const Row &r)
{
    const int w = 14, h = 9;
    // Three different values make a swapped channel visible, and all of them fit the smallest
    // depth, 8 bits.
    const S R = 200, G = 100, B = 30;
    for (int code = 0; code < 4; ++code) {
        auto proc = ippProcessor<S>(r.bgr, r.P, r.topDown, r.bits, w, h);
        QVERIFY(proc);
        proc->bayerCode = std::uint8_t(code);
        const std::vector<S> out = viaStep<S>(proc.get(), Method::Ahd, w, h, flatMosaic<S>(w, h, code, R, G, B),
                                              S(kSentinel));
        // Blue-first output expects 30, 100, 200 and red-first 200, 100, 30.
        const S expected[3] = {r.bgr ? B : R, G, r.bgr ? R : B};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                for (int k = 0; k < 3; ++k)
                    QCOMPARE(int(at(out, w, r.P, y, x, k)), int(expected[k]));
                if (r.P == 4)
                    QCOMPARE(int(at(out, w, r.P, y, x, 3)), int(kSentinel));
            }
    }
}

} // namespace

// Qt Test runs the private slots as tests and first calls the slot of the same name ending in
// _data for its rows. standInStridedRegion has no such slot and runs once.
class TstIppDemosaic : public QObject
{
    Q_OBJECT

private slots:
    void vngLibraryEqualsOwn_data() { addRows(); }
    void vngLibraryEqualsOwn();
    void ahdLibraryConstantColour_data() { addRows(); }
    void ahdLibraryConstantColour();
    void clampAfterLibrary_data();
    void clampAfterLibrary();
    void failureRunsOwnKernel_data();
    void failureRunsOwnKernel();
    void standInStridedRegion();
};

void TstIppDemosaic::vngLibraryEqualsOwn()
{
    const Row r = fetchRow();
    // The sample type is a template argument, so the run-time flag has to choose between two
    // instantiations.
    r.wide ? vngEqual<std::uint16_t>(r) : vngEqual<std::uint8_t>(r);
}

void TstIppDemosaic::ahdLibraryConstantColour()
{
    const Row r = fetchRow();
    r.wide ? ahdConstant<std::uint16_t>(r) : ahdConstant<std::uint8_t>(r);
}

void TstIppDemosaic::clampAfterLibrary_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("P");
    QTest::addColumn<int>("width");
    // Width 7 with P 3 is the one combination with an odd row length, 21 samples, and so the one
    // that has a filler word to check.
    for (Method m : {Method::Vng, Method::Ahd})
        for (int P : {3, 4})
            for (int w : {7, 8})
                QTest::newRow(qPrintable(QStringLiteral("%1-p%2-w%3").arg(methodName(m)).arg(P).arg(w)))
                    << int(m) << P << w;
}

// Depth 10 with samples up to 65535: afterwards every component, the fourth
// included, is at most 1023; the filler word of odd-length rows is untouched.
// At depth 16 the output is the own kernel's.
void TstIppDemosaic::clampAfterLibrary()
{
    QFETCH(int, method);
    QFETCH(int, P);
    QFETCH(int, width);
    const int w = width, h = 9;
    const Method m = Method(method);
    // The mosaic is made at 16 bits although the first processor is set to depth 10. Samples above
    // 1023 are what give the clamp something to do.
    const std::vector<std::uint16_t> raw = randomMosaic<std::uint16_t>(w, h, 16, 11);
    auto proc = ippProcessor<std::uint16_t>(true, P, false, 10, w, h);
    QVERIFY(proc);
    const std::vector<std::uint16_t> out = viaStep<std::uint16_t>(proc.get(), m, w, h, raw, 0xFFFF);
    const std::size_t stride = rowStride<std::uint16_t>(w, P), L = std::size_t(w) * P;
    for (int y = 0; y < h; ++y) {
        // With P 4 the fourth component starts as the fill 0xFFFF, so passing here shows that the
        // clamp rewrote it as well.
        for (std::size_t i = 0; i < L; ++i)
            QVERIFY(out[y * stride + i] <= 1023);
        // The filler lies just past the L samples of the row. A clamp that ran over the whole
        // stride would turn it into 1023.
        if (L != stride)
            QCOMPARE(int(out[y * stride + L]), 0xFFFF);
    }
    // At depth 16 the largest sample, 65535, is in range, so nothing is cut and the fourth
    // component keeps its fill.
    auto deep = ippProcessor<std::uint16_t>(true, P, false, 16, w, h);
    QVERIFY(deep);
    const std::vector<std::uint16_t> full = viaStep<std::uint16_t>(deep.get(), m, w, h, raw, 0xFFFF);
    const std::vector<std::uint16_t> own = demosaic<std::uint16_t>(m, true, 0, w, h, raw, 16, P, false);
    for (int y = 0; y < h; ++y) {
        // The method test sits in the loop condition, so for AHD the loop body does not run: the
        // library's AHD colours are not compared with the own kernel's.
        for (int x = 0; x < w && m == Method::Vng; ++x)
            for (int k = 0; k < 3; ++k)
                QCOMPARE(at(full, w, P, y, x, k), at(own, w, P, y, x, k));
        if (P == 4)
            QCOMPARE(int(at(full, w, P, y, 0, 3)), 0xFFFF);
        if (L != stride)
            QCOMPARE(int(full[y * stride + L]), 0xFFFF);
    }
}

void TstIppDemosaic::failureRunsOwnKernel_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("P");
    QTest::addColumn<QString>("fault");
    // The 16 in a row's name is the sample size; fallback runs the wide rows at depth 12.
    for (Method m : {Method::Vng, Method::Ahd})
        for (bool wide : {false, true})
            for (int P : {3, 4})
                for (const char *fault : {"status", "small-scratch", "no-scratch"})
                    QTest::newRow(qPrintable(QStringLiteral("%1-%2-p%3-%4")
                                                 .arg(methodName(m))
                                                 .arg(wide ? 16 : 8)
                                                 .arg(P)
                                                 .arg(fault)))
                        << int(m) << wide << P << QString::fromLatin1(fault);
}

// Builds a processor that could use the library, applies one fault, runs the step and expects
// exactly the own kernel's buffer. The raw frame is random, so stale or unwritten pixels would not
// match it.
template <typename S>
static void fallback(Method m, int P, const QString &fault)
{
    const int w = 16, h = 10;
    const int bits = sizeof(S) == 1 ? 8 : 12;
    auto proc = ippProcessor<S>(false, P, false, bits, w, h);
    QVERIFY(proc);
    proc->bayerCode = 3;
    // allocate takes bytes. It gets 16 here, where ippProcessor asked for (16 + 4) * 10 * 4 = 800
    // for the 8-bit output.
    if (fault == QLatin1String("small-scratch")) {
        QVERIFY(proc->ippOutputScratch.allocate(16));
        QVERIFY(proc->ippAhdScratch.allocate(16));
    } else if (fault == QLatin1String("no-scratch")) {
        proc->ippOutputScratch.reset();
        proc->ippAhdScratch.reset();
    }
    const std::vector<S> raw = randomMosaic<S>(w, h, bits, 21);
    if (fault == QLatin1String("status"))
        tvIppSetForcedStatus(ippStsBadArgErr);
    const std::vector<S> out = viaStep<S>(proc.get(), m, w, h, raw, S(kSentinel));
    // Cleared before the check, because a failing QVERIFY returns at once and would leave the
    // forced error in place for later tests.
    tvIppSetForcedStatus(ippStsNoErr);
    QVERIFY(out == demosaic<S>(m, false, 3, w, h, raw, bits, P, false));
}

// A failed library call or a frame beyond the scratch leaves this frame's
// pixels from the own kernel of the same method, never the last frame's.
void TstIppDemosaic::failureRunsOwnKernel()
{
    QFETCH(int, method);
    QFETCH(bool, wide);
    QFETCH(int, P);
    QFETCH(QString, fault);
    wide ? fallback<std::uint16_t>(Method(method), P, fault) : fallback<std::uint8_t>(Method(method), P, fault);
}

// A region inside a larger source and a destination step wider than the
// pixels: the stand-in packs the region, reads its Bayer phase from the
// origin's parity and writes three of four components.
void TstIppDemosaic::standInStridedRegion()
{
    const int W = 20, H = 15;
    const IppiRect roi{3, 1, 13, 11};
    const std::vector<std::uint8_t> big = randomMosaic<std::uint8_t>(W, H, 8, 5);
    // demosaic() takes no source stride, so the region is first copied into tight rows. The first
    // sample copied is big[1 * 20 + 3], that is big[23].
    std::vector<std::uint8_t> packed;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            packed.push_back(big[std::size_t(roi.y + y) * W + roi.x + x]);
    // A row has 13 * 4 = 52 bytes of pixels and a step of 64. The checks below therefore index dst
    // by step, while at() finds its own stride for the tight buffer.
    const int step = roi.width * 4 + 12;
    std::vector<std::uint8_t> dst(std::size_t(step) * roi.height, kSentinel);
    const Ipp32f unit[4] = {1, 1, 1, 1};
    // RGGB from (0, 0); the origin (3, 1) starts on B G / G R, blue-first code 2 in the kernels' terms.
    QCOMPARE(ippiCFAToBGRA_VNG_8u_C1C4R(big.data(), roi, IppiSize{W, H}, W, unit, dst.data(), step, ippiBayerRGGB),
             ippStsNoErr);
    const std::vector<std::uint8_t> own = demosaic<std::uint8_t>(Method::Vng, true, 2, roi.width, roi.height, packed,
                                                                 8, 4, true);
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            for (int k = 0; k < 3; ++k)
                QCOMPARE(dst[std::size_t(y) * step + x * 4 + k], at(own, roi.width, 4, y, x, k));
            QCOMPARE(int(dst[std::size_t(y) * step + x * 4 + 3]), int(kSentinel));
        }
    // A gain other than 1 is refused with an error and not applied.
    const Ipp32f half[4] = {0.5f, 1, 1, 1};
    QCOMPARE(ippiCFAToBGRA_VNG_8u_C1C4R(big.data(), roi, IppiSize{W, H}, W, half, dst.data(), step, ippiBayerRGGB),
             ippStsBadArgErr);
    // Both calls must return before they write: the first asks for 21 columns of a source with 20,
    // the second passes a null scratch pointer. A full run of 15 rows at step 64 would need 960
    // bytes, and dst has 704.
    std::uint8_t tmp[64];
    QCOMPARE(ippiDemosaicAHD_8u_C1C3R(big.data(), IppiRect{0, 0, W + 1, H}, IppiSize{W, H}, W, dst.data(), step,
                                      ippiBayerRGGB, tmp, W * 3),
             ippStsSizeErr);
    QCOMPARE(ippiDemosaicAHD_8u_C1C3R(big.data(), IppiRect{0, 0, W, H}, IppiSize{W, H}, W, dst.data(), step,
                                      ippiBayerRGGB, nullptr, W * 3),
             ippStsNullPtrErr);
}

TV_TEST_MAIN(TstIppDemosaic)
#include "tst_ippdemosaic.moc"
