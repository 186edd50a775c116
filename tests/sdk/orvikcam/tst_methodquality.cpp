/*
 * Measures how well the VNG, PPG and AHD kernels rebuild real images and whether they shift the
 * picture. A Python script supplies the true images, which initTestCase loads once into m_images
 * for nearLibRaw. There each image is reduced to a mosaic, demosaiced by the own kernel and by
 * LibRaw, and both results are scored against the truth as CPSNR. noRowOrColumnOffset needs no
 * images: it draws grey probes and looks where they come out.
 */
#include "fixtures.h"
#include "testkit.h"

#include "qualityfixtures.h"

#include "librawreference.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

using namespace KernelTest;
using namespace QualityTest;

namespace {

// Pixels left out of the score on each side, so images must be larger than 20 both ways or cpsnr
// has nothing to average.
constexpr int kBorder = 10;


// Pixels of a binary P6 file with maxval 255.
QByteArray readPpm(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    int fields = 0, pos = 0;
    // Steps over the four header fields: P6, width, height and maxval. Just one byte is skipped
    // after them, because pixel bytes may themselves look like white space. For "P6", "4 2" and
    // "255" on three lines the pixels start at byte 11. A file that cannot be opened gives an
    // empty array, which the size check in initTestCase catches.
    while (fields < 4 && pos < all.size()) {
        while (pos < all.size() && QChar(all[pos]).isSpace())
            ++pos;
        while (pos < all.size() && !QChar(all[pos]).isSpace())
            ++pos;
        ++fields;
    }
    return all.mid(pos + 1);
}

struct Image {
    QString name;
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb; // truth, red first
};

// CPSNR of an output in the kernels' layout (red first, P = 3) against the truth.
template <typename S>
double cpsnr(const std::vector<S> &out, const Image &t, double scale, double peak)
{
    // The output has padded rows but the truth is tight, so the two are indexed differently.
    const std::size_t stride = orvikcam::rowStride<S>(std::size_t(t.w), 3);
    double sum = 0;
    std::size_t n = 0;
    for (int y = kBorder; y < t.h - kBorder; ++y)
        for (int x = kBorder; x < t.w - kBorder; ++x)
            for (int c = 0; c < 3; ++c) {
                // scale lifts the 8-bit truth to the output's range: 255 * 257 = 65535.
                const double d = double(out[y * stride + x * 3 + c]) - t.rgb[(std::size_t(y) * t.w + x) * 3 + c] * scale;
                sum += d * d;
                ++n;
            }
    // One mean over all three colours, in decibels. With peak 255, a mean squared error of 65.025
    // gives a ratio of 1000, that is 30 dB.
    return 10 * std::log10(peak * peak / (sum / double(n)));
}

// Keeps from each true pixel the single colour that siteColour names for that place, which is what
// a sensor with this Bayer code would see.
template <typename S>
std::vector<S> mosaicOf(const Image &t, int code, int scale)
{
    std::vector<S> raw(std::size_t(t.w) * t.h);
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x)
            raw[std::size_t(y) * t.w + x] = S(t.rgb[(std::size_t(y) * t.w + x) * 3 + siteColour(code, y, x)] * scale);
    return raw;
}

// LibRaw's method (quality 1 VNG, 2 PPG, 3 AHD).
double librawCpsnr(const Image &t, int quality)
{
    const std::vector<std::uint16_t> rgb = librawDemosaic(mosaicOf<std::uint16_t>(t, 1, 257), t.w, t.h, quality);
    // The -1 makes the caller's check for a positive score fail with the image's name.
    if (rgb.empty())
        return -1;
    const std::size_t stride = orvikcam::rowStride<std::uint16_t>(std::size_t(t.w), 3);
    std::vector<std::uint16_t> out(stride * t.h);
    // LibRaw's rows come tight. They are copied into padded rows so that the same cpsnr scores
    // both.
    for (int y = 0; y < t.h; ++y)
        std::copy(rgb.begin() + std::size_t(y) * t.w * 3, rgb.begin() + std::size_t(y + 1) * t.w * 3,
                  out.begin() + y * stride);
    return cpsnr(out, t, 257.0, 65535.0);
}

