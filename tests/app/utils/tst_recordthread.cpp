/*
 * Feeds RecordThread generated pictures and reads the finished MP4 back with ffprobe and ffmpeg.
 * feedWhenReady waits until the recorder has taken the previous frame, so none is lost to timing
 * and frame counts can be compared exactly. Most tests that look at timing inject a stepping
 * clock, which makes timestamps independent of the machine's speed; one test records against the
 * real clock and allows a tolerance. Where a file is examined, recording has been stopped first.
 * The failure tests let the thread end by itself and then compare its signal, its stored reason
 * and its state.
 */
#include "recordthread.h"
#include "settingsmanager.h"
#include "testkit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

using ORVIK::UTILS::RecordThread;

namespace {

// Both sides are even, as 4:2:0 needs; setUpFailures uses 321 and 239 to get a refusal.
constexpr int kW = 320;
constexpr int kH = 240;

// The ways a picture gets in: rows of exactly w * 3 bytes, rows with extra bytes at the end, and a
// QImage through feedImage.
enum class Feed { Tight, PaddedStride, Image };

// A smooth moving gradient: no scene cuts, so key frames follow the GOP.
std::vector<unsigned char> pattern(int w, int h, int index, int stride = 0)
{
    // A stride of 0 means tight rows. With a larger one the bytes after w * 3 stay 0 and are no
    // part of the picture.
    const int rowBytes = stride > 0 ? stride : w * 3;
    std::vector<unsigned char> out(size_t(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char *p = &out[size_t(y) * rowBytes + size_t(x) * 3];
            // index shifts the red ramp sideways, which is the movement. For w = 320 the right
            // edge at index 32 gives 351 * 255 / 352 = 254.
            p[0] = uchar((x + index) * 255 / (w + 32));
            p[1] = uchar(y * 255 / h);
            // The sine keeps blue between 28 and 228, so the cast does not wrap.
            p[2] = uchar(128 + 100 * std::sin((x + y) * 0.02));
        }
    }
    return out;
}

// Steady clock that advances stepMs at every reading.
RecordThread::SteadyClock steppingClock(int64_t stepMs)
{
    // Starting one step early makes the first reading 1000: fetch_add returns the old value and
    // the step is added again. With 40 the readings are 1000, 1040, 1080; with 0 they stay at
    // 1000. The counter is shared so that copies of the clock go on from the same time, and atomic
    // so that it can be read from another thread.
    auto now = std::make_shared<std::atomic<int64_t>>(1000 - stepMs);
    return [now, stepMs]() { return now->fetch_add(stepMs) + stepMs; };
}

// Waits (bounded) until the recorder takes the previous frame, then feeds.
bool feedWhenReady(RecordThread &rec, int index, Feed feed)
{
    QElapsedTimer t;
    t.start();
    while (!rec.canTakeFrame()) {
        // A recorder that has ended or hangs gives false, so the calling test fails at this frame
        // instead of waiting for ever.
        if (t.elapsed() > 10000 || !rec.isRunning())
            return false;
        QThread::msleep(1);
    }
    switch (feed) {
    case Feed::Tight: {
        // The buffer is gone when this case returns, so the test relies on feedFrame not keeping
        // the pointer.
        const auto f = pattern(kW, kH, index);
        return rec.feedFrame(f.data(), kW, kH);
    }
    case Feed::PaddedStride: {
        // 977 bytes a row instead of 960. Read as tight rows, each line would start 17 bytes
        // further off and the PSNR check would fail.
        const int stride = kW * 3 + 17;
        const auto f = pattern(kW, kH, index, stride);
        return rec.feedFrame(f.data(), kW, kH, stride);
    }
    case Feed::Image: {
        const auto f = pattern(kW, kH, index);
        // This QImage only wraps f, which outlives it here. convertToFormat then makes an image
        // with its own pixels in a four-byte format, so feedImage gets something other than plain
        // RGB rows.
        QImage rgb(f.data(), kW, kH, kW * 3, QImage::Format_RGB888);
        return rec.feedImage(rgb.convertToFormat(QImage::Format_RGB32));
    }
    }
    // Reached only by a value outside the enum.
    return false;
}

// Empty when the program is not on the PATH; the tests use that to skip.
QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// A timeout, a crash and a non-zero exit code all give an empty result, so callers need no error
// path of their own: their comparison with the expected text fails.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

// key=value lines of ffprobe's default writer without section wrappers.
QMap<QString, QString> probe(const QString &file, const QString &entries, bool countFrames = false)
{
    QStringList args{"-v", "error", "-select_streams", "v:0", "-show_entries", entries,
                     "-of", "default=noprint_wrappers=1"};
    // Makes ffprobe decode the whole stream, without which nb_read_frames has no number.
    if (countFrames)
        args.prepend("-count_frames");
    args << file;
    QMap<QString, QString> out;
    for (const QByteArray &line : run(tool("ffprobe"), args).split('\n')) {
        // Passes over the empty piece after the last line break and anything without a key.
        const int eq = line.indexOf('=');
        if (eq > 0)
            out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return out;
}

// Packet lines "pts,flags" in stream order.
QStringList packets(const QString &file)
{
    // p=0 leaves out the section name, so a key frame's line reads like "3600,K__".
    const QByteArray out = run(tool("ffprobe"), {"-v", "error", "-select_streams", "v:0",
                                                 "-show_entries", "packet=pts,flags", "-of",
                                                 "csv=p=0", file});
    QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    for (QString &l : lines)
        l = l.trimmed();
    return lines;
}

// Peak signal-to-noise ratio over all bytes: a mean squared error of 65.025 gives 10 * log10(65025
// / 65.025) = 30 dB, the limit encodesMp4 sets. Buffers of different size give 0 and so fail that
// limit; identical ones give 99, which avoids a division by zero.
double psnrRgb(const QByteArray &a, const std::vector<unsigned char> &b)
{
    if (size_t(a.size()) != b.size())
        return 0;
    double se = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        const double d = double(uchar(a[int(i)])) - b[i];
        se += d * d;
    }
    const double mse = se / double(b.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// Lets Feed be a column type in the test data tables. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Feed)

class TestRecordThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void encodesMp4_data();
    void encodesMp4();
    void timestamps_data();
    void timestamps();
    void constantFrameRate_data();
    void constantFrameRate();
    void stopAtOnce();
    void quietHardwareProbe();
    void setUpFailures_data();
    void setUpFailures();
    void fileStopsGrowing();
    void refusesForeignFrames();
    void secondStartDoesNothing();

private:
    // Path of ffprobe, looked up once before the tests; empty when it is missing.
    QString m_ffprobe;
};

void TestRecordThread::initTestCase()
{
    m_ffprobe = tool("ffprobe");
    // The instance is shared by the whole process, so these values hold for the tests that follow.
    // 25 frames a second is the 40 ms period the expected timestamps are worked out from;
    // constantFrameRate sets its own rate on the recorder.
    const auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    settings->fps = 25;
    settings->bitrate = 2000000;
}

void TestRecordThread::encodesMp4_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<Feed>("feed");
    // The distance between key frames. With 20 and 45 frames they fall on packets 0, 20 and 40;
    // with 10 and 25 frames on 0, 10 and 20.
    QTest::addColumn<int>("expectedGop");
    QTest::addColumn<int>("frames");
    const QStringList hardware{"h264_nvenc", "h264_qsv"};
    // Without a GPU the hardware encoder does not open: the retry is the road here.
    QTest::newRow("hardware chain, retry") << hardware << Feed::Tight << 20 << 45;
    QTest::newRow("default encoder first") << QStringList() << Feed::Tight << 10 << 25;
    QTest::newRow("unknown names skipped") << QStringList{"no_such_encoder"} << Feed::Tight << 10
                                           << 11;
    QTest::newRow("padded stride") << QStringList() << Feed::PaddedStride << 10 << 12;
    QTest::newRow("image") << QStringList() << Feed::Image << 10 << 12;
}

void TestRecordThread::encodesMp4()
{
    if (m_ffprobe.isEmpty() || tool("ffmpeg").isEmpty())
        QSKIP("ffprobe and ffmpeg are needed to check the file");
    QFETCH(QStringList, candidates);
    QFETCH(Feed, feed);
    QFETCH(int, expectedGop);
    QFETCH(int, frames);

    // Named after the data row so that rows do not overwrite each other: "hardware chain, retry"
    // becomes hardware_chain_retry.mp4.
    const QString file = QDir::current().filePath(QString::fromLatin1(QTest::currentDataTag())
                                                      .replace(' ', '_').replace(',', "") + ".mp4");
    {
        RecordThread rec(kW, kH, file);
        // One step is one frame period at 25 fps, so each fed frame fills exactly one slot and
        // framesEncoded equals the number fed.
        rec.setClock(steppingClock(40));
        rec.setEncoderCandidates(candidates);
        QVERIFY(rec.startRecording());
        for (int i = 0; i < frames; ++i)
            QVERIFY2(feedWhenReady(rec, i, feed), qPrintable(QString("frame %1").arg(i)));
        QVERIFY(rec.stopRecording());
        QVERIFY(rec.isSetUp());
        // The checks that follow describe libx264's output. On a machine where a hardware encoder
        // opens they would not have to hold, so the row is skipped.
        if (rec.encoderName() != "libx264")
            QSKIP(qPrintable("a hardware encoder opened: " + rec.encoderName()));
        QCOMPARE(rec.gopSize(), expectedGop);
        QCOMPARE(rec.framesEncoded(), frames);
    }

    const auto s = probe(file, "stream=codec_name,profile,width,height,time_base,avg_frame_rate,"
                               "nb_read_frames",
                         true);
    QCOMPARE(s.value("codec_name"), QString("h264"));
    QCOMPARE(s.value("profile"), QString("Constrained Baseline"));
    QCOMPARE(s.value("width").toInt(), kW);
    QCOMPARE(s.value("height").toInt(), kH);
    QCOMPARE(s.value("time_base"), QString("1/90000"));
    QCOMPARE(s.value("avg_frame_rate"), QString("25/1"));
    QCOMPARE(s.value("nb_read_frames").toInt(), frames);

    const QStringList pk = packets(file);
    QCOMPARE(pk.size(), frames);
    for (int i = 0; i < pk.size(); ++i) {
        // The part after the comma holds the packet's flags; K marks a key frame.
        const bool key = pk[i].section(',', 1).startsWith('K');
        QVERIFY2(key == (i % expectedGop == 0), qPrintable(QString("packet %1: %2").arg(i).arg(pk[i])));
    }

    // Raw rgb24 has the same layout as a tight pattern, 320 * 240 * 3 = 230400 bytes, so both can
    // be compared byte by byte. Encoding loses detail, hence a PSNR limit and not equality.
    const QByteArray first = run(tool("ffmpeg"), {"-v", "error", "-i", file, "-frames:v", "1", "-f",
                                                  "rawvideo", "-pix_fmt", "rgb24", "-"});
    const double psnr = psnrRgb(first, pattern(kW, kH, 0));
    QVERIFY2(psnr > 30.0, qPrintable(QString("PSNR %1 dB").arg(psnr)));
}

void TestRecordThread::timestamps_data()
{
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("frames");
    // The pts of each packet. At 20 ms the seven frames come at 0, 20 ... 120 ms and reach slots 0
    // to 3. At 120 ms the three frames fall in slots 0, 3 and 6, and the slots between are filled,
    // which makes seven packets ending at 6 * 3600 = 21600.
    QTest::addColumn<QStringList>("expected");
    // 25 fps: one frame period is 40 ms, 3600 in 1/90000 s.
    QTest::newRow("40 ms") << 40 << 4 << QStringList{"0", "3600", "7200", "10800"};
    // Two frames a period: each slot takes one, the other is dropped.
    QTest::newRow("20 ms") << 20 << 7 << QStringList{"0", "3600", "7200", "10800"};
    // A clock that does not move fills one slot only.
    QTest::newRow("still clock") << 0 << 4 << QStringList{"0"};
    // A slow source: skipped slots repeat the previous picture.
    QTest::newRow("120 ms")
        << 120 << 3
        << QStringList{"0", "3600", "7200", "10800", "14400", "18000", "21600"};
}

void TestRecordThread::timestamps()
{
    if (m_ffprobe.isEmpty())
        QSKIP("ffprobe is needed to read the packets");
    QFETCH(int, stepMs);
    QFETCH(int, frames);
    QFETCH(QStringList, expected);
    const QString file = QDir::current().filePath(QString("pts_%1.mp4").arg(stepMs));
    {
        RecordThread rec(kW, kH, file);
        rec.setClock(steppingClock(stepMs));
        rec.setEncoderCandidates({});
        QVERIFY(rec.startRecording());
        for (int i = 0; i < frames; ++i)
            QVERIFY(feedWhenReady(rec, i, Feed::Tight));
        QVERIFY(rec.stopRecording());
        // Counts the frames written, not those fed: 4 of 7 at 20 ms, but 7 from 3 at 120 ms, where
        // repeats count too.
        QCOMPARE(rec.framesEncoded(), expected.size());
    }
    QStringList pts;
    for (const QString &p : packets(file))
        pts << p.section(',', 0, 0);
    QCOMPARE(pts, expected);
}

// A recording from the real clock, frames coming faster than the recording
// rate: ffmpeg decodes it without a warning (timestamps rise, one period
// apart), ffprobe reads the recording rate and the length follows the clock.
void TestRecordThread::constantFrameRate_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("timeBase");
    // Ticks of the time base in one frame: 90000 / 10 = 9000 and 14336 / 7 = 2048.
    QTest::addColumn<qint64>("period");
    QTest::newRow("10 fps") << 10 << QString("1/90000") << qint64(9000);
    // 90000 is no multiple of 7: the stream counts in sevenths, which the MP4
    // muxer refines to 7 x 2048 ticks a second.
    QTest::newRow("7 fps") << 7 << QString("1/14336") << qint64(2048);
}

