// Media through libq_link.so: H.264 from wlpp-fakecam decoded by qlink-cli
// and compared byte for byte with ffmpeg's own decoding, and stills kept in
// the media store by their sub-code, read back with q_link_md_get and the
// Lua module's save.

#include "peerprocess.h"
#include "qlinktestsupport.h"
#include "testkit.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using QlinkTest::Run;
using QlinkTest::runProgram;

namespace {

bool haveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, just like an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ffmpeg's decoding of a file to raw pixels.
QByteArray ffmpegDecode(const QString &clip, const QStringList &output)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{"-loglevel", "error", "-i", clip} + output + QStringList{"-f", "rawvideo", "-"});
    // Waits up to two minutes. A timeout or a program that did not start gives an empty array,
    // which the caller must check before comparing.
    if (!process.waitForFinished(120000))
        return QByteArray();
    return process.readAllStandardOutput();
}

} // namespace

// The clips and the still are made once in initTestCase and only read by the tests; what the tests
// write goes into the same folder.
class TstQlinkMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesLikeFfmpeg_data();
    void decodesLikeFfmpeg();
    void liveStream_data();
    void liveStream();
    void storeKeepsStills_data();
    void storeKeepsStills();
    void luaSaveWritesTheStill();

private:
    QTemporaryDir m_dir;
    QString m_clip420;
    QString m_clip444;
    QString m_still;
};

void TstQlinkMedia::initTestCase()
{
    // A skip in initTestCase skips every test of the class, so the tests need not look for ffmpeg
    // themselves.
    if (!haveFfmpeg())
        QSKIP("ffmpeg is not installed");
    QVERIFY(m_dir.isValid());
    m_clip420 = m_dir.filePath("clip.h264");
    m_clip444 = m_dir.filePath("clip444.h264");
    m_still = m_dir.filePath("still.jpg");
    // 50 frames at 25 a second make a clip of 2 s; the picture counts and the division by 50 in
    // decodesLikeFfmpeg depend on that number.
    const QStringList source{"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v",
                             "50"};
    // A key frame at least every 25 pictures puts one at unit 25, which the row that joins at unit
    // 5 waits for. The zerolatency tune does without B-frames, so pictures come out in the order
    // they were coded.
    const QStringList codec{"-c:v", "libx264", "-g", "25", "-tune", "zerolatency", "-x264-params", "aud=1", "-bsf:v",
                            "h264_mp4toannexb", "-f", "h264"};
    QCOMPARE(runProgram("ffmpeg", source + QStringList{"-pix_fmt", "yuv420p"} + codec + QStringList{m_clip420}).exitCode,
             0);
    // No pixel format is given here: the test source is RGB, and libx264 then encodes it as
    // yuv444p.
    QCOMPARE(runProgram("ffmpeg", source + codec + QStringList{m_clip444}).exitCode, 0);
    QCOMPARE(runProgram("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=2592x1944", "-frames:v",
                                   "1", m_still})
                 .exitCode,
             0);
}

void TstQlinkMedia::decodesLikeFfmpeg_data()
{
    QTest::addColumn<bool>("yuv444");
    QTest::addColumn<QString>("pixFmt");
    QTest::addColumn<QStringList>("reference"); // ffmpeg's output options; empty: no pictures
    QTest::addColumn<int>("firstUnit");
    QTest::addColumn<int>("pictures");
    const QStringList yuv{"-pix_fmt", "yuv420p"};
    // The comparison is byte for byte, so the scaler flag is part of the expected result: another
    // one could change the RGB values.
    const QStringList rgb{"-sws_flags", "bilinear", "-pix_fmt", "rgb24"};
    QTest::newRow("YUV420P_SEPARATE") << false << "YUV420P_SEPARATE" << yuv << 0 << 50;
    QTest::newRow("RGB888") << false << "RGB888" << rgb << 0 << 50;
    QTest::newRow("rgb888 in lower case") << false << "rgb888" << rgb << 0 << 50;
    // The stream joined at unit 5: nothing until the IDR at 25.
    QTest::newRow("nothing before the first key frame") << false << "YUV420P_SEPARATE" << yuv << 5 << 25;
    // An empty reference tells the test to expect no pictures at all.
    QTest::newRow("yuv444p gives no pictures") << true << "YUV420P_SEPARATE" << QStringList{} << 0 << 0;
}

