/*
 * Checks the peak value of sample formats and the per-channel levels of audio buffers on hand-made
 * samples, then the meters that HistogramWidget keeps from such levels, and last the levels
 * against the amplitude sox reports. One helper builds a format and the other the raw bytes, and a
 * QAudioBuffer joins them. A level is the largest distance from silence in one channel divided by
 * the format's full scale, so the expected values are written as such divisions. A refused format
 * gives an empty list, while PCM with no known peak gives a zero for each channel.
 */
#include "audiolevels.h"
#include "histogramwidget.h"
#include "testkit.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// isn't a test: it fills the table from which the slot of the same name is run once per row.
class TestAudioLevels : public QObject
{
    Q_OBJECT

private slots:
    void peakValue_data();
    void peakValue();
    void bufferLevels_data();
    void bufferLevels();
    void shortDataReadsNoFurther();
    void metersFollowChannelCount();
    void agreesWithSox();
};

namespace {

// The defaults describe little-endian PCM, so a row passes an order or a codec only where the
// buffer is to be refused. The rate matches the one given to sox below.
QAudioFormat pcmFormat(int channels, int bits, QAudioFormat::SampleType type,
                       QAudioFormat::Endian order = QAudioFormat::LittleEndian,
                       const QString &codec = QStringLiteral("audio/pcm"))
{
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(channels);
    format.setSampleSize(bits);
    format.setSampleType(type);
    format.setByteOrder(order);
    format.setCodec(codec);
    return format;
}

// Copies the values in the machine's own byte order. That agrees with the little-endian default of
// pcmFormat on a little-endian machine only.
template <typename T>
QByteArray samples(std::initializer_list<T> values)
{
    QByteArray bytes(int(values.size() * sizeof(T)), Qt::Uninitialized);
    std::memcpy(bytes.data(), values.begin(), size_t(bytes.size()));
    return bytes;
}

} // namespace

void TestAudioLevels::peakValue_data()
{
    // The sample type travels as an int, which needs no metatype registration, and peakValue casts
    // it back.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("bits");
    QTest::addColumn<qreal>("peak");
    QTest::newRow("signed 8") << int(QAudioFormat::SignedInt) << 8 << qreal(127);
    QTest::newRow("signed 16") << int(QAudioFormat::SignedInt) << 16 << qreal(32767);
    QTest::newRow("signed 32") << int(QAudioFormat::SignedInt) << 32 << qreal(2147483647.0);
    // Combinations without a peak, here 24 bits and further down 16-bit float and the unknown
    // type, are expected to give 0, so a caller has to check before dividing.
    QTest::newRow("signed 24") << int(QAudioFormat::SignedInt) << 24 << qreal(0);
    QTest::newRow("unsigned 8") << int(QAudioFormat::UnSignedInt) << 8 << qreal(255);
    QTest::newRow("unsigned 16") << int(QAudioFormat::UnSignedInt) << 16 << qreal(65535);
    QTest::newRow("unsigned 32") << int(QAudioFormat::UnSignedInt) << 32 << qreal(4294967295.0);
    // The float peak lies just above 1, so a sample of 1.0 gives 1 / 1.00003, a level slightly
    // below full.
    QTest::newRow("float 32") << int(QAudioFormat::Float) << 32 << qreal(1.00003);
    QTest::newRow("float 16") << int(QAudioFormat::Float) << 16 << qreal(0);
    QTest::newRow("unknown 16") << int(QAudioFormat::Unknown) << 16 << qreal(0);
}

void TestAudioLevels::peakValue()
{
    QFETCH(int, type);
    QFETCH(int, bits);
    QFETCH(qreal, peak);
    QCOMPARE(pcmPeakValue(pcmFormat(1, bits, QAudioFormat::SampleType(type))), peak);
}