void TestRecordThread::constantFrameRate()
{
    if (m_ffprobe.isEmpty() || tool("ffmpeg").isEmpty())
        QSKIP("ffprobe and ffmpeg are needed to check the file");
    QFETCH(int, fps);
    QFETCH(QString, timeBase);
    QFETCH(qint64, period);
    const QString file = QDir::current().filePath(QString("cfr_%1.mp4").arg(fps));
    QElapsedTimer clock;
    {
        // No setClock here: the recorder runs on its real clock, so the length of the file can be
        // held against the time measured.
        RecordThread rec(kW, kH, file);
        rec.setEncoderCandidates({});
        rec.setFrameRate(fps);
        QVERIFY(rec.startRecording());
        clock.start();
        // About 30 frames a second for 1.2 s, unevenly spaced.
        for (int i = 0; clock.elapsed() < 1200; ++i) {
            QVERIFY(feedWhenReady(rec, i, Feed::Tight));
            // Pauses of 20, 30 and 40 ms in turn, well under the frame period of 100 or about 143
            // ms, so several frames compete for each slot.
            QThread::msleep(20 + (i % 3) * 10);
        }
        QVERIFY(rec.stopRecording());
    }
    // Read after the stop and the recorder's end, so it includes the time they took; the tolerance
    // of 0.35 s further down has to cover that and the rounding to whole frames.
    const qint64 recordedMs = clock.elapsed();

    QProcess decode;
    // Decodes the whole file and throws the pictures away. run is not used because it would drop
    // standard error, where the warnings come.
    decode.start(tool("ffmpeg"), {"-v", "warning", "-i", file, "-f", "null", "-"});
    QVERIFY(decode.waitForFinished(60000));
    QCOMPARE(decode.exitCode(), 0);
    const QByteArray warnings = decode.readAllStandardError() + decode.readAllStandardOutput();
    QVERIFY2(warnings.trimmed().isEmpty(), warnings.constData());

    const auto s = probe(file, "stream=r_frame_rate,avg_frame_rate,time_base,duration");
    QCOMPARE(s.value("r_frame_rate"), QString("%1/1").arg(fps));
    QCOMPARE(s.value("avg_frame_rate"), QString("%1/1").arg(fps));
    QCOMPARE(s.value("time_base"), timeBase);
    const double duration = s.value("duration").toDouble();
    QVERIFY2(std::abs(duration - recordedMs / 1000.0) < 0.35,
             qPrintable(QString("duration %1 s, recorded %2 ms").arg(duration).arg(recordedMs)));

    const QStringList pk = packets(file);
    QVERIFY(pk.size() >= 2);
    // Every packet must sit exactly on its slot; a gap, a doubled timestamp or jitter from the
    // uneven feed would show here.
    for (int i = 0; i < pk.size(); ++i)
        QCOMPARE(pk[i].section(',', 0, 0).toLongLong(), i * period);
}

