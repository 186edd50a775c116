#include "fixtures.h"
#include "testkit.h"

#include "kernelfixtures.h"

#include "ippfaults.h"

#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

using orvikcam::rowStride;

namespace {

QString pythonWithOpenCv() { return TvTest::pythonWith(QStringLiteral("cv2, numpy")); }

template <typename S>
std::unique_ptr<orvikcam::PlProc<S>> sharpener(int P, int level, int radius, std::uint16_t threshold, bool ipp, bool simd)
{
    auto proc = std::make_unique<orvikcam::PlProc<S>>();
    proc->samplesPerPixel = std::uint8_t(P);
    proc->bitDepth = sizeof(S) == 1 ? 8 : 12;
    proc->settings.flags = (proc->settings.flags & ~orvikcam::kProcSharpenMask)
                           | (std::uint32_t(level) << orvikcam::kProcSharpenShift);
    proc->sharpenRadius = std::uint8_t(radius);
    proc->sharpenThreshold = threshold;
    proc->ippAllowed = ipp;
    proc->simdAllowed = simd;
    proc->modelMaxWidth = 40;
    proc->modelMaxHeight = 30;
    return proc;
}

template <typename S>
std::vector<S> noiseImage(int w, int h, int P, int bits, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<S> image(rowStride<S>(w, P) * h);
    for (auto &v : image)
        v = S(gen() % (orvikcam::maxSample<S>(bits) + 1));
    return image;
}

template <typename S>
void step(orvikcam::PlProc<S> *proc, S *image, int w, int h)
{
    if constexpr (sizeof(S) == 1)
        orvikcam::SharpenStep8(proc, image, w, h);
    else
        orvikcam::SharpenStep16(proc, image, w, h);
}

QStringList g_lines;
void collect(const char *line)
{
    g_lines << QString::fromUtf8(line);
}

} // namespace

class TstSharpen : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void strength_data();
    void strength();
    void sigma_data();
    void sigma();
    void binomialMatchesOpenCv();
    void binomialSmallSizes();
    void maskRule_data();
    void maskRule();
    void blurRenormalisesAtTheBorder_data();
    void blurRenormalisesAtTheBorder();
    void fourthComponentAndFillerKept_data();
    void fourthComponentAndFillerKept();
    void failedLibrarySetUpUsesOwnBlur_data();
    void failedLibrarySetUpUsesOwnBlur();
    void libraryBlurIsAGaussian();
    void scratchGrowsForLargerFrame();
    void missingScratchSkipsFrame();
    void levelZeroDoesNothing();
};

void TstSharpen::cleanup()
{
    tvIppSetGaussianFault(tvIppGaussianNoFault);
    tvIppSetForcedStatus(0);
    orvikcam::setLogSink(nullptr);
    orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
    g_lines.clear();
}

void TstSharpen::strength_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("k");
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("50") << 50 << 64;
    QTest::newRow("100") << 100 << 128;
    QTest::newRow("511") << 511 << 654;
}

void TstSharpen::strength()
{
    QFETCH(int, level);
    QFETCH(int, k);
    QCOMPARE(orvikcam::sharpenStrength(level), k);
}

void TstSharpen::sigma_data()
{
    QTest::addColumn<int>("radius");
    QTest::addColumn<float>("sigma");
    QTest::newRow("1") << 1 << 0.8f;
    QTest::newRow("2") << 2 << 1.1f;
    QTest::newRow("3") << 3 << 1.4f;
}

void TstSharpen::sigma()
{
    QFETCH(int, radius);
    QFETCH(float, sigma);
    QVERIFY(std::fabs(orvikcam::sharpenSigma(radius) - sigma) < 1e-6f);
}

void TstSharpen::binomialMatchesOpenCv()
{
    const QString python = pythonWithOpenCv();
    if (python.isEmpty())
        QSKIP("no python3 with OpenCV");
    // OpenCV keeps a table of its own for size 9; sizes of 8 and more here are the sampled Gaussian.
    QList<int> sizes;
    for (int n = 1; n <= 21; n += 2)
        if (n != 9)
            sizes << n;
    QStringList args;
    for (int n : sizes)
        args << QString::number(n);
    QProcess py;
    const QStringList script = {QStringLiteral("-c"),
                                QStringLiteral("import sys, cv2\nfor n in sys.argv[1:]:\n"
                                               "    print(' '.join(repr(float(v)) for v in cv2.getGaussianKernel(int(n), 0).ravel()))")};
    py.start(python, script + args);
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(py.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), sizes.size());
    for (int s = 0; s < sizes.size(); ++s) {
        const int n = sizes[s];
        std::vector<double> w(n);
        orvikcam::MakeBinomialKernel(w.data(), n);
        const QStringList ref = lines[s].split(QLatin1Char(' '));
        QCOMPARE(ref.size(), n);
        for (int i = 0; i < n; ++i)
            QVERIFY2(std::fabs(w[i] - ref[i].toDouble()) < 1e-12, qPrintable(QStringLiteral("size %1 tap %2").arg(n).arg(i)));
    }
}

