/*
 * Drives the ScreenLive singleton through Init, StartLive, StopLive and Destroy and checks what
 * RTSP clients receive from it over real sockets. Frames come from one shared Source, installed as
 * the frame callback before the first case; a case changes the camera view by calling show() while
 * the callback goes on taking copies. StdoutCapture collects the server's status lines, which are
 * part of what is checked. Streams are examined both by the RtspTest client in this process and by
 * external tools started through runTool().
 */
#include "kxdata.h"
#include "rtsptestclient.h"
#include "screenlive.h"
#include "testkit.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

using ORVIK::GENERAL::KxData;

namespace {

// Standard output of this process into a file while it lives.
class StdoutCapture
{
public:
    // Swapping descriptor 1 itself catches output from printf, std::cout and direct writes alike.
    // The flush comes first, or text still buffered from before would end up in the capture file.
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = ::dup(1);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 1);
    }
    ~StdoutCapture() { restore(); }
    // Must be called before restore(), which closes the file.
    QString text()
    {
        std::fflush(stdout);
        std::rewind(m_file);
        QByteArray all;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            all.append(buffer, int(n));
        // Descriptor 1 and m_file share one file offset, and the reading above moved it. It has to
        // stand at the end again so that later output is appended and a second call still sees
        // everything.
        std::fseek(m_file, 0, SEEK_END);
        return QString::fromUtf8(all);
    }
    void restore()
    {
        // A negative m_saved means already restored, so an explicit call followed by the
        // destructor closes nothing twice.
        if (m_saved < 0)
            return;
        // Flushed while descriptor 1 still leads to the file; afterwards the captured text would
        // spill onto the real output.
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        m_saved = -1;
        std::fclose(m_file);
    }

private:
    int m_saved = -1;
    FILE *m_file = nullptr;
};

// A red top half over blue in RGB24.
KxData *makeFrame(int width, int height)
{
    // The caller owns the frame; the cases here pass it straight to Source::show(). The fill walks
    // one pointer through the buffer and so takes rows to follow each other without padding.
    auto *frame = new KxData(width, height, ORVIK::GENERAL::IMAGE_RGB24);
    unsigned char *p = frame->GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3) {
            // Integer division puts the border at row 240 for a height of 480: rows 0 to 239 are
            // red, 240 to 479 blue.
            const bool top = y < height / 2;
            p[0] = top ? 255 : 0;
            p[1] = 0;
            p[2] = top ? 0 : 255;
        }
    return frame;
}

// The synthetic camera view: copies of the frame it holds, or none.
class Source
{
public:
    // Takes ownership of the frame and deletes the one before it; nullptr leaves the camera
    // without a picture. The lock keeps the old frame alive until a copy in progress is done.
    void show(KxData *frame)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_frame.reset(frame);
    }
    ScreenLive::FrameSource function()
    {
        // The callback holds a plain pointer to this Source, which therefore has to outlive every
        // use of it.
        return [this]() -> KxData * {
            std::lock_guard<std::mutex> l(m_lock);
            // Counted even when there is no frame to give, so a case can tell that ticks ran
            // although nothing was sent.
            ++m_taken;
            return m_frame ? new KxData(*m_frame) : nullptr;
        };
    }
    int taken()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_taken;
    }

private:
    std::mutex m_lock;
    std::unique_ptr<KxData> m_frame;
    int m_taken = 0;
};

// An exitCode of -1 covers a program that did not start, ran out of time or crashed, so comparing
// with 0 is enough to detect all three.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a client to its end within the bound; killed by its own PID after.
Run runTool(const QString &program, const QStringList &args, int timeoutMs = 30000)
{
    Run r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to go away before QProcess is destroyed.
        p.waitForFinished(5000);
        r.err = "timed out";
        return r;
    }
    // After a crash exitCode() has no useful meaning, so it is replaced by -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