namespace {

// Atomic because FFmpeg calls the log callback on whichever thread logs, which need not be the
// test's.
std::atomic<int> g_ffmpegErrors{0};
QStringList g_openFailures;
// The handler that was active before the test; collectOpenFailures passes each message on to it,
// so the log stays complete.
QtMessageHandler g_previousHandler = nullptr;

// FFmpeg hands a custom callback messages of every level, so the comparison with the current log
// level has to be made here. Lower numbers are graver: an error counts only if it would have been
// printed, and one silenced by a lowered level does not.
void countFfmpegErrors(void *, int level, const char *, va_list)
{
    if (level <= AV_LOG_ERROR && level <= av_log_get_level())
        ++g_ffmpegErrors;
}

void collectOpenFailures(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains("avcodec_open2 failed"))
        g_openFailures << text;
    g_previousHandler(type, context, text);
}

} // namespace

// A hardware encoder without its device (none here) fails in one line of the
// recorder's own; FFmpeg's option and device errors stay out of the log.
void TestRecordThread::quietHardwareProbe()
{
    if (!avcodec_find_encoder_by_name("h264_nvenc"))
        QSKIP("this FFmpeg has no h264_nvenc to probe");
    g_ffmpegErrors = 0;
    g_openFailures.clear();
    // Both handlers are in place before the recorder exists and are put back after it is gone, so
    // they see all of its set-up.
    av_log_set_callback(countFfmpegErrors);
    g_previousHandler = qInstallMessageHandler(collectOpenFailures);
    QString encoder;
    {
        RecordThread rec(kW, kH, QDir::current().filePath("probe.mp4"));
        rec.setClock(steppingClock(40));
        rec.setEncoderCandidates({"h264_nvenc"});
        QVERIFY(rec.startRecording());
        for (int i = 0; i < 3; ++i)
            QVERIFY(feedWhenReady(rec, i, Feed::Tight));
        QVERIFY(rec.stopRecording());
        encoder = rec.encoderName();
    }
    qInstallMessageHandler(g_previousHandler);
    av_log_set_callback(av_log_default_callback);
    // Comes after the handlers are restored, because QSKIP leaves the function at once.
    if (encoder != "libx264")
        QSKIP(qPrintable("a hardware encoder opened: " + encoder));
    QCOMPARE(g_ffmpegErrors.load(), 0);
    // The failed attempt is logged exactly once and names the encoder, while the recording itself
    // goes on with libx264.
    QCOMPARE(g_openFailures.size(), 1);
    QVERIFY2(g_openFailures.first().contains("h264_nvenc"), qPrintable(g_openFailures.first()));
}