void TstSharpen::binomialSmallSizes()
{
    // Sizes 8 and 9: the Gaussian of sigma 1.55 and 1.7, normalised.
    for (int n : {8, 9}) {
        const double sigma = n == 8 ? 1.55 : 1.7, c = (n - 1) / 2.0;
        std::vector<double> w(n), g(n);
        orvikcam::MakeBinomialKernel(w.data(), n);
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += g[i] = std::exp(-(i - c) * (i - c) / (2 * sigma * sigma));
        for (int i = 0; i < n; ++i)
            QVERIFY(std::fabs(w[i] - g[i] / sum) < 1e-12);
    }
    double w[4] = {-1, -1, -1, -1};
    orvikcam::MakeBinomialKernel(w, 2);
    QVERIFY(std::fabs(w[0] - 1.0 / 3) < 1e-15 && std::fabs(w[1] - 2.0 / 3) < 1e-15);
    QCOMPARE(w[2], -1.0);
    orvikcam::MakeBinomialKernel(w, 0); // writes nothing
    QVERIFY(std::fabs(w[0] - 1.0 / 3) < 1e-15);
    double w4[4];
    orvikcam::MakeBinomialKernel(w4, 4); // first four taps of the 5-tap row, renormalised
    QVERIFY(std::fabs(w4[0] - 0.0625 / 0.9375) < 1e-15 && std::fabs(w4[2] - 0.375 / 0.9375) < 1e-15);
}

void TstSharpen::maskRule_data()
{
    // A frame of one row o0, o1 and radius 1: the blur of column 0 is
    // (2 o0 + o1) / 3 rounded, so d = o0 - that.
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("o0");
    QTest::addColumn<int>("o1");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("expected");
    QTest::newRow("d equal to threshold unchanged") << false << 40 << 10 << 128 << 10 << 40;
    QTest::newRow("d above threshold, k 128 adds d") << false << 40 << 10 << 128 << 9 << 50;
    QTest::newRow("k 1, d -1 floors to o - 1") << false << 10 << 13 << 1 << 0 << 9;
    QTest::newRow("k 1, d 1 stays") << false << 13 << 10 << 1 << 0 << 13;
    QTest::newRow("clamps at 255") << false << 250 << 100 << 654 << 0 << 255;
    QTest::newRow("clamps at 0") << false << 5 << 200 << 654 << 0 << 0;
    QTest::newRow("8-bit uses the threshold's low byte") << false << 40 << 10 << 128 << 0x010A << 40;
    QTest::newRow("16-bit clamps at M") << true << 4000 << 100 << 128 << 0 << 4095;
    QTest::newRow("16-bit threshold of 16 bits") << true << 4000 << 100 << 128 << 1300 << 4000;
    QTest::newRow("16-bit threshold above the low byte") << true << 4000 << 100 << 128 << 0x0110 << 4095;
}

void TstSharpen::maskRule()
{
    QFETCH(bool, wide);
    QFETCH(int, o0);
    QFETCH(int, o1);
    QFETCH(int, k);
    QFETCH(int, threshold);
    QFETCH(int, expected);
    for (bool simd : {false, true}) {
        if (wide) {
            std::uint16_t copy[2] = {std::uint16_t(o0), std::uint16_t(o1)}, out[2] = {0, 0}, blur[2], work[2];
            orvikcam::UnsharpMask16(copy, out, blur, work, nullptr, nullptr, nullptr, 1, 12, 2, 1, k, 1,
                                    std::uint16_t(threshold), false, simd);
            QCOMPARE(int(out[0]), expected);
        } else {
            std::uint8_t copy[4] = {std::uint8_t(o0), std::uint8_t(o1), 0, 0}, out[4] = {0, 0, 0x5A, 0x5A}, blur[4],
                         work[4];
            orvikcam::UnsharpMask8(copy, out, blur, work, nullptr, nullptr, nullptr, 1, 8, 2, 1, k, 1,
                                   std::uint16_t(threshold), false, simd);
            QCOMPARE(int(out[0]), expected);
            QCOMPARE(int(out[2]), 0x5A); // row filler
        }
    }
}