void TstQlinkMedia::decodesLikeFfmpeg()
{
    QFETCH(bool, yuv444);
    QFETCH(QString, pixFmt);
    QFETCH(QStringList, reference);
    QFETCH(int, firstUnit);
    QFETCH(int, pictures);
    const QString clip = yuv444 ? m_clip444 : m_clip420;
    TvTest::PeerProcess camera;
    QVERIFY(camera.start(QStringLiteral(TV_WLPP_FAKECAM),
                         {"--h264-file", clip, "--first-unit", QString::number(firstUnit)}));
    const QString out = m_dir.filePath("out.raw");
    // The whole clip lasts 2 s; pictures stop coming 3 s after the last.
    const Run run = runProgram(QStringLiteral(TV_QLINK_CLI),
                               {"decode", "127.0.0.1", QString::number(camera.port()), "vesko", "807391", "--pix_fmt",
                                pixFmt, "--frames", "50", "--idle", "3000", out});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // With no pictures there is nothing to compare. QFileInfo reports size 0 for a missing file
    // too, so the output file need not exist.
    if (reference.isEmpty()) {
        QVERIFY2(run.out.contains(QStringLiteral("pictures=0")), qPrintable(run.out));
        QCOMPARE(QFileInfo(out).size(), 0);
        return;
    }
    QVERIFY2(run.out.contains(QStringLiteral("pictures=%1 size=320x240").arg(pictures)), qPrintable(run.out));
    QByteArray wanted = ffmpegDecode(clip, reference);
    QVERIFY(!wanted.isEmpty());
    // Keeps the last pictures of the reference. One YUV picture is 320 x 240 x 1.5 = 115200 bytes,
    // so 25 pictures are the final 2880000 bytes, those of units 25 to 49; with 50 the whole
    // decoding stays.
    wanted = wanted.right(wanted.size() / 50 * pictures);
    const QByteArray got = readAll(out);
    // The sizes are compared first, so a missing picture shows up as two numbers rather than a
    // bare mismatch.
    QCOMPARE(got.size(), wanted.size());
    QVERIFY(got == wanted);
}

void TstQlinkMedia::liveStream_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("size");
    QTest::newRow("default size") << QStringList{} << "640x480";
    QTest::newRow("set_stream wh") << QStringList{"--set-stream", "320x240"} << "320x240";
}