// A stop right after the start still leaves a file ffprobe opens.
void TestRecordThread::stopAtOnce()
{
    if (m_ffprobe.isEmpty())
        QSKIP("ffprobe is needed to open the file");
    const QString file = QDir::current().filePath("at_once.mp4");
    RecordThread rec(kW, kH, file);
    QVERIFY(rec.startRecording());
    QVERIFY(rec.stopRecording());
    // stopRecording has to return only when the thread has ended, so the file is complete at this
    // point.
    QVERIFY(!rec.isRunning());
    QVERIFY(QFileInfo::exists(file));
    // No frame, so no track: the container itself opens.
    const QByteArray format = run(m_ffprobe, {"-v", "error", "-show_entries", "format=format_name",
                                              "-of", "default=noprint_wrappers=1", file});
    // ffprobe names a family of formats for such files, with mp4 as one of several, so the test
    // looks for the part and not for equality.
    QVERIFY2(format.contains("mp4"), format.constData());
    QCOMPARE(rec.framesEncoded(), 0);
}

void TestRecordThread::setUpFailures_data()
{
    // The first three rows fail on the frame size, the last two on the file. reason is only a part
    // of the message, which leaves room for details around it.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no frame yet, 0 x 0") << 0 << 0 << "zero.mp4" << "No H.264 encoder takes 0 x 0 frames";
    QTest::newRow("odd width in 4:2:0") << 321 << 240 << "odd.mp4" << "No H.264 encoder takes 321 x 240 frames";
    QTest::newRow("odd height in 4:2:0") << 320 << 239 << "oddh.mp4" << "No H.264 encoder takes 320 x 239 frames";
    QTest::newRow("folder missing") << kW << kH << "missing/folder/out.mp4" << "cannot be opened for writing";
    QTest::newRow("unknown container") << kW << kH << "out.notacontainer" << "No video format is known";
}

