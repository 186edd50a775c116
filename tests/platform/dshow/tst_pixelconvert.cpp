/*
 * Checks the converters that turn YUYV, MJPEG, RGB and BGR camera frames into bottom-up BGR DIBs
 * with padded rows. The two compressed or subsampled formats are compared with ffmpeg, run as a
 * separate program on files in the working folder, and YUYV also with the conversion formula in
 * floating point. The plain formats are checked byte by byte on a tiny image. Since the references
 * are tight and top-down, dibRowsTopDown reorders the converter's output before maxDifference
 * compares them. A last table feeds in bad sizes and data that must be refused.
 */
#include "pixelconvert.h"
#include "testkit.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <vector>

namespace {

// A file that can't be opened reads as empty, which maxDifference then reports as a size mismatch.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure, so a full disk shows up here and not as a puzzling image
    // difference.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// True only if ffmpeg started, ended by itself within 60 seconds and returned 0. The -y option
// lets it overwrite files of an earlier run without asking, which would otherwise wait for input.
bool runFfmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Tight top-down rows of a bottom-up DIB.
QByteArray dibRowsTopDown(const std::vector<uint8_t> &dib, int w, int h)
{
    QByteArray out;
    // The stride may exceed w * 3 because DIB rows are padded to four bytes; copying w * 3 bytes
    // per row drops the padding. Starting at y = h - 1 fetches the top image row first.
    const size_t stride = DShowPixels::dibStride(w);
    for (int y = h - 1; y >= 0; --y)
        out.append(reinterpret_cast<const char *>(dib.data() + size_t(y) * stride), w * 3);
    return out;
}

// Returns the largest difference between bytes at the same position, or 256 for unequal sizes,
// which is above any real difference and so fails each limit used here.
int maxDifference(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return 256;
    // The cast to uint8_t matters where char is signed: 0xFF would otherwise count as -1 and lie
    // next to 0.
    int worst = 0;
    for (int i = 0; i < a.size(); ++i)
        worst = qMax(worst, qAbs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return worst;
}

} // namespace

class TestPixelConvert : public QObject
{
    Q_OBJECT

private slots:
    void yuyvMatchesFfmpeg();
    void mjpegMatchesFfmpeg();
    void rgbOrders();
    void refused_data();
    void refused();
};

void TestPixelConvert::yuyvMatchesFfmpeg()
{
    // Skipped, not failed, where ffmpeg is missing, since it provides the reference.
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        QSKIP("ffmpeg not installed (Debian package ffmpeg)");
    const int w = 64;
    const int h = 48;
    QByteArray yuyv(w * h * 2, 0);
    // Even bytes are luma and odd bytes chroma, with different steps so that many combinations
    // occur; the first four are 0, 71, 26 and 85. Luma also falls below 16 and above 235, which
    // exercises the clamping.
    for (int i = 0; i < yuyv.size(); ++i)
        yuyv[i] = char((i % 4 == 0 || i % 4 == 2) ? (i * 13) & 255 : (i * 7 + 64) & 255);
    QVERIFY(writeFile("in.yuyv", yuyv));
    QVERIFY(runFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "64x48", "-i", "in.yuyv",
                       "-f", "rawvideo", "-pix_fmt", "bgr24", "ref.bgr"}));
    // Sized by the converter's own helper, which includes row padding; the converter gets no
    // output size and relies on this.
    std::vector<uint8_t> dib(DShowPixels::dibBytes(w, h));
    QVERIFY(DShowPixels::yuyvToBgrDib(reinterpret_cast<const uint8_t *>(yuyv.constData()),
                                      size_t(yuyv.size()), w, h, dib.data()));
    const QByteArray ours = dibRowsTopDown(dib, w, h);
    // ffmpeg's default (table and SIMD) path rounds its coefficients: it
    // strays from exact BT.601 by up to 3 levels on a few samples.
    const int worst = maxDifference(ours, readFile("ref.bgr"));
    QVERIFY2(worst <= 3, qPrintable(QString("largest difference %1").arg(worst)));
    // Against the formula in floating point: within rounding.
    QByteArray exact;
    // Four bytes hold two pixels: one luma each, at offsets 0 and 2, with U and V shared between
    // them.
    for (int i = 0; i < yuyv.size(); i += 4) {
        const double u = uint8_t(yuyv[i + 1]) - 128.0;
        const double v = uint8_t(yuyv[i + 3]) - 128.0;
        for (int k : {0, 2}) {
            // Limited-range luma: 16 is black, and 1.164383 is 255 / 219, which stretches 16..235
            // to 0..255.
            const double c = 1.164383 * (uint8_t(yuyv[i + k]) - 16.0);
            // Values come in B, G, R order, as in the DIB, and are rounded and then clamped. The
            // first pixel has Y 0, U 71 and V 85: blue and red fall below zero and become 0, while
            // green is 38.66 and becomes 39.
            for (double value : {c + 2.017232 * u, c - 0.391762 * u - 0.812968 * v, c + 1.596027 * v})
                exact.append(char(int(qBound(0.0, std::floor(value + 0.5), 255.0))));
        }
    }
    const int exactWorst = maxDifference(ours, exact);
    QVERIFY2(exactWorst <= 1, qPrintable(QString("largest difference %1").arg(exactWorst)));
}

