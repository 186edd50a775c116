/*
 * Checks the in-place pixel binning kernels, which merge N by N blocks of samples for factors 2 to
 * 8 in saturating, wrapping and averaging modes. One test runs them over random frames and
 * compares SHA-256 digests with those a Python script prints for the same cases; it is skipped
 * when no Python with numpy is found. The others use constant or single-pixel frames whose results
 * can be worked out by hand, and check how binFrame picks a kernel from its factor, mode and
 * format bytes.
 */
#include "fixtures.h"
#include "testkit.h"

#include "binning.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <random>
#include <vector>

namespace {

QString pythonWithNumpy() { return TvTest::pythonWith(QStringLiteral("numpy")); }

// Indexed by the same number that runKernel casts to BinMode, so the order must follow that enum:
// 0 saturates, 1 wraps and 2 averages. With another order the script would compute a different
// mode than the kernel.
const char *const kModes[3] = {"Sum", "Add", "Avg"};

QByteArray randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray bytes(int(n), Qt::Uninitialized);
    for (auto &b : bytes)
        b = char(gen());
    return bytes;
}

// Runs the kernel of a case on a copy of the frame's bytes.
QByteArray runKernel(const QByteArray &frame, const QString &kind, int w, int h, int n, int mode, int bits, int colour)
{
    // The copy shares storage until the non-const data() call detaches it, so the in-place kernel
    // leaves the caller's frame intact for the next case.
    QByteArray out = frame;
    const auto m = orvikcam::BinMode(mode);
    if (kind == QLatin1String("8"))
        orvikcam::binKernel8(n, m)(reinterpret_cast<std::uint8_t *>(out.data()), w, h, bits, std::uint8_t(colour));
    else if (kind == QLatin1String("16"))
        orvikcam::binKernel16(n, m)(reinterpret_cast<std::uint16_t *>(out.data()), w, h, bits, std::uint8_t(colour));
    else
        orvikcam::binKernelRgb24(n, m)(reinterpret_cast<std::uint8_t *>(out.data()), w, h);
    return out;
}

} // namespace

class TstBinning : public QObject
{
    Q_OBJECT

private slots:
    void allKernelsMatchNumpy();
    void fixedCases_data();
    void fixedCases();
    void averageCountsEveryPixelOnce_data();
    void averageCountsEveryPixelOnce();
    void tableAndFrameSelection_data();
    void tableAndFrameSelection();
};

void TstBinning::allKernelsMatchNumpy()
{
    const QString python = pythonWithNumpy();
    if (python.isEmpty())
        QSKIP("no python3 with numpy");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The small sizes also reach frames under 2N on a side, which are expected to stay unchanged:
    // 15x6 from factor 4 and 10x10 from factor 6. The odd sides of 1001x777 leave a remainder for
    // the even factors.
    const int sizes[3][2] = {{15, 6}, {10, 10}, {1001, 777}};
    QFile cases(dir.filePath(QStringLiteral("cases.txt")));
    QVERIFY(cases.open(QIODevice::WriteOnly));
    QMap<QString, QByteArray> ours;
    int count = 0;
    for (const auto &size : sizes) {
        const int w = size[0], h = size[1];
        for (const QString &kind : {QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("rgb")}) {
            const std::size_t bytes = std::size_t(w) * h * (kind == QLatin1String("16") ? 2 : kind == QLatin1String("rgb") ? 3 : 1);
            const QByteArray frame = randomBytes(bytes, unsigned(w * 31 + h + kind.size()));
            const QString path = dir.filePath(QStringLiteral("frame-%1x%2-%3.raw").arg(w).arg(h).arg(kind));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(frame) == frame.size());
            f.close();
            for (int n = 2; n <= 8; ++n)
                for (int mode = 0; mode < 3; ++mode)
                    for (int colour : {0, 1}) {
                        if (kind == QLatin1String("rgb") && colour)
                            continue;
                        // Depths cycle with the factor: 2 gives 14, 3 gives 16, 4 gives 10 and 5
                        // gives 12, so the 16-bit kernels meet all four.
                        const int bits = kind == QLatin1String("16") ? 10 + 2 * (n % 4) : 8;
                        const QString name = QStringLiteral("Bin%1x%1%2%3-%4x%5-c%6")
                                                 .arg(n).arg(QLatin1String(kModes[mode]))
                                                 .arg(kind == QLatin1String("rgb") ? QStringLiteral("Rgb24") : kind)
                                                 .arg(w).arg(h).arg(colour);
                        const QStringList fields = {name, path, kind, QString::number(w), QString::number(h),
                                                    QString::number(n), QLatin1String(kModes[mode]),
                                                    QString::number(bits), QString::number(colour)};
                        cases.write(fields.join(QLatin1Char('\t')).toUtf8() + '\n');
                        // The digest covers the whole buffer, not only the binned output, so the
                        // samples left behind it must match the script's as well.
                        ours[name] = QCryptographicHash::hash(runKernel(frame, kind, w, h, n, mode, bits, colour),
                                                              QCryptographicHash::Sha256).toHex();
                        ++count;
                    }
        }
    }
    // Closing flushes the buffered lines; the script opens the file by name and could otherwise
    // miss the last cases.
    cases.close();
    // Seven factors by three modes, with two colour settings for each of the 8 and 16 kinds and
    // one for rgb: 84 + 21 = 105 per size, 315 in all.
    QCOMPARE(count, 3 * (7 * 3 * 2 * 2 + 7 * 3));
    QProcess py;
    py.start(python, {QFINDTESTDATA("binning_reference.py"), cases.fileName()});
    QVERIFY(py.waitForFinished(240000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Without this check a script that printed too few lines would pass, as only printed names are
    // compared.
    QCOMPARE(lines.size(), count);
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 2);
        QVERIFY2(ours.value(parts[0]) == parts[1].toLatin1(), qPrintable(parts[0]));
    }
}