void TstSharpen::blurRenormalisesAtTheBorder_data()
{
    QTest::addColumn<int>("radius");
    QTest::newRow("r 1") << 1;
    QTest::newRow("r 3") << 3;
    QTest::newRow("r 5, wider than the frame") << 5;
}

void TstSharpen::blurRenormalisesAtTheBorder()
{
    // A flat frame stays flat to the last column only if the dropped taps' weight is given back.
    QFETCH(int, radius);
    const int w = 7, h = 4, P = 3;
    std::vector<std::uint16_t> image(rowStride<std::uint16_t>(w, P) * h, 3000), work(image.size()), blur = image;
    for (std::size_t i = 0; i < image.size(); ++i)
        if (i % rowStride<std::uint16_t>(w, P) < std::size_t(w * P))
            blur[i] = 0;
    orvikcam::SeparableBlur16Rgb(image.data(), work.data(), blur.data(), w, h, P, radius);
    QCOMPARE(blur, image);
    // n = 3 at the left column: (2 o0 + o1) / 3 rounded.
    std::vector<std::uint8_t> row = {10, 41, 0, 0}, w8(4), b8(4);
    orvikcam::SeparableBlur8(row.data(), w8.data(), b8.data(), 2, 1, 1);
    QCOMPARE(int(b8[0]), 20); // 61 / 3 = 20.33
    QCOMPARE(int(b8[1]), 31); // 92 / 3 = 30.67
}

void TstSharpen::fourthComponentAndFillerKept_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("ipp");
    QTest::addColumn<bool>("simd");
    for (bool wide : {false, true})
        for (bool ipp : {false, true})
            for (bool simd : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(wide ? 16 : 8).arg(ipp ? "ipp" : "own").arg(simd ? "simd" : "plain")))
                    << wide << ipp << simd;
}

namespace {

template <typename S>
void checkFourthKept(bool ipp, bool simd)
{
    const int w = 9, h = 5, P = 4;
    auto proc = sharpener<S>(P, 300, 2, 0, ipp, simd);
    std::vector<S> image = noiseImage<S>(w, h, P, proc->bitDepth, 7);
    for (std::size_t i = 3; i < image.size(); i += 4)
        image[i] = S(0x5A);
    const std::vector<S> before = image;
    step(proc.get(), image.data(), w, h);
    QVERIFY(image != before);
    for (std::size_t i = 3; i < image.size(); i += 4)
        QCOMPARE(int(image[i]), 0x5A);
}

} // namespace

void TstSharpen::fourthComponentAndFillerKept()
{
    QFETCH(bool, wide);
    QFETCH(bool, ipp);
    QFETCH(bool, simd);
    if (wide)
        checkFourthKept<std::uint16_t>(ipp, simd);
    else
        checkFourthKept<std::uint8_t>(ipp, simd);
}

void TstSharpen::failedLibrarySetUpUsesOwnBlur_data()
{
    QTest::addColumn<int>("P");
    QTest::addColumn<QString>("fault");
    for (int P : {1, 3, 4})
        for (const char *fault : {"query", "init", "filter"})
            QTest::newRow(qPrintable(QStringLiteral("P %1 %2").arg(P).arg(QLatin1String(fault)))) << P << QString::fromLatin1(fault);
}