// The thread ends by itself, no frame is taken, and the stop still returns;
// it says why once, after it ended.
void TestRecordThread::setUpFailures()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, file);
    QFETCH(QString, reason);
    const QString path = QDir::current().filePath(file);
    RecordThread rec(width, height, path);
    // QSignalSpy is connected directly, so a signal sent from the recorder's thread is recorded
    // without an event loop running here.
    QSignalSpy failed(&rec, &RecordThread::failed);
    // Starting succeeds even in these cases: set-up happens on the thread, and its failure shows
    // only through the signal and failure().
    QVERIFY(rec.startRecording());
    QVERIFY(rec.wait(30000));
    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains(reason), qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(rec.failure(), failed.at(0).at(0).toString());
    QVERIFY(!rec.isSetUp());
    QVERIFY(!rec.isRecording());
    QVERIFY(!rec.canTakeFrame());
    // At least one pixel, so that the 0 x 0 row also passes a real pointer and the refusal does
    // not come from a null one.
    const auto f = pattern(std::max(width, 1), std::max(height, 1), 0);
    QVERIFY(!rec.feedFrame(f.data(), width, height));
    QVERIFY(rec.stopRecording());
    // A failed set-up may leave no file or an empty one, but none with content.
    QVERIFY(!QFileInfo::exists(path) || QFileInfo(path).size() == 0);
}