void TstBinning::fixedCases_data()
{
    QTest::addColumn<QString>("kernel"); // kind:factor:mode
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("fill");
    QTest::addColumn<int>("first");      // expected first output sample
    QTest::addColumn<int>("outputSize"); // samples written
    // Four times 4095 is 16380, which saturates at the 12-bit maximum. A 4x4 frame binned by 2
    // leaves 2x2 samples, hence 4.
    QTest::newRow("Bin2x2Sum16 12 bits 4095") << "16:2:0" << 4 << 4 << 12 << 0 << 4095 << 4095 << 4;
    QTest::newRow("Bin2x2Sum16 12 bits 1000") << "16:2:0" << 4 << 4 << 12 << 0 << 1000 << 4000 << 4;
    // 4 x 255 = 1020, and 1020 mod 256 = 252.
    QTest::newRow("Bin2x2Add8 wraps") << "8:2:1" << 4 << 4 << 8 << 0 << 255 << 252 << 4;
    QTest::newRow("Bin8x8Add16 wraps") << "16:8:1" << 16 << 16 << 16 << 0 << 65535 << 65472 << 4;
    // The negative fill is not a sample value: it asks fixedCases for the mixed pattern, whose
    // average 17 / 9 floors to 1.
    QTest::newRow("Bin3x3Avg8 floors") << "8:3:2" << 6 << 6 << 8 << 0 << -17 << 1 << 4;
    // 10 / 2 is 5, but the output sides are rounded down to even, so 4 x 4 = 16 samples are
    // expected.
    QTest::newRow("width 10 by 2 gives 4") << "8:2:2" << 10 << 10 << 8 << 0 << 9 << 9 << 16;
    QTest::newRow("narrower than 2N unchanged") << "16:3:0" << 5 << 12 << 12 << 0 << 7 << 7 << 0;
    QTest::newRow("lower than 2N unchanged") << "8:4:1" << 40 << 7 << 8 << 1 << 7 << 7 << 0;
    QTest::newRow("depth above 16 saturates at 65535") << "16:2:0" << 4 << 4 << 40 << 0 << 65535 << 65535 << 4;
    // The sum of 400 exceeds a byte; with depth 0 the limit is the full 255 rather than 0.
    QTest::newRow("depth 0 saturates at the sample width") << "8:2:0" << 4 << 4 << 0 << 0 << 100 << 255 << 4;
}

void TstBinning::fixedCases()
{
    QFETCH(QString, kernel);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bits);
    QFETCH(int, colour);
    QFETCH(int, fill);
    QFETCH(int, first);
    QFETCH(int, outputSize);
    const QStringList k = kernel.split(QLatin1Char(':'));
    const int n = k[1].toInt();
    const auto mode = orvikcam::BinMode(k[2].toInt());
    const std::size_t samples = std::size_t(width) * height;
    std::vector<int> values(samples, fill);
    if (fill < 0) // nine samples summing to 17: eight 2s and a 1
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                values[y * width + x] = (x % 3 == 0 && y % 3 == 0) ? 1 : 2;
    std::vector<int> result;
    if (k[0] == QLatin1String("16")) {
        std::vector<std::uint16_t> buf(values.begin(), values.end());
        orvikcam::binKernel16(n, mode)(buf.data(), width, height, bits, std::uint8_t(colour));
        result.assign(buf.begin(), buf.end());
    } else {
        std::vector<std::uint8_t> buf(values.begin(), values.end());
        orvikcam::binKernel8(n, mode)(buf.data(), width, height, bits, std::uint8_t(colour));
        result.assign(buf.begin(), buf.end());
    }
    for (int i = 0; i < outputSize; ++i)
        QCOMPARE(result[i], first);
    // Samples past the packed output must keep their input values. With an output size of 0 this
    // compares the whole buffer.
    for (std::size_t i = outputSize; i < samples; ++i)
        QCOMPARE(result[i], values[i]);
}