// Centroid (x, y) of |output - background| over green, for a probe frame.
template <typename S>
std::pair<double, double> centroid(const std::vector<S> &out, int w, int h, double background)
{
    const std::size_t stride = orvikcam::rowStride<S>(std::size_t(w), 3);
    double sx = 0, sy = 0, s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The distance from the background is the weight. If the output were flat, the weights
            // would sum to 0, the result would be NaN and the caller's comparison would fail.
            const double d = std::abs(double(out[y * stride + x * 3 + 1]) - background);
            sx += d * x;
            sy += d * y;
            s += d;
        }
    return {sx / s, sy / s};
}

} // namespace

class TstMethodQuality : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nearLibRaw_data();
    void nearLibRaw();
    void noRowOrColumnOffset_data();
    void noRowOrColumnOffset();

private:
    QList<Image> m_images;
};

void TstMethodQuality::initTestCase()
{
    const QString python = TvTest::pythonWith(QStringLiteral("numpy, cv2, skimage.data"));
    // A skip in initTestCase skips the other tests too, including the one that uses no images.
    if (python.isEmpty())
        QSKIP("python3 with numpy, OpenCV and scikit-image is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess py;
    py.start(python, {QStringLiteral(QUALITY_SCRIPT), dir.path()});
    QVERIFY(py.waitForFinished(300000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    // The script prints a line per image with name, width and height, and leaves name.ppm in the
    // directory it was given.
    for (const QString &line : QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ');
        Image im;
        im.name = f[0];
        im.w = f[1].toInt();
        im.h = f[2].toInt();
        const QByteArray truth = readPpm(dir.filePath(im.name + ".ppm"));
        // Catches an unreadable or cut-off file before cpsnr and mosaicOf index into its pixels.
        QCOMPARE(truth.size(), im.w * im.h * 3);
        im.rgb.assign(truth.begin(), truth.end());
        m_images.append(im);
    }
    QCOMPARE(m_images.size(), 5);
}

void TstMethodQuality::nearLibRaw_data()
{
    QTest::addColumn<int>("method");
    for (Method m : {Method::Vng, Method::Ppg, Method::Ahd})
        QTest::newRow(methodName(m)) << int(m);
}

// Mean CPSNR at 8 and 16 bits within 1.5 dB of LibRaw's same method, and
// the four codes, each mosaicked in its own layout, within 0.3 dB.
void TstMethodQuality::nearLibRaw()
{
    QFETCH(int, method);
    const Method m = Method(method);
    double sum8 = 0, sum16 = 0, sumRaw = 0, perCode[4] = {};
    for (const Image &t : m_images) {
        const double own8 = cpsnr(demosaic<std::uint8_t>(m, false, 1, t.w, t.h, mosaicOf<std::uint8_t>(t, 1, 1), 8, 3,
                                                         true),
                                  t, 1.0, 255.0);
        const double own16 = cpsnr(demosaic<std::uint16_t>(m, false, 1, t.w, t.h,
                                                           mosaicOf<std::uint16_t>(t, 1, 257), 16, 3, true),
                                   t, 257.0, 65535.0);
        // The method number is passed on as LibRaw's quality, so the values of Method must stay 1
        // for VNG, 2 for PPG and 3 for AHD.
        const double libraw = librawCpsnr(t, method);
        QVERIFY2(libraw > 0, qPrintable(t.name));
        for (int code = 0; code < 4; ++code)
            perCode[code] += cpsnr(demosaic<std::uint8_t>(m, false, code, t.w, t.h, mosaicOf<std::uint8_t>(t, code, 1),
                                                          8, 3, true),
                                   t, 1.0, 255.0);
        qInfo("%s %-22s own 8-bit %.2f dB, own 16-bit %.2f dB, LibRaw %.2f dB", methodName(m), qPrintable(t.name),
              own8, own16, libraw);
        sum8 += own8;
        sum16 += own16;
        sumRaw += libraw;
    }
    const double n = m_images.size();
    qInfo("%s mean: own 8-bit %.2f dB, own 16-bit %.2f dB, LibRaw %.2f dB; codes %.2f %.2f %.2f %.2f dB",
          methodName(m), sum8 / n, sum16 / n, sumRaw / n, perCode[0] / n, perCode[1] / n, perCode[2] / n,
          perCode[3] / n);
    // The limit works one way: with LibRaw at 36 dB, 34.5 passes, and so does anything better.
    QVERIFY2(sum8 / n >= sumRaw / n - 1.5, "8-bit more than 1.5 dB below LibRaw's same method");
    QVERIFY2(sum16 / n >= sumRaw / n - 1.5, "16-bit more than 1.5 dB below LibRaw's same method");
    // The entries are sums over all images, so the spread is divided by n to compare means.
    const double lo = *std::min_element(perCode, perCode + 4), hi = *std::max_element(perCode, perCode + 4);
    QVERIFY2((hi - lo) / n <= 0.3, "the four Bayer codes differ by more than 0.3 dB");
}

void TstMethodQuality::noRowOrColumnOffset_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("probe");
    for (Method m : {Method::Vng, Method::Ppg, Method::Ahd})
        for (const char *probe : {"impulse", "vertical-edge", "horizontal-edge"})
            QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(methodName(m), probe))) << int(m)
                                                                                         << QString::fromLatin1(probe);
}