BroadcastVideoConfig videoConfig(uint32_t width = 640, uint32_t height = 480)
{
    BroadcastVideoConfig c;
    c.bitRate = 4000000;
    // At 25 frames per second a tick is 40 ms; the waits in the cases below are long against that.
    c.frameRate = 25;
    c.width = width;
    c.height = height;
    return c;
}

BroadcastServerConfig serverConfig(uint16_t port)
{
    return BroadcastServerConfig{"127.0.0.1", port, "live"};
}

// Has to agree with the address and the "live" suffix in serverConfig().
QString url(uint16_t port)
{
    return QString("rtsp://127.0.0.1:%1/live").arg(port);
}

} // namespace

// All cases share the one ScreenLive instance, so each relies on cleanup() having returned it to
// the destroyed state with no frame shown.
class TestScreenLive : public QObject
{
    Q_OBJECT

private:
    Source m_source;

private slots:
    void initTestCase()
    {
        // Done once for the whole run: cases after the first still expect frames although
        // cleanup() has called Destroy() in between.
        ScreenLive::Instance().SetFrameSource(m_source.function());
    }

    void cleanup()
    {
        // Qt Test runs this after a failed case too, so a check that returns early does not leave
        // a server running for the next one.
        ScreenLive::Instance().StopLive();
        ScreenLive::Instance().Destroy();
        m_source.show(nullptr);
    }

    void frameInterval_data()
    {
        // The interval is in whole milliseconds, rounded down: 1000 / 30 gives 33 and 1000 / 2000
        // gives 0. A rate of 0 is treated as 1, which avoids dividing by zero.
        QTest::addColumn<uint>("rate");
        QTest::addColumn<uint>("interval");
        QTest::newRow("25") << 25u << 40u;
        QTest::newRow("30") << 30u << 33u;
        QTest::newRow("1") << 1u << 1000u;
        QTest::newRow("0 counts as 1") << 0u << 1000u;
        QTest::newRow("2000") << 2000u << 0u;
    }

    void frameInterval()
    {
        QFETCH(uint, rate);
        QFETCH(uint, interval);
        QCOMPARE(ScreenLive::FrameInterval(rate), interval);
    }

    // Walks through the allowed and refused orders of calls: no start without a successful Init(),
    // a failed Init() leaves nothing initialised, and StopLive() ends serving but not encoding.
    void states()
    {
        ScreenLive &live = ScreenLive::Instance();
        StdoutCapture capture;
        const uint16_t port = RtspTest::freePort();
        QVERIFY(!live.StartLive(serverConfig(port)));
        live.StopLive();
        QVERIFY(!live.Init(videoConfig(0, 480)));
        QVERIFY(!live.isInitialised());
        QVERIFY(!live.StartLive(serverConfig(port)));
        QVERIFY(!QString::fromStdString(live.lastError()).isEmpty());
        // Odd sizes are rounded down to even.
        QVERIFY(live.Init(videoConfig(641, 481)));
        QVERIFY(live.isInitialised());
        // Stopping when nothing is served must leave the initialised state alone, as the start
        // that follows shows.
        live.StopLive();
        QVERIFY(live.StartLive(serverConfig(port)));
        QVERIFY(live.isServing());
        live.StopLive();
        QVERIFY(!live.isServing());
        live.Destroy();
        QVERIFY(!live.isInitialised());
        QVERIFY(!live.StartLive(serverConfig(port)));
        const QString text = capture.text();
        capture.restore();
        // The exact match also proves silence: three refused starts and two idle stops print
        // nothing, leaving one start line and one stop line.
        QCOMPARE(text, QString("RTSP Server start: rtsp://127.0.0.1:%1/live \n"
                               "RTSP Server stop. \n")
                           .arg(port));
    }