void TstBinning::averageCountsEveryPixelOnce_data()
{
    QTest::addColumn<int>("position");
    // Steps of 9 walk the diagonal of the 8x8 block, since 9 = 8 + 1: pixel 18 is x 2, y 2. Each
    // row and column of the block is met this way.
    for (int p = 0; p < 64; p += 9)
        QTest::newRow(qPrintable(QStringLiteral("pixel %1").arg(p))) << p;
    QTest::newRow("pixel 63") << 63;
}

void TstBinning::averageCountsEveryPixelOnce()
{
    QFETCH(int, position);
    const int w = 16, h = 16;
    std::vector<std::uint8_t> frame(std::size_t(w) * h * 3, 0);
    const int x = position % 8, y = position / 8;
    // One sample of 64 among 64 pixels averages to exactly 1; missing it would give 0 and counting
    // it twice 2. Only the first channel is set, so the other two must stay 0.
    frame[(std::size_t(y) * w + x) * 3] = 64;
    orvikcam::Bin8x8AvgRgb24(frame.data(), w, h);
    QCOMPARE(int(frame[0]), 1);
    QCOMPARE(int(frame[1]), 0);
    QCOMPARE(int(frame[2]), 0);
    for (int i = 3; i < 12; ++i)
        QCOMPARE(int(frame[i]), 0);
}

void TstBinning::tableAndFrameSelection_data()
{
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("modeByte");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<bool>("binned");
    QTest::addColumn<int>("first");
    QTest::newRow("8-bit saturating") << 2 << 0x00 << 0 << true << 255;
    QTest::newRow("8-bit plain sum") << 2 << 0x40 << 0 << true << 144; // 4 x 100 mod 256
    QTest::newRow("8-bit average") << 2 << 0x80 << 0 << true << 100;
    QTest::newRow("other mode bytes average") << 2 << 0x10 << 0 << true << 100;
    QTest::newRow("10-bit saturating") << 2 << 0x00 << 1 << true << 400;
    QTest::newRow("factor 1 not binned") << 1 << 0x00 << 0 << false << 100;
    QTest::newRow("factor 9 not binned") << 9 << 0x00 << 0 << false << 100;
    QTest::newRow("pixel format 5 not binned") << 2 << 0x00 << 5 << false << 100;
    QTest::newRow("colour pixel format 8") << 2 << 0x80 << 8 << true << 100;
}

void TstBinning::tableAndFrameSelection()
{
    QFETCH(int, factor);
    QFETCH(int, modeByte);
    QFETCH(int, pixelFormat);
    QFETCH(bool, binned);
    QFETCH(int, first);
    const int w = 36, h = 36;
    std::vector<std::uint16_t> words(std::size_t(w) * h * 2, 100);
    std::vector<std::uint8_t> bytes(std::size_t(w) * h * 3, 100);
    // Formats 1 to 4 are tested with 16-bit samples, so for them binFrame gets the word buffer and
    // the result is read back from it.
    const bool wide = pixelFormat >= 1 && pixelFormat <= 4;
    void *buffer = wide ? static_cast<void *>(words.data()) : static_cast<void *>(bytes.data());
    // In the averaging cases the first sample is 100 whether or not binning ran, so the returned
    // flag is what tells the two apart.
    QCOMPARE(orvikcam::binFrame(buffer, w, h, std::uint8_t(factor), std::uint8_t(modeByte), std::uint8_t(pixelFormat),
                                true),
             binned);
    QCOMPARE(wide ? int(words[0]) : int(bytes[0]), first);
    // The lookup returns null outside factors 2 to 8, so a caller with an arbitrary factor must
    // test the pointer before calling it.
    QCOMPARE(orvikcam::binKernel8(factor, orvikcam::BinMode::Average) != nullptr, factor >= 2 && factor <= 8);
}

TV_TEST_MAIN(TstBinning)
#include "tst_binning.moc"