namespace {

// Descriptors of this process open on file.
int openDescriptors(const QString &file)
{
    // The links under /proc/self/fd point to absolute, resolved paths, so the name is brought to
    // that form before the comparison.
    const QString target = QFileInfo(file).canonicalFilePath();
    int count = 0;
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        if (fd.symLinkTarget() == target)
            ++count;
    }
    return count;
}

// Files of this process cannot grow past limit bytes while it lives.
class FileSizeLimit
{
public:
    // The limit holds for the whole process, not just the recorder. It must therefore be ended
    // before the test does anything else that writes.
    explicit FileSizeLimit(rlim_t limit)
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        // The signal's default action would end the whole test program at the first write past the
        // limit.
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN); // writes fail with EFBIG instead
        rlimit lowered = m_old;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        lowered.rlim_cur = limit;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Runs on an early return from a failed QVERIFY as well, so later tests get the old limit and
    // signal handling back.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

// A file that cannot grow any more (a full disk) while frames come: the
// recorder stops by itself, closes the file with what it holds and says why
// once; the frames before stay counted.
void TestRecordThread::fileStopsGrowing()
{
    const QString path = QDir::current().filePath(QStringLiteral("full.mp4"));
    constexpr rlim_t kLimit = 64 * 1024;
    RecordThread rec(kW, kH, path);
    rec.setClock(steppingClock(40));
    rec.setEncoderCandidates({});
    QSignalSpy failed(&rec, &RecordThread::failed);
    {
        // Set before the start and lifted at the end of the block, after the thread has ended, so
        // closing the file also happens under the limit.
        FileSizeLimit limit(kLimit);
        QVERIFY(limit.ok());
        QVERIFY(rec.startRecording());
        int fed = 0;
        // Noise does not compress: each frame adds well over a kilobyte.
        for (int i = 0; i < 2000; ++i) {
            std::vector<unsigned char> noise(size_t(kW) * kH * 3);
            // A xorshift generator: its state must not be 0, or it would yield only zeros. The
            // seed differs for each frame, so frames do not resemble each other and prediction
            // saves little.
            uint32_t x = 2463534242u + uint32_t(i);
            for (unsigned char &b : noise) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                b = uchar(x);
            }
            QElapsedTimer t;
            t.start();
            // Also ends when the recorder gives up, which is the outcome awaited here and not an
            // error.
            while (!rec.canTakeFrame() && rec.isRecording() && t.elapsed() < 10000)
                QThread::msleep(1);
            // The recorder may stop between the check and the feed, so a refused frame ends the
            // loop without failing the test.
            if (!rec.isRecording() || !rec.feedFrame(noise.data(), kW, kH))
                break;
            ++fed;
        }
        // At over a kilobyte a frame, 2000 frames are far more than the 64 KiB allowed, so the
        // write error must come before the loop runs out.
        QVERIFY2(rec.wait(30000), "the recorder did not end by itself");
        QVERIFY(fed > 0);
    }
    QCOMPARE(failed.count(), 1);
    const QString reason = failed.at(0).at(0).toString();
    QVERIFY2(reason.startsWith(QStringLiteral("Writing the file \"") + path + QStringLiteral("\" failed")),
             qPrintable(reason));
    QCOMPARE(rec.failure(), reason);
    QVERIFY(rec.isSetUp());
    QVERIFY(rec.framesEncoded() > 0);
    QVERIFY(!rec.isRecording());
    QVERIFY(!rec.canTakeFrame());
    // The recorder object still exists here, so this shows that the file is closed by the failure
    // itself and not by the destructor.
    QCOMPARE(openDescriptors(path), 0);
    QVERIFY(QFileInfo(path).size() > 0);
    QVERIFY(QFileInfo(path).size() <= qint64(kLimit));
    // Stopping after the failure still returns true and, as the next check shows, does not report
    // the failure a second time.
    QVERIFY(rec.stopRecording());
    QCOMPARE(failed.count(), 1);
}