void TestAudioLevels::bufferLevels_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<QVector<qreal>>("levels");

    // Samples are interleaved: the left channel gets 100, 16384 and -5, the right one -200, -32768
    // and 7. The largest magnitudes are 16384 and 32768, and the second gives a level just above
    // 1, because the negative range is one step longer than the peak 32767.
    QTest::newRow("signed 16 stereo")
        << samples<qint16>({100, -200, 16384, -32768, -5, 7})
        << pcmFormat(2, 16, QAudioFormat::SignedInt)
        << QVector<qreal>{16384 / 32767.0, 32768 / 32767.0};
    // Unsigned samples rest in the middle of their range. For 8 bits that is 255 / 2 = 127.5, so
    // the nearest whole value, 128, is still 0.5 away and silence doesn't read as exactly 0.
    QTest::newRow("unsigned 8 at rest")
        << samples<quint8>({128, 128, 128, 128}) << pcmFormat(2, 8, QAudioFormat::UnSignedInt)
        << QVector<qreal>{0.5 / 127.5, 0.5 / 127.5};
    QTest::newRow("float mono") << samples<float>({0.25f, -0.5f, 0.125f})
                                << pcmFormat(1, 32, QAudioFormat::Float)
                                << QVector<qreal>{0.5 / 1.00003};
    QTest::newRow("signed 32 mono") << samples<qint32>({-1073741824, 12})
                                    << pcmFormat(1, 32, QAudioFormat::SignedInt)
                                    << QVector<qreal>{1073741824 / 2147483647.0};
    QTest::newRow("big-endian") << samples<qint16>({100, 200})
                                << pcmFormat(2, 16, QAudioFormat::SignedInt,
                                             QAudioFormat::BigEndian)
                                << QVector<qreal>{};
    QTest::newRow("not pcm") << samples<qint16>({100, 200})
                             << pcmFormat(2, 16, QAudioFormat::SignedInt,
                                          QAudioFormat::LittleEndian,
                                          QStringLiteral("audio/mpeg"))
                             << QVector<qreal>{};
    // Unlike the two refused formats above, this one keeps its channel count: two channels, two
    // zeros.
    QTest::newRow("float 64 has no peak")
        << samples<double>({0.5, 0.5}) << pcmFormat(2, 64, QAudioFormat::Float)
        << QVector<qreal>{0, 0};
    QTest::newRow("empty") << QByteArray() << QAudioFormat() << QVector<qreal>{};
}

void TestAudioLevels::bufferLevels()
{
    QFETCH(QByteArray, data);
    QFETCH(QAudioFormat, format);
    QFETCH(QVector<qreal>, levels);
    const QVector<qreal> got = bufferPeakLevels(QAudioBuffer(data, format));
    QCOMPARE(got.size(), levels.size());
    // The sizes must be compared first, since the loop indexes both lists. Adding 1 to each side
    // matters because qFuzzyCompare is a relative comparison and is of no use when a value is 0.
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(qFuzzyCompare(1 + got[i], 1 + levels[i]),
                 qPrintable(QStringLiteral("%1: %2 != %3").arg(i).arg(got[i]).arg(levels[i])));
}

void TestAudioLevels::shortDataReadsNoFurther()
{
    // One whole frame of 16-bit stereo and three bytes of a second one.
    const QByteArray data = QByteArray::fromHex("00400020ff7f00");
    // A frame takes 4 bytes, so the 7 bytes hold one: 0x4000 = 16384 and 0x2000 = 8192. The
    // left-over ff7f would be 32767 and lift the first channel to 1.0 if the partial frame were
    // counted.
    const QAudioBuffer buffer(data, pcmFormat(2, 16, QAudioFormat::SignedInt));
    const QVector<qreal> got = bufferPeakLevels(buffer);
    QCOMPARE(got, (QVector<qreal>{16384 / 32767.0, 8192 / 32767.0}));
}