    void boundPortFails()
    {
        ScreenLive &live = ScreenLive::Instance();
        // An ordinary listening socket occupies the port. The zeroed sin_port lets the system pick
        // a free one, which getsockname() then reports.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        QCOMPARE(::listen(fd, 1), 0);
        socklen_t length = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
        const uint16_t port = ntohs(addr.sin_port);
        StdoutCapture capture;
        QVERIFY(live.Init(videoConfig()));
        const bool started = live.StartLive(serverConfig(port));
        // Output, capture and socket are dealt with before the checks, because a failing QVERIFY
        // returns at once and would skip them.
        const QString text = capture.text();
        capture.restore();
        ::close(fd);
        QVERIFY(!started);
        QVERIFY(QString::fromStdString(live.lastError()).contains("in use"));
        QVERIFY(!text.contains("RTSP Server start"));
        // Still encoding, with every frame dropped.
        QVERIFY(live.isInitialised());
    }

    void initWhileServingCutsClients()
    {
        ScreenLive &live = ScreenLive::Instance();
        const uint16_t port = RtspTest::freePort();
        StdoutCapture capture;
        QVERIFY(live.Init(videoConfig()));
        QVERIFY(live.StartLive(serverConfig(port)));
        RtspTest::Client client;
        QVERIFY(client.connectTo(port));
        QCOMPARE(client.request("DESCRIBE", url(port)).status, 200);
        // Polled, since the server may update its count a little after the client has its answer.
        QTRY_COMPARE_WITH_TIMEOUT(live.clientCount(), 1, 3000);
        // A second Init() without StopLive() must end the running server: the client sees its
        // connection close and the count falls to 0.
        QVERIFY(live.Init(videoConfig()));
        QVERIFY(client.waitClosed(3000));
        QVERIFY(!live.isServing());
        QCOMPARE(live.clientCount(), 0);
        const QString text = capture.text();
        capture.restore();
        QVERIFY2(text.contains("RTSP Client: 1\n"), qPrintable(text));
    }

