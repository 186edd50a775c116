/*
 * Measures how close the bilinear kernels come to true colour images, using LibRaw's linear method
 * as the yardstick. A Python script writes the images and their mosaics to a temporary directory
 * and prints one line for each with name, width, height and OpenCV's result. The test demosaics
 * each mosaic at 8 and 16 bits, computes the signal-to-noise ratio against the truth, and sums the
 * figures. Only the means decide at the end; the OpenCV figure is just printed.
 */
#include "fixtures.h"
#include "testkit.h"

#include "kernels.h"

#include "librawreference.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Pixels left out on each side, so that border handling does not weigh on the result. Images must
// be larger than 20 in both directions, or no sample is counted.
constexpr int kBorder = 10;


// Pixels of a binary PNM file (P5 or P6, maxval 255).
QByteArray readPnm(const QString &path, int channels)
{
    QFile f(path);
    // An empty array stands for a file that cannot be opened; the size comparison in the test then
    // fails.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    // Steps over four fields separated by white space: type, width, height and maxval. The header
    // must have no comment lines, as their words would be counted as fields.
    int fields = 0, pos = 0;
    while (fields < 4 && pos < all.size()) {
        while (pos < all.size() && QChar(all[pos]).isSpace())
            ++pos;
        while (pos < all.size() && !QChar(all[pos]).isSpace())
            ++pos;
        ++fields;
    }
    // Exactly one white-space byte ends the header. Skipping more could eat pixels whose value
    // happens to be a space or newline. For a header of 11 bytes pos is 10 here and the pixels
    // start at 11.
    const QByteArray pixels = all.mid(pos + 1);
    Q_UNUSED(channels);
    return pixels;
}

// CPSNR over the three channels of interleaved RGB, without the border.
template <typename A, typename B>
double cpsnr(const A *a, std::size_t aStride, const B *b, int w, int h, double scaleB, double peak)
{
    double sum = 0;
    std::size_t n = 0;
    for (int y = kBorder; y < h - kBorder; ++y)
        for (int x = kBorder; x < w - kBorder; ++x)
            for (int c = 0; c < 3; ++c) {
                // The rows of a may be padded, hence its stride; b is packed. scaleB lifts b to
                // the range of a: 255 * 257 = 65535.
                const double d = double(a[y * aStride + x * 3 + c]) - double(b[(y * w + x) * 3 + c]) * scaleB;
                sum += d * d;
                ++n;
            }
    // Peak squared over the mean squared error, in decibels. An error of 1 in every sample at peak
    // 255 gives about 48.1 dB; identical images give infinity.
    return 10 * std::log10(peak * peak / (sum / double(n)));
}

// LibRaw's linear interpolation.
double librawCpsnr(const std::vector<std::uint16_t> &mosaic16, const std::uint8_t *truth, int w, int h)
{
    const std::vector<std::uint16_t> rgb = librawDemosaic(mosaic16, w, h, 0);
    // -1 marks a failed LibRaw run and is caught by the check for a positive value in the test.
    if (rgb.empty())
        return -1;
    return cpsnr(rgb.data(), std::size_t(w) * 3, truth, w, h, 257.0, 65535.0);
}

} // namespace

class TstDemosaicQuality : public QObject
{
    Q_OBJECT

private slots:
    void nearLibRawLinear();
};

void TstDemosaicQuality::nearLibRawLinear()
{
    const QString python = TvTest::pythonWith(QStringLiteral("numpy, cv2, skimage.data"));
    if (python.isEmpty())
        QSKIP("python3 with numpy, OpenCV and scikit-image is not installed");
    // The directory is removed when this object goes out of scope, so it has to outlive the reads
    // in the loop.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess py;
    py.start(python, {QStringLiteral(QUALITY_SCRIPT), dir.path()});
    QVERIFY(py.waitForFinished(300000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Also guarantees that the means are divided by 5 and not by zero.
    QCOMPARE(lines.size(), 5);

    std::uint8_t table[16];
    // RGB order, to match the Rgb kernels called below and the component order of the PPM files.
    orvikcam::fillBayerChannelTable(table, false);
    double sum8 = 0, sum16 = 0, sumRaw = 0, sumCv = 0;
    for (const QString &line : lines) {
        const QStringList f = line.split(' ');
        const QString name = f[0];
        const int w = f[1].toInt(), h = f[2].toInt();
        const double opencv = f[3].toDouble();
        const QByteArray truth = readPnm(dir.filePath(name + ".ppm"), 3);
        const QByteArray mosaic = readPnm(dir.filePath(name + ".pgm"), 1);
        QCOMPARE(truth.size(), w * h * 3);
        QCOMPARE(mosaic.size(), w * h);
        const auto *t = reinterpret_cast<const std::uint8_t *>(truth.constData());
        const auto *m = reinterpret_cast<const std::uint8_t *>(mosaic.constData());

        std::vector<std::uint8_t> out8(orvikcam::rowStride<std::uint8_t>(w, 3) * h);
        orvikcam::Demosaic8BilinearRgb(1, table, w, h, m, out8.data(), 8, 3, true);
        const double own8 = cpsnr(out8.data(), orvikcam::rowStride<std::uint8_t>(w, 3), t, w, h, 1.0, 255.0);

        std::vector<std::uint16_t> m16(m, m + std::size_t(w) * h);
        // 257 maps 0 to 255 exactly onto 0 to 65535, so 128 becomes 32896. The 16-bit kernel and
        // LibRaw get this same mosaic.
        for (auto &v : m16)
            v = std::uint16_t(v * 257);
        std::vector<std::uint16_t> out16(orvikcam::rowStride<std::uint16_t>(w, 3) * h);
        orvikcam::Demosaic16BilinearRgb(1, table, w, h, m16.data(), out16.data(), 16, 3, true);
        const double own16 = cpsnr(out16.data(), orvikcam::rowStride<std::uint16_t>(w, 3), t, w, h, 257.0, 65535.0);

        const double libraw = librawCpsnr(m16, t, w, h);
        QVERIFY2(libraw > 0, qPrintable(name));
        qInfo("%-22s own 8-bit %.2f dB, own 16-bit %.2f dB, LibRaw linear %.2f dB, OpenCV bilinear %.2f dB",
              qPrintable(name), own8, own16, libraw, opencv);
        sum8 += own8;
        sum16 += own16;
        sumRaw += libraw;
        sumCv += opencv;
    }
    const double n = lines.size();
    qInfo("mean: own 8-bit %.2f dB, own 16-bit %.2f dB, LibRaw %.2f dB, OpenCV %.2f dB", sum8 / n, sum16 / n,
          sumRaw / n, sumCv / n);
    // The margin applies to the mean over all images, so a single image may fall further behind.
    // With LibRaw at 30 dB the kernel needs at least 28.5 dB.
    QVERIFY2(sum8 / n >= sumRaw / n - 1.5, "8-bit bilinear more than 1.5 dB below LibRaw's linear method");
    QVERIFY2(sum16 / n >= sumRaw / n - 1.5, "16-bit bilinear more than 1.5 dB below LibRaw's linear method");
}

TV_TEST_MAIN(TstDemosaicQuality)
#include "tst_demosaicquality.moc"