void TstSharpen::failedLibrarySetUpUsesOwnBlur()
{
    QFETCH(int, P);
    QFETCH(QString, fault);
    const int w = 13, h = 9;
    for (bool wide : {false, true}) {
        const auto run = [&](auto sample, bool ipp) -> QByteArray {
            using S = decltype(sample);
            auto proc = sharpener<S>(P, 250, 2, 1, ipp, false);
            std::vector<S> image = noiseImage<S>(w, h, P, proc->bitDepth, 11);
            if (ipp && fault == QLatin1String("query"))
                tvIppSetGaussianFault(tvIppGaussianFailQuery);
            if (ipp && fault == QLatin1String("init"))
                tvIppSetGaussianFault(tvIppGaussianFailInit);
            if (ipp && fault == QLatin1String("filter")) {
                if constexpr (sizeof(S) == 1)
                    orvikcam::InitSharpenIpp8(proc.get(), w, h, w, h);
                else
                    orvikcam::InitSharpenIpp16(proc.get(), w, h, w, h);
                if (proc->gaussianSpec.isEmpty())
                    return QByteArray("no filter state");
                tvIppSetForcedStatus(ippStsBadArgErr);
            }
            step(proc.get(), image.data(), w, h);
            tvIppSetGaussianFault(tvIppGaussianNoFault);
            tvIppSetForcedStatus(0);
            QByteArray bytes(reinterpret_cast<const char *>(image.data()), int(image.size() * sizeof(S)));
            return bytes;
        };
        const QByteArray own = wide ? run(std::uint16_t(), false) : run(std::uint8_t(), false);
        const QByteArray failed = wide ? run(std::uint16_t(), true) : run(std::uint8_t(), true);
        QCOMPARE(failed, own);
    }
}

void TstSharpen::libraryBlurIsAGaussian()
{
    // The library path sharpens too, and agrees with the own binomial blur's result within a step or two.
    const int w = 21, h = 15, P = 3;
    auto own = sharpener<std::uint8_t>(P, 100, 2, 0, false, false);
    auto lib = sharpener<std::uint8_t>(P, 100, 2, 0, true, false);
    std::vector<std::uint8_t> a(rowStride<std::uint8_t>(w, P) * h), b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * P; ++x)
            a[y * rowStride<std::uint8_t>(w, P) + x] = std::uint8_t(x < w * P / 2 ? 60 : 180); // a vertical edge
    b = a;
    const auto before = a;
    orvikcam::SharpenStep8(own.get(), a.data(), w, h);
    orvikcam::SharpenStep8(lib.get(), b.data(), w, h);
    QVERIFY(!lib->gaussianSpec.isEmpty());
    QVERIFY(a != before && b != before);
    for (std::size_t i = 0; i < a.size(); ++i)
        QVERIFY2(std::abs(int(a[i]) - int(b[i])) <= 12, qPrintable(QString::number(i)));
}

void TstSharpen::scratchGrowsForLargerFrame()
{
    const int w = 64, h = 48, P = 3;
    auto small = sharpener<std::uint16_t>(P, 200, 1, 0, false, true);
    small->modelMaxWidth = 8;
    small->modelMaxHeight = 8;
    auto fitting = sharpener<std::uint16_t>(P, 200, 1, 0, false, true);
    fitting->modelMaxWidth = w;
    fitting->modelMaxHeight = h;
    std::vector<std::uint16_t> a = noiseImage<std::uint16_t>(w, h, P, 12, 3), b = a;
    orvikcam::SharpenStep16(small.get(), a.data(), w, h);
    orvikcam::SharpenStep16(fitting.get(), b.data(), w, h);
    QCOMPARE(a, b);
    QVERIFY(small->sharpenCopy.size() >= a.size() * 2);
}

void TstSharpen::missingScratchSkipsFrame()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer aborts on impossible allocations instead of failing them");
#endif
    orvikcam::ProcessStateOverride o;
    o.flags |= 0x200;
    orvikcam::overrideProcessState(o);
    orvikcam::setLogSink(collect);
    auto proc = sharpener<std::uint8_t>(3, 200, 2, 0, false, false);
    proc->modelMaxWidth = 1 << 30;
    proc->modelMaxHeight = 1 << 30;
    std::vector<std::uint8_t> image = noiseImage<std::uint8_t>(10, 10, 3, 8, 5);
    const auto before = image;
    orvikcam::SharpenStep8(proc.get(), image.data(), 10, 10);
    QCOMPARE(image, before);
    QCOMPARE(g_lines, QStringList{QStringLiteral("SharpenStep: no sharpening scratch for 10 x 10, frame not sharpened")});
}

void TstSharpen::levelZeroDoesNothing()
{
    auto proc = sharpener<std::uint8_t>(1, 0, 2, 0, true, true);
    std::vector<std::uint8_t> image = noiseImage<std::uint8_t>(10, 10, 1, 8, 5);
    const auto before = image;
    orvikcam::SharpenStep8(proc.get(), image.data(), 10, 10);
    QCOMPARE(image, before);
    QVERIFY(proc->sharpenCopy.isEmpty());
}

TV_TEST_MAIN(TstSharpen)
#include "tst_sharpen.moc"