    // A new client's video starts with an IDR picture about one tick after
    // it plays; a four-byte frame goes through its RGB24 conversion.
    void fourBytePixelsAndKeyFrameOnJoin()
    {
        ScreenLive &live = ScreenLive::Instance();
        auto *frame = new KxData(320, 240, ORVIK::GENERAL::IMAGE_RGBA32);
        // Every byte is 200, so the picture is the same gray whatever the channel order. The later
        // limit of 150 leaves room for colour conversion and lossy coding.
        memset(frame->GetData(), 200, size_t(320) * 240 * 4);
        m_source.show(frame);
        const uint16_t port = RtspTest::freePort();
        StdoutCapture capture;
        QVERIFY(live.Init(videoConfig(320, 240)));
        QVERIFY(live.StartLive(serverConfig(port)));
        capture.restore();
        // Let the group of pictures run on before the client joins.
        QTest::qWait(300);
        RtspTest::Client client;
        QVERIFY(client.connectTo(port));
        const RtspTest::Response describe = client.playTcp(url(port));
        QCOMPARE(describe.status, 200);
        RtspTest::Depacketizer depacketizer;
        RtspTest::Decoder decoder;
        decoder.setHeader(RtspTest::spropToAnnexB(describe.body));
        // Started once playTcp() has returned, so it measures the time from playing to the first
        // decoded picture.
        QElapsedTimer timer;
        timer.start();
        int channel = 0;
        QByteArray packet;
        bool done = false;
        while (!done && timer.elapsed() < 5000 && client.readInterleaved(channel, packet, 2000)) {
            // Only channel 0 is fed to the depacketizer, and the loop goes on until add() reports
            // a complete picture.
            if (channel != 0 || !depacketizer.add(packet))
                continue;
            const std::vector<int> types = RtspTest::nalTypes(depacketizer.picture());
            // In H.264, NAL type 7 is a sequence parameter set and 5 an IDR slice. With both, the
            // first picture can be decoded without any earlier one.
            QCOMPARE(types.front(), 7);
            QVERIFY(std::find(types.begin(), types.end(), 5) != types.end());
            RtspTest::Picture picture;
            QVERIFY(decoder.decode(depacketizer.picture(), picture));
            QCOMPARE(picture.width, 320);
            QVERIFY2(picture.top[0] > 150, "the gray level of the frame");
            done = true;
        }
        QVERIFY(done);
        // One tick away at 25 frames per second, with room for a loaded machine.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

    // Ticks without a frame push nothing; clients get pictures once one shows.
    void noFrameNoPush()
    {
        ScreenLive &live = ScreenLive::Instance();
        const uint16_t port = RtspTest::freePort();
        StdoutCapture capture;
        QVERIFY(live.Init(videoConfig()));
        QVERIFY(live.StartLive(serverConfig(port)));
        capture.restore();
        RtspTest::Client client;
        QVERIFY(client.connectTo(port));
        QCOMPARE(client.playTcp(url(port)).status, 200);
        const int before = m_source.taken();
        int channel = 0;
        QByteArray packet;
        // 400 ms is about ten ticks at 25 frames per second, so silence here is not just a tick
        // that has yet to come.
        QVERIFY(!client.readInterleaved(channel, packet, 400));
        QVERIFY2(m_source.taken() > before, "ticks ran");
        m_source.show(makeFrame(640, 480));
        QVERIFY(client.readInterleaved(channel, packet, 3000));
    }

    // Independent clients at the fixed port: ffprobe and ffmpeg over TCP and
    // UDP, GStreamer over both.
    void clients()
    {
        ScreenLive &live = ScreenLive::Instance();
        m_source.show(makeFrame(640, 480));
        StdoutCapture capture;
        QVERIFY(live.Init(videoConfig()));
        QVERIFY(live.StartLive(serverConfig(8554)));
        const QString u = url(8554);
        QTemporaryDir dir;
        const QString out = dir.filePath("out.h264");

        const Run probe = runTool("ffprobe", {"-v", "error", "-rtsp_transport", "tcp",
                                              "-show_entries", "stream=codec_name,width,height",
                                              "-of", "csv=p=0", u});
        QCOMPARE(probe.exitCode, 0);
        QCOMPARE(probe.out.trimmed(), QByteArray("h264,640,480"));

        // At debug level ffprobe prints the session description to its error output, where the
        // rtpmap line and the parameter sets are picked up.
        const Run debug = runTool("ffprobe", {"-v", "debug", "-rtsp_transport", "tcp", u});
        QCOMPARE(debug.exitCode, 0);
        QVERIFY(debug.err.contains("a=rtpmap:96 H264/90000"));
        const QByteArray sprop = RtspTest::spropToAnnexB(debug.err);
        QVERIFY(!sprop.isEmpty());

        const Run record = runTool("ffmpeg", {"-v", "error", "-rtsp_transport", "udp", "-i", u,
                                              "-frames:v", "101", "-c", "copy", "-y", out});
        QVERIFY2(record.exitCode == 0, record.err.constData());
        const Run types = runTool("ffprobe", {"-v", "error", "-show_entries", "frame=pict_type",
                                              "-of", "csv=p=0", out});
        QCOMPARE(types.exitCode, 0);
        const QList<QByteArray> pict = types.out.trimmed().split('\n');
        QCOMPARE(pict.size(), 101);
        for (int i = 0; i < pict.size(); ++i)
            QCOMPARE(pict[i].trimmed(), QByteArray(i % 50 == 0 ? "I" : "P"));

        // The in-band SPS equals the announced one.
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stream = file.readAll();
        // The search starts at offset 4 to pass over the first start code; the cut at the next one
        // leaves the SPS alone. The explicit length is needed because the literal begins with zero
        // bytes.
        QVERIFY(stream.startsWith(sprop.left(sprop.indexOf(QByteArray("\0\0\0\1", 4), 4))));

        // The picture keeps its orientation: red on top.
        const Run pixel = runTool("ffmpeg", {"-v", "error", "-i", out, "-frames:v", "1", "-f",
                                             "rawvideo", "-pix_fmt", "rgb24", "-"});
        QCOMPARE(pixel.exitCode, 0);
        QVERIFY(pixel.out.size() >= 3);
        // Lossy coding shifts the colours slightly, hence limits of 230 and 25 in place of 255 and
        // 0.
        QVERIFY2(uint8_t(pixel.out[0]) > 230 && uint8_t(pixel.out[1]) < 25 &&
                     uint8_t(pixel.out[2]) < 25,
                 qPrintable(QString("%1 %2 %3")
                                .arg(uint8_t(pixel.out[0]))
                                .arg(uint8_t(pixel.out[1]))
                                .arg(uint8_t(pixel.out[2]))));
        // Byte offset of the first pixel in the bottom row: 479 * 640 * 3 = 919680. Its third byte
        // is blue.
        const int last = (480 - 1) * 640 * 3;
        QVERIFY(uint8_t(pixel.out[last + 2]) > 230 && uint8_t(pixel.out[last]) < 25);

        if (QStandardPaths::findExecutable("gst-launch-1.0").isEmpty())
            QSKIP("gst-launch-1.0 is not installed (gstreamer1.0-tools)");
        for (const QString protocols : {"tcp", "udp"}) {
            const Run gst = runTool(
                "gst-launch-1.0",
                {"-q", "rtspsrc", "location=" + u, "protocols=" + protocols, "latency=0", "!",
                 "rtph264depay", "!", "h264parse", "!", "avdec_h264", "!", "fakesink",
                 "num-buffers=60"});
            QVERIFY2(gst.exitCode == 0, (protocols + ": " + gst.err).toUtf8().constData());
        }
        // Stopped before the output is read, so that the stop line is part of the text.
        live.StopLive();
        const QString text = capture.text();
        capture.restore();
        QVERIFY2(text.startsWith("RTSP Server start: rtsp://127.0.0.1:8554/live \n"),
                 qPrintable(text));
        QVERIFY(text.contains("RTSP Client: 1\n"));
        QVERIFY(text.contains("RTSP Client: 0\n"));
        QVERIFY(text.endsWith("RTSP Server stop. \n"));
    }

    // The camera's size changes mid-run: the stream keeps the configured one.
    void sizeChangeKeepsStreamSize()
    {
        ScreenLive &live = ScreenLive::Instance();
        m_source.show(makeFrame(640, 480));
        const uint16_t port = RtspTest::freePort();
        StdoutCapture capture;
        QVERIFY(live.Init(videoConfig()));
        QVERIFY(live.StartLive(serverConfig(port)));
        capture.restore();
        QTemporaryDir dir;
        const QString out = dir.filePath("out.h264");
        QProcess recorder;
        // Started directly, as runTool() would block until the end and the frame has to change
        // while ffmpeg is recording.
        recorder.start("ffmpeg", {"-v", "error", "-rtsp_transport", "tcp", "-i", url(port),
                                  "-frames:v", "30", "-c", "copy", "-y", out});
        QVERIFY(recorder.waitForStarted(5000));
        // 30 frames take about 1.2 s at 25 per second, so a change after half a second is meant to
        // fall inside the recording.
        QTest::qWait(500);
        m_source.show(makeFrame(800, 600));
        if (!recorder.waitForFinished(20000)) {
            // Ended before QFAIL, which returns from the case.
            recorder.kill();
            recorder.waitForFinished(5000);
            QFAIL("ffmpeg did not finish");
        }
        QCOMPARE(recorder.exitCode(), 0);
        const Run sizes = runTool("ffprobe", {"-v", "error", "-show_entries", "frame=width,height",
                                              "-of", "csv=p=0", out});
        const QList<QByteArray> lines = sizes.out.trimmed().split('\n');
        // A stream copy may end one frame past the count on a busy machine.
        QVERIFY2(lines.size() >= 30, qPrintable(QString::number(lines.size())));
        for (const QByteArray &line : lines)
            QCOMPARE(line.trimmed(), QByteArray("640,480"));
    }
};

TV_TEST_MAIN(TestScreenLive)
#include "tst_screenlive.moc"