void TestPixelConvert::mjpegMatchesFfmpeg()
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        QSKIP("ffmpeg not installed (Debian package ffmpeg)");
    const int w = 48;
    const int h = 32;
    QByteArray rgb(w * h * 3, 0);
    // Each channel rises by 4 per column, offset by 60 from the channel before. Blue reaches 256
    // at column 34 and wraps to 0, so the picture has a hard edge besides the smooth ramps. All
    // rows are alike.
    for (int i = 0; i < rgb.size(); ++i)
        rgb[i] = char((i / 3 % w) * 4 + (i % 3) * 60);
    QVERIFY(writeFile("in.rgb", rgb));
    QVERIFY(runFfmpeg({"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "48x32", "-i", "in.rgb",
                       "-f", "mjpeg", "-q:v", "2", "frame.jpg"}));
    // The reference is decoded from the same JPEG the converter gets, so compression loss affects
    // both sides equally and only the decoders differ.
    QVERIFY(runFfmpeg({"-i", "frame.jpg", "-f", "rawvideo", "-pix_fmt", "bgr24", "ref.bgr"}));
    const QByteArray jpeg = readFile("frame.jpg");
    std::vector<uint8_t> dib(DShowPixels::dibBytes(w, h));
    std::string error;
    QVERIFY2(DShowPixels::mjpegToBgrDib(reinterpret_cast<const uint8_t *>(jpeg.constData()),
                                        size_t(jpeg.size()), w, h, dib.data(), &error),
             error.c_str());
    // Two JPEG decoders may round the chroma up-sampling differently.
    const int worst = maxDifference(dibRowsTopDown(dib, w, h), readFile("ref.bgr"));
    QVERIFY2(worst <= 8, qPrintable(QString("largest difference %1").arg(worst)));
    // A JPEG of another size is refused.
    QVERIFY(!DShowPixels::mjpegToBgrDib(reinterpret_cast<const uint8_t *>(jpeg.constData()),
                                        size_t(jpeg.size()), w * 2, h, dib.data(), &error));
    // The message has to give the real size of the JPEG, not the 96x32 that was asked for. The
    // output buffer holds just 48 x 32 pixels, so the sizes must be compared before anything is
    // written.
    QVERIFY(QString::fromStdString(error).contains("48x32"));
    // A cut-off JPEG does not crash; it converts or fails cleanly.
    DShowPixels::mjpegToBgrDib(reinterpret_cast<const uint8_t *>(jpeg.constData()), 100, w, h,
                               dib.data(), &error);
}

void TestPixelConvert::rgbOrders()
{
    // 1 x 2 (odd row bytes): RGB and BGR top-down rows into a padded DIB.
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    // One pixel takes 3 bytes, padded to 4, so two rows need 8. The 0xAA fill shows that the
    // padding byte is really written as 0.
    std::vector<uint8_t> dib(DShowPixels::dibBytes(1, 2), 0xAA);
    QCOMPARE(dib.size(), size_t(8));
    QVERIFY(DShowPixels::rgbToBgrDib(rgb, sizeof rgb, 1, 2, dib.data()));
    // The second source row, 4 5 6, comes first because the DIB is bottom-up, and its bytes are
    // swapped to 6 5 4.
    QCOMPARE(dib, (std::vector<uint8_t>{6, 5, 4, 0, 3, 2, 1, 0}));
    QVERIFY(DShowPixels::bgrToBgrDib(rgb, sizeof rgb, 1, 2, dib.data()));
    // Same row flip, but the bytes keep their order because the source is already BGR.
    QCOMPARE(dib, (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
}

void TestPixelConvert::refused_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytes");
    // A 4 x 2 YUYV frame needs 16 bytes, so 15 is one too few.
    QTest::newRow("yuyv short") << "yuyv" << 4 << 2 << 15;
    // 12 bytes is exactly 3 x 2 x 2, so the length fits and the odd width alone is the reason to
    // refuse: pixels share chroma in pairs.
    QTest::newRow("yuyv odd width") << "yuyv" << 3 << 2 << 12;
    // 2 x 2 pixels of 3 bytes need 12, so again one byte is missing.
    QTest::newRow("rgb short") << "rgb" << 2 << 2 << 11;
    QTest::newRow("bgr zero height") << "bgr" << 2 << 0 << 12;
    // The buffer is filled with 0x55, which lacks the FF D8 marker that starts a JPEG.
    QTest::newRow("mjpeg not a JPEG") << "mjpeg" << 2 << 2 << 16;
}

void TestPixelConvert::refused()
{
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bytes);
    std::vector<uint8_t> src(size_t(bytes), 0x55);
    // Larger than the 24 bytes the biggest row of the table would need, so an unexpected write
    // stays inside the buffer and is seen by the comparison.
    std::vector<uint8_t> dib(64, 0xAA);
    // Starts as true so that the test passes only if the chosen converter returned false.
    bool ok = true;
    if (format == "yuyv")
        ok = DShowPixels::yuyvToBgrDib(src.data(), src.size(), width, height, dib.data());
    else if (format == "rgb")
        ok = DShowPixels::rgbToBgrDib(src.data(), src.size(), width, height, dib.data());
    else if (format == "bgr")
        ok = DShowPixels::bgrToBgrDib(src.data(), src.size(), width, height, dib.data());
    else
        ok = DShowPixels::mjpegToBgrDib(src.data(), src.size(), width, height, dib.data());
    QVERIFY(!ok);
    // MJPEG is left out, so for that format the test makes no demand on the output buffer after a
    // failure.
    if (format != "mjpeg")
        QCOMPARE(dib, std::vector<uint8_t>(64, 0xAA)); // nothing written
}

TV_TEST_MAIN(TestPixelConvert)
#include "tst_pixelconvert.moc"