// The camera's own encoder: pictures of the size it was set to.
void TstQlinkMedia::liveStream()
{
    QFETCH(QStringList, options);
    QFETCH(QString, size);
    TvTest::PeerProcess camera;
    QVERIFY(camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--seed", "7"}));
    const Run run = runProgram(QStringLiteral(TV_QLINK_CLI),
                               QStringList{"decode", "127.0.0.1", QString::number(camera.port()), "vesko", "807391",
                                           "--pix_fmt", "RGB888", "--frames", "30"}
                                   + options + QStringList{m_dir.filePath("live.raw")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("pictures=30 size=") + size), qPrintable(run.out));
    const QStringList wh = size.split('x');
    // RGB888 takes three bytes a pixel: 30 pictures of 320x240 make 6912000 bytes. The content is
    // not compared, as there is no clip to decode for reference.
    QCOMPARE(QFileInfo(m_dir.filePath("live.raw")).size(), 30LL * wh.at(0).toInt() * wh.at(1).toInt() * 3);
}

void TstQlinkMedia::storeKeepsStills_data()
{
    QTest::addColumn<int>("subCode");
    QTest::addColumn<int>("status");
    // The rows sit on both edges of the range: 65 and 94 are the last codes kept at either end,
    // while 64 and 95 give status 5.
    QTest::newRow("65 is a still") << 65 << 0;
    QTest::newRow("94 is a still") << 94 << 0;
    QTest::newRow("64 is not") << 64 << 5;
    QTest::newRow("95 is not") << 95 << 5;
}

void TstQlinkMedia::storeKeepsStills()
{
    QFETCH(int, subCode);
    QFETCH(int, status);
    TvTest::PeerProcess camera;
    QVERIFY(camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--still", m_still, "--still-sub-code",
                                                          QString::number(subCode)}));
    const QString out = m_dir.filePath("still.out");
    // The rows share this path, so a file left by an earlier row could otherwise pass for this
    // one's still.
    QFile::remove(out);
    const Run run = runProgram(QStringLiteral(TV_QLINK_CLI),
                               {"store", "127.0.0.1", QString::number(camera.port()), "vesko", "807391", out});
    // The space after the number keeps status=5 from matching a longer number such as 50.
    QVERIFY2(run.out.contains(QStringLiteral("status=%1 ").arg(status)), qPrintable(run.out + run.err));
    if (status == 0)
        QVERIFY(readAll(out) == readAll(m_still));
}

void TstQlinkMedia::luaSaveWritesTheStill()
{
    if (QStandardPaths::findExecutable(QStringLiteral("lua5.3")).isEmpty())
        QSKIP("lua5.3 is not installed");
    TvTest::PeerProcess camera;
    QVERIFY(camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--still", m_still}));
    const QString out = m_dir.filePath("saved.jpg");
    // The save before open_stream must fail, as nothing has arrived yet. The still comes in on its
    // own time after that, so the script tries up to 500 times, sleeping 10 ms in between. The
    // extra parentheses around q.request keep only its status. The last save changes one number of
    // the key, under which nothing was stored.
    const QString script = QStringLiteral(
        "local q = assert(package.loadlib(arg[1], 'luaopen_q_link'))()\n"
        "q.init()\n"
        "local status, id = q.login('{\"ip\":\"127.0.0.1\",\"port\":' .. arg[2] .. "
        "',\"login\":{\"username\":\"vesko\",\"passwd\":\"807391\"}}')\n"
        "print('before', q.save(id, 0, 0, 0, arg[3]))\n"
        "print('open', (q.request(id, '{\"cmd\":\"open_stream\",\"chnn\":0,\"idx\":64}')))\n"
        "local saved = false\n"
        "for _ = 1, 500 do\n"
        "  saved = q.save(id, 0, 0, 0, arg[3])\n"
        "  if saved then break end\n"
        "  os.execute('sleep 0.01')\n"
        "end\n"
        "print('saved', saved)\n"
        "print('other key', q.save(id, 1, 0, 0, arg[3] .. '.x'))\n"
        "q.logout(id)\n"
        "q.quit()\n");
    QFile file(m_dir.filePath("save.lua"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    file.close();
    // The link's context state lives for the process (unloaded before a leak check).
    const Run run = QlinkTest::runWithEnvironment(
        QStringLiteral("lua5.3"), {file.fileName(), QStringLiteral(TV_QLINK_LIBRARY), QString::number(camera.port()), out},
        QlinkTest::stockLuaEnvironment(QString(), QString(), QString(), false));
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // The output is compared as a whole, so a wrong, missing or extra line fails here.
    QCOMPARE(run.out, QStringLiteral("before\tfalse\nopen\t0\nsaved\ttrue\nother key\tfalse\n"));
    QVERIFY(readAll(out) == readAll(m_still));
    // A save that returns false must not leave a file behind.
    QVERIFY(!QFile::exists(out + ".x"));
}

TV_TEST_MAIN(TstQlinkMedia)
#include "tst_qlink_media.moc"