// Frames of another size, null or short-strided sources are not copied.
void TestRecordThread::refusesForeignFrames()
{
    RecordThread rec(kW, kH, QDir::current().filePath("foreign.mp4"));
    rec.setEncoderCandidates({});
    const auto before = pattern(kW, kH, 0);
    QVERIFY(!rec.feedFrame(before.data(), kW, kH)); // no buffer before the start
    QVERIFY(rec.startRecording());
    QElapsedTimer t;
    t.start();
    // The recorder has to be ready first; otherwise the refusals below could come from a recorder
    // that takes no frame yet.
    while (!rec.canTakeFrame() && t.elapsed() < 10000)
        QThread::msleep(1);
    QVERIFY(rec.canTakeFrame());
    // 640 x 240 pixels hold 460800 bytes, more than any size passed with this buffer, so a wrongly
    // accepted frame would fail the check without reading past the end.
    const auto big = pattern(kW * 2, kH, 0);
    QVERIFY(!rec.feedFrame(big.data(), kW * 2, kH));
    QVERIFY(!rec.feedFrame(big.data(), kW, kH + 2));
    QVERIFY(!rec.feedFrame(nullptr, kW, kH));
    // One byte short of the 960 a row needs: rows would overlap.
    QVERIFY(!rec.feedFrame(big.data(), kW, kH, kW * 3 - 1));
    QVERIFY(!rec.feedImage(QImage(kW + 2, kH, QImage::Format_RGB888)));
    QVERIFY(!rec.feedImage(QImage()));
    // A refused frame must not use up the place for the next one, and none of them may be encoded.
    QVERIFY(rec.canTakeFrame());
    QVERIFY(rec.stopRecording());
    QCOMPARE(rec.framesEncoded(), 0);
}

void TestRecordThread::secondStartDoesNothing()
{
    RecordThread rec(kW, kH, QDir::current().filePath("twice.mp4"));
    rec.setEncoderCandidates({});
    QVERIFY(rec.startRecording());
    // The second call is refused while the first recording runs, and that one can still be stopped
    // normally.
    QVERIFY(!rec.startRecording());
    QVERIFY(rec.stopRecording());
}

// As the test class is defined in this .cpp file, its moc output has to be included at the end.
TV_TEST_MAIN(TestRecordThread)
#include "tst_recordthread.moc"
