/*
 * Checks that splitting a frame into row bands changes no output sample. Each data row picks a
 * kernel and a pixel format; for every size and pattern the frame is demosaiced once as a single
 * band and then with several band heights, and the buffers must be identical. The last test does
 * the same on a large frame with an untouched processor, over several frames in a row.
 */
#include "testkit.h"

#include "kernelfixtures.h"

using namespace KernelTest;

namespace {

// Method bytes of the own kernels (the library path off): bilinear, VNG, PPG, AHD.
constexpr int kMethods[] = {0, 1, 2, 3};
// Indexed like kMethods. As entry i there is i, largeFrameOnDefaultPool can also index by the
// method byte; keep that if methods are added.
const char *const kMethodNames[] = {"bilinear", "vng", "ppg", "ahd"};

// Sizes around the band edges: no interior, one interior site, odd sizes,
// bands of two rows, more bands than the pool has threads would fill, and
// rows of several refinement spans.
constexpr int kSizes[][2] = {{1, 1}, {2, 2}, {4, 7}, {5, 5}, {6, 9}, {17, 33}, {64, 61}, {33, 130}, {150, 24}};

template <typename S>
std::vector<S> run(int method, int bands, int minRows, bool bgr, int P, bool topDown, int code, int w, int h,
                   const std::vector<S> &raw)
{
    // Every run gets its own processor, so nothing left by an earlier size or band count can
    // influence the result. The last argument keeps the library off, so methods 1 and 3 use the
    // own kernels.
    auto proc = makeProcessor<S>(bgr, P, topDown, false);
    proc->bandPool.setBands(bands);
    proc->minBandRows = minRows;
    std::vector<S> out = sentinelImage<S>(w, h, P);
    orvikcam::RunDemosaicKernel(proc.get(), std::uint8_t(code), std::uint8_t(method), w, h, raw.data(), out.data());
    return out;
}

template <typename S>
void compareBands(int method, bool bgr, int P, bool topDown)
{
    const int bits = sizeof(S) == 1 ? 8 : 12;
    for (const auto &size : kSizes) {
        const int w = size[0], h = size[1];
        // The seed follows from the size, 660 for 5 x 5, so a failure can be repeated with the
        // same mosaic.
        const std::vector<S> raw = randomMosaic<S>(w, h, bits, unsigned(w * 131 + h));
        for (int code = 0; code < 4; ++code) {
            // Zero bands gives the single-band reference; the minimum height has no part in it.
            const std::vector<S> one = run<S>(method, 0, 2, bgr, P, topDown, code, w, h, raw);
            // The smaller the minimum, the more seams: 33 rows have room for 16 bands of 2 rows
            // but only 2 bands of 16.
            for (int minRows : {2, 3, 16}) {
                const std::vector<S> banded =
                    run<S>(method, orvikcam::BandPool::kMaxBands, minRows, bgr, P, topDown, code, w, h, raw);
                // Stops at the first difference and reports size, code and band height, which the
                // data row's name does not contain.
                if (banded != one)
                    QFAIL(qPrintable(QStringLiteral("%1 x %2 code %3 bands of %4 rows differ from one band")
                                         .arg(w)
                                         .arg(h)
                                         .arg(code)
                                         .arg(minRows)));
            }
        }
    }
}

} // namespace

class TstDemosaicBands : public QObject
{
    Q_OBJECT

private slots:
    void bandsEqualOneBand_data();
    void bandsEqualOneBand();
    void largeFrameOnDefaultPool();
};

void TstDemosaicBands::bandsEqualOneBand_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("bgr");
    QTest::addColumn<int>("P");
    QTest::addColumn<bool>("topDown");
    // m picks both the name and the method byte, so the two arrays must have the same length and
    // order.
    for (int m = 0; m < 4; ++m)
        for (bool wide : {false, true})
            for (bool bgr : {true, false})
                for (int P : {3, 4})
                    for (bool topDown : {true, false})
                        QTest::newRow(qPrintable(QStringLiteral("%1-%2-%3-p%4-%5")
                                                     .arg(QString::fromLatin1(kMethodNames[m]))
                                                     .arg(wide ? 16 : 8)
                                                     .arg(bgr ? QStringLiteral("bgr") : QStringLiteral("rgb"))
                                                     .arg(P)
                                                     .arg(topDown ? QStringLiteral("down") : QStringLiteral("up"))))
                            << kMethods[m] << wide << bgr << P << topDown;
}

void TstDemosaicBands::bandsEqualOneBand()
{
    QFETCH(int, method);
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    QFETCH(bool, topDown);
    if (wide)
        compareBands<std::uint16_t>(method, bgr, P, topDown);
    else
        compareBands<std::uint8_t>(method, bgr, P, topDown);
}

// A frame the size of a live one, split by the processor's own defaults.
void TstDemosaicBands::largeFrameOnDefaultPool()
{
    // The odd width makes rows of 641 * 3 = 1923 bytes, which need padding, so the comparison
    // covers that as well.
    const int w = 641, h = 480;
    const std::vector<std::uint8_t> raw = randomMosaic<std::uint8_t>(w, h, 8, 9);
    for (int method : kMethods) {
        auto reference = makeProcessor<std::uint8_t>(true, 3, false, false);
        reference->bandPool.setBands(0);
        auto pooled = makeProcessor<std::uint8_t>(true, 3, false, false);
        // Both buffers start with the same sentinels; otherwise samples that are not written, such
        // as padding, would compare unequal.
        std::vector<std::uint8_t> a = sentinelImage<std::uint8_t>(w, h, 3), b = a;
        orvikcam::RunDemosaicKernel(reference.get(), 1, std::uint8_t(method), w, h, raw.data(), a.data());
        // The same processor handles three frames, so a pool or buffer that carries state from one
        // frame to the next would show from the second on.
        for (int frame = 0; frame < 3; ++frame) {
            orvikcam::RunDemosaicKernel(pooled.get(), 1, std::uint8_t(method), w, h, raw.data(), b.data());
            QVERIFY2(a == b, kMethodNames[method]);
        }
    }
}

TV_TEST_MAIN(TstDemosaicBands)
#include "tst_demosaicbands.moc"