// A grey impulse and grey step edges come out centred where they were put.
void TstMethodQuality::noRowOrColumnOffset()
{
    QFETCH(int, method);
    QFETCH(QString, probe);
    // Over the four codes the impulse at (20, 17) falls on a red, a blue and both kinds of green
    // site.
    const int w = 40, h = 36, x0 = 20, y0 = 17;
    for (int code = 0; code < 4; ++code) {
        // Grey has the same value in all colours, so one mosaic is right for each code and
        // siteColour is not needed.
        std::vector<std::uint8_t> raw(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int v = 100;
                if (probe == QLatin1String("impulse"))
                    v = (x == x0 && y == y0) ? 220 : 100;
                else if (probe == QLatin1String("vertical-edge"))
                    v = x >= x0 ? 200 : 100;
                else
                    v = y >= y0 ? 200 : 100;
                raw[std::size_t(y) * w + x] = std::uint8_t(v);
            }
        const std::vector<std::uint8_t> out = demosaic<std::uint8_t>(Method(method), false, code, w, h, raw, 8, 3, true);
        if (probe == QLatin1String("impulse")) {
            const auto c = centroid(out, w, h, 100);
            // Half a pixel leaves room for uneven smearing but not for a shift by a whole row or
            // column.
            QVERIFY2(std::abs(c.first - x0) < 0.5 && std::abs(c.second - y0) < 0.5,
                     qPrintable(QStringLiteral("code %1 centroid %2, %3").arg(code).arg(c.first).arg(c.second)));
        } else {
            // Green along the middle line crosses 150 between the pixels before and at the edge.
            const bool vertical = probe == QLatin1String("vertical-edge");
            const std::size_t stride = orvikcam::rowStride<std::uint8_t>(w, 3);
            auto green = [&](int i) {
                const int x = vertical ? i : w / 2, y = vertical ? h / 2 : i;
                return int(out[y * stride + x * 3 + 1]);
            };
            const int edge = vertical ? x0 : y0;
            // The crossing has to fall between edge - 2 and edge + 1; the two pixels in between
            // may be blurred.
            QVERIFY2(green(edge - 2) < 150 && green(edge + 1) > 150,
                     qPrintable(QStringLiteral("code %1: %2 %3 %4 %5").arg(code).arg(green(edge - 2))
                                    .arg(green(edge - 1)).arg(green(edge)).arg(green(edge + 1))));
            // Blur must be about equal on both sides: 120 before the edge and 170 at it give |20 -
            // 30| = 10. A clean edge shifted by one pixel either way gives 100 and fails.
            QVERIFY(std::abs((green(edge - 1) - 100) - (200 - green(edge))) <= 60);
        }
    }
}

TV_TEST_MAIN(TstMethodQuality)
#include "tst_methodquality.moc"