void TestAudioLevels::metersFollowChannelCount()
{
    HistogramWidget widget;
    const QAudioFormat stereo = pcmFormat(2, 16, QAudioFormat::SignedInt);
    // The right sample is -32767 rather than -32768, so its level is exactly 1.0 and can be
    // compared without a tolerance.
    widget.processBuffer(QAudioBuffer(samples<qint16>({16384, -32767}), stereo));
    QCOMPARE(widget.meterCount(), 2);
    QCOMPARE(widget.meterLevels().at(1), 1.0);

    // No levels from a big-endian buffer: the meters keep what they showed.
    widget.processBuffer(
        QAudioBuffer(samples<qint16>({0, 0}),
                     pcmFormat(2, 16, QAudioFormat::SignedInt, QAudioFormat::BigEndian)));
    QCOMPARE(widget.meterCount(), 2);
    QCOMPARE(widget.meterLevels().at(1), 1.0);

    // A third channel must add one meter and one child widget, not a second set beside the old
    // two.
    widget.processBuffer(QAudioBuffer(samples<qint16>({0, 0, 32767}),
                                      pcmFormat(3, 16, QAudioFormat::SignedInt)));
    QCOMPARE(widget.meterCount(), 3);
    QCOMPARE(widget.meterLevels(), (QVector<qreal>{0, 0, 1.0}));
    QCOMPARE(widget.findChildren<QWidget *>().size(), 3);

    // An empty buffer, unlike the refused one above, clears the meters. The count drops at once,
    // but the child widgets may go later, so their number is polled.
    widget.processBuffer(QAudioBuffer());
    QCOMPARE(widget.meterCount(), 0);
    QTRY_COMPARE(widget.findChildren<QWidget *>().size(), 0);
}

void TestAudioLevels::agreesWithSox()
{
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty())
        QSKIP("sox is not installed (scripts/deps)");
    const QString wav = QDir::current().filePath(QStringLiteral("t.wav"));
    QProcess make;
    make.start(sox, {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                     QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                     QStringLiteral("2"), wav, QStringLiteral("synth"), QStringLiteral("0.1"),
                     QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                     QStringLiteral("0.5")});
    QVERIFY(make.waitForFinished(30000));
    QCOMPARE(make.exitCode(), 0);

    QProcess stat;
    stat.start(sox, {wav, QStringLiteral("-n"), QStringLiteral("stat")});
    QVERIFY(stat.waitForFinished(30000));
    // The stat effect of sox writes its report to standard error, not to standard output.
    const QString report = QString::fromUtf8(stat.readAllStandardError());
    const QRegularExpressionMatch maxMatch =
        QRegularExpression(QStringLiteral("Maximum amplitude:\\s+(\\S+)")).match(report);
    const QRegularExpressionMatch minMatch =
        QRegularExpression(QStringLiteral("Minimum amplitude:\\s+(\\S+)")).match(report);
    QVERIFY2(maxMatch.hasMatch() && minMatch.hasMatch(), qPrintable(report));
    const double peak =
        qMax(qAbs(maxMatch.captured(1).toDouble()), qAbs(minMatch.captured(1).toDouble()));

    // The samples of the file's "data" chunk.
    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The RIFF header takes 12 bytes. After it each chunk has a 4-byte name, a 4-byte size and its
    // content, padded to an even length: a chunk of 5 bytes moves the position by 8 + 5 + 1 = 14.
    int at = 12;
    QByteArray data;
    while (at + 8 <= bytes.size()) {
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (bytes.mid(at, 4) == "data") {
            data = bytes.mid(at + 8, int(size));
            break;
        }
        at += 8 + int(size) + int(size & 1);
    }
    QVERIFY(!data.isEmpty());

    const QVector<qreal> levels =
        bufferPeakLevels(QAudioBuffer(data, pcmFormat(2, 16, QAudioFormat::SignedInt)));
    QCOMPARE(levels.size(), 2);
    // Both channels carry the same sine, so one peak serves for both. The tolerance of 0.001 is
    // about 33 steps of a 16-bit sample and absorbs the rounding in the report and a slightly
    // different full scale.
    for (qreal level : levels)
        QVERIFY2(qAbs(level - peak) < 0.001,
                 qPrintable(QStringLiteral("%1 vs sox %2").arg(level).arg(peak)));
}

TV_TEST_MAIN(TestAudioLevels)
#include "tst_audiolevels.moc"
