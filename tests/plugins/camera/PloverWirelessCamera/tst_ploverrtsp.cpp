/*
 * Streams from a local RTSP server through the Plover camera plug-in, with a fake control peer
 * beside it, and checks which pictures reach the live and still callbacks and when the stream
 * thread ends. A typical test starts a server, opens the camera on its port with openCamera, calls
 * Play and blocks on Deliveries until enough pictures have come. Deliveries is shared between the
 * test and the plug-in's callbacks, so its fields are read under its mutex while the stream runs.
 * It has to outlive the stream, because the plug-in holds a bare pointer to it; the scope guards
 * therefore close the camera first.
 */
#include "conformance.h"
#include "fakeplovercontrol.h"
#include "fixtures.h"
#include "kxdata.h"
#include "plovertestsupport.h"
#include "rtspserverpeer.h"
#include "testkit.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <condition_variable>
#include <memory>
#include <mutex>

using ORVIK::GENERAL::KxData;
using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;
using TvTest::CameraConformance;
using TvTest::ConformanceCheck;
using TvTest::FakePloverControl;
using TvTest::kPloverDeviceName;
using TvTest::kPloverHandle;
using TvTest::PloverPlugin;
using TvTest::RtspServerPeer;

// Lets a ConformanceCheck travel through the data table from conformance_data to QFETCH. The macro
// has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(ConformanceCheck)

namespace {

// Upper limit for one wait. The waits return as soon as their condition holds, so a large value
// costs time only when a test fails.
const int kFrameBoundMs = 20000;

// What reached the two callbacks, in order: "L" live, "S" still.
struct Deliveries
{
    std::mutex mutex;
    std::condition_variable changed;
    QString events;
    QByteArray firstLive;
    QSize lastSize;
    QList<const void *> liveObjects; // distinct, in order of appearance
    int live = 0;
    // Stills are owned here, as the destructor deletes them. Live objects are just remembered by
    // address and must not be deleted.
    QList<KxData *> stills;

    ~Deliveries() { qDeleteAll(stills); }

    static bool onLive(void *context, KxData *frame)
    {
        auto *d = static_cast<Deliveries *>(context);
        std::lock_guard<std::mutex> lock(d->mutex);
        if (frame) {
            // The bytes are copied, because the plug-in refills the same object for later pictures
            // and a kept pointer would show a newer one.
            if (d->firstLive.isEmpty())
                d->firstLive = QByteArray(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len));
            d->lastSize = QSize(frame->m_width, frame->m_height);
            if (!d->liveObjects.contains(frame))
                d->liveObjects.append(frame);
            ++d->live;
        }
        // A null frame is noted as N but leaves the live count, the size and the object list
        // alone, so waitLive counts real pictures.
        d->events += frame ? 'L' : 'N';
        d->changed.notify_all();
        return true;
    }

    static bool onStill(void *context, KxData *frame)
    {
        auto *d = static_cast<Deliveries *>(context);
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stills.append(frame);
        d->events += 'S';
        d->changed.notify_all();
        return true;
    }

    // Waits until pred holds or the time is up, and returns what pred says at that moment. pred
    // runs with the mutex held: it may read the fields directly, but calling liveCount() from it
    // would lock the same non-recursive mutex twice.
    template <class Pred>
    bool waitFor(Pred pred, int boundMs = kFrameBoundMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&]() { return pred(*this); });
    }

    // The count runs from the first picture of the test, not from this call. To wait for new
    // pictures, add to liveCount(), as restartsNeverOverlap does.
    bool waitLive(int count, int boundMs = kFrameBoundMs)
    {
        return waitFor([count](Deliveries &d) { return d.live >= count; }, boundMs);
    }

    int liveCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return live;
    }
};

// Returns the standard output, or an empty array when the program does not start or overruns the
// bound. Exit code and error output are not looked at, so callers have to judge the result by its
// content.
QByteArray runTool(const QString &program, const QStringList &arguments, int boundMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        // Waits for the killed process to go, so that the QProcess is not destroyed while its
        // program still runs.
        process.waitForFinished();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

} // namespace

class TestPloverRtsp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ffprobeReportsTheStream();
    void firstFrameMatchesFfmpeg();
    void captureTakesTheNextPicture();
    void streamChoice_data();
    void streamChoice();
    void sizeMismatchEndsTheThread();
    void sizeChangeKeepsTheLiveObject();
    void noStreamEndsTheThread();
    void endingWithAStoppedServer_data();
    void endingWithAStoppedServer();
    void restartsNeverOverlap();
    void conformance_data();
    void conformance();

private:
    // A plug-in configured for the peer and the server, opened, its
    // callbacks set to deliveries.
    bool openCamera(PloverPlugin &plugin, Deliveries &deliveries, quint16 rtspPort);

    // One control peer serves all tests, whereas the RTSP servers belong to the single tests,
    // which stop, suspend or replace them.
    FakePloverControl m_peer;
    TvTest::LogCapture m_log;
};

// A QSKIP here skips the tests of the whole class, so a machine that cannot run the RTSP server
// reports a reason and no failures.
void TestPloverRtsp::initTestCase()
{
    m_log.install();
    QVERIFY(m_peer.isListening());
    const QString why = RtspServerPeer::unavailableReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

// Reports failure by its return value, since a QVERIFY in a helper would leave just the helper and
// let the test go on. Both callbacks are set before the caller can Play, so the first picture is
// not missed.
bool TestPloverRtsp::openCamera(PloverPlugin &plugin, Deliveries &deliveries, quint16 rtspPort)
{
    plugin = TvTest::loadPlover(TvTest::ploverConfig(m_peer.port(), rtspPort));
    if (!plugin || plugin.camera->Open(kPloverDeviceName) != kPloverHandle)
        return false;
    plugin.camera->SetCallback(&deliveries, kPloverHandle, &Deliveries::onLive);
    plugin.camera->SetCaptureCallback(&deliveries, kPloverHandle, &Deliveries::onStill);
    return true;
}

void TestPloverRtsp::ffprobeReportsTheStream()
{
    if (QStandardPaths::findExecutable("ffprobe").isEmpty())
        QSKIP("ffprobe is not installed");
    RtspServerPeer server;
    QString why;
    QVERIFY2(server.start("h264-1080p", 0, &why), qPrintable(why));
    // With csv=p=0 ffprobe prints the bare values without a section name, which leaves one line to
    // compare once the line end is trimmed.
    const QByteArray out = runTool("ffprobe", {"-v", "error", "-rtsp_transport", "tcp",
                                               "-select_streams", "v", "-show_entries",
                                               "stream=codec_name,width,height", "-of", "csv=p=0",
                                               server.url()});
    QCOMPARE(out.trimmed(), QByteArray("h264,1920,1080"));
}

// FFmpeg and the plug-in each connect to the same server and decode a first picture to RGB24; the
// two are then compared sample by sample.
void TestPloverRtsp::firstFrameMatchesFfmpeg()
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        QSKIP("ffmpeg is not installed");
    RtspServerPeer server;
    QString why;
    QVERIFY2(server.start("h264-1080p", 0, &why), qPrintable(why));
    const QString ref = QDir::current().filePath("ref.raw");
    runTool("ffmpeg", {"-v", "error", "-y", "-rtsp_transport", "tcp", "-i", server.url(),
                       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", ref});
    const QByteArray expected = TvTest::readFileBytes(ref);
    // Also catches an ffmpeg run that failed or was killed, as runTool's result is ignored: one
    // whole picture is 1920 * 1080 * 3 = 6,220,800 bytes.
    QCOMPARE(expected.size(), 1920 * 1080 * 3);

    PloverPlugin plugin;
    Deliveries deliveries;
    QVERIFY(openCamera(plugin, deliveries, server.port()));
    // A failed QVERIFY returns from the test at once. The guard, declared after deliveries, then
    // runs before deliveries is destroyed, so the camera is closed while the callback context
    // still exists. On the passing path Close is called a second time.
    auto closer = qScopeGuard([&plugin]() { plugin.camera->Close(kPloverHandle); });
    QVERIFY(plugin.camera->Play(kPloverHandle));
    // Status 2 is expected as soon as Play returns, before any picture has been waited for.
    QCOMPARE(plugin.camera->GetDeviceStatus(kPloverHandle), 2);
    QVERIFY(deliveries.waitLive(1));
    QByteArray first;
    {
        // The stream is still running, so the lock is held just for the copy; onLive would block
        // on it during the long comparison below.
        std::lock_guard<std::mutex> lock(deliveries.mutex);
        first = deliveries.firstLive;
        QCOMPARE(deliveries.lastSize, QSize(1920, 1080));
    }
    QCOMPARE(first.size(), expected.size());
    // The pattern's noise field (bottom right, from 3/4 of the width and
    // height) differs from client to client; everything else is fixed but
    // for the encoder's rounding, which on a loaded machine (a frame encoded
    // under another rate) moves a few samples by more. A wrong conversion
    // (matrix, range, channel order) moves nearly every sample.
    qint64 total = 0, off = 0, samples = 0;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            // Three quarters of the size would be column 1440 and row 810. Starting at 1400 and
            // 800 also leaves out a margin of 40 columns and 10 rows beside the noise.
            if (x >= 1400 && y >= 800)
                continue;
            for (int c = 0; c < 3; ++c) {
                // Rows are packed without padding, three bytes to a pixel: x = 2, y = 1, c = 0
                // gives (1920 + 2) * 3 = 5766.
                const int i = (y * 1920 + x) * 3 + c;
                // The step through uchar matters where char is signed: 200 would be read as -56,
                // and its distance from 100 would come out as 156 instead of 100.
                const int d = qAbs(int(uchar(first.at(i))) - int(uchar(expected.at(i))));
                total += d;
                off += d > 2;
                ++samples;
            }
        }
    }
    const double mean = double(total) / double(samples), offShare = double(off) / double(samples);
    qInfo("first frame against FFmpeg's: mean difference %.3f, %.3f %% off by more than 2", mean, 100.0 * offShare);
    // The left-out corner has 520 * 280 pixels, so 5,784,000 samples are compared and about 28,920
    // of them may be off by more than 2.
    QVERIFY2(mean <= 0.5 && offShare <= 0.005,
             qPrintable(QString("mean difference %1, %2 % of samples off by more than 2")
                            .arg(mean)
                            .arg(100.0 * offShare)));
    // The unknown option is left to FFmpeg's dictionary and logged.
    QVERIFY(m_log.contains("option max_analyze_duration=10 not taken"));
    plugin.camera->Close(kPloverHandle);
}

void TestPloverRtsp::captureTakesTheNextPicture()
{
    RtspServerPeer server;
    QString why;
    QVERIFY2(server.start("h264-1080p", 0, &why), qPrintable(why));
    PloverPlugin plugin;
    Deliveries deliveries;
    QVERIFY(openCamera(plugin, deliveries, server.port()));
    auto closer = qScopeGuard([&plugin]() { plugin.camera->Close(kPloverHandle); });
    QVERIFY(plugin.camera->Play(kPloverHandle));
    QVERIFY(deliveries.waitLive(2));
    // Capture returns false here although the still does arrive, so success is judged by the
    // callback and not by this value.
    QVERIFY(!plugin.camera->Capture(kPloverHandle, 0));
    // Waits for two events after the still: in LLSLL the S is at index 2, and the size of 5
    // reaches 2 + 3.
    QVERIFY(deliveries.waitFor([](Deliveries &d) {
        const int s = d.events.indexOf('S');
        return s >= 0 && d.events.size() >= s + 3;
    }));
    // Closed before the lock is taken: a callback waiting for the mutex could keep the stream
    // thread from ending.
    plugin.camera->Close(kPloverHandle);
    std::lock_guard<std::mutex> lock(deliveries.mutex);
    // One still, in place of one live picture, with live pictures after it.
    QCOMPARE(deliveries.events.count('S'), 1);
    QVERIFY(deliveries.events.mid(deliveries.events.indexOf('S') + 1).startsWith("LL"));
    QCOMPARE(deliveries.stills.size(), 1);
    KxData *still = deliveries.stills.first();
    QVERIFY(still);
    // The still must be an object of its own, since Deliveries deletes it while the plug-in goes
    // on using the live one.
    QVERIFY(!deliveries.liveObjects.contains(still));
    QCOMPARE(QSize(still->m_width, still->m_height), QSize(1920, 1080));
    QCOMPARE(still->m_type, ORVIK::GENERAL::IMAGE_RGB24);
    QCOMPARE(still->m_len, uint64_t(1920 * 1080 * 3));
    QCOMPARE(deliveries.liveObjects.size(), 1);
}

void TestPloverRtsp::streamChoice_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QSize>("streamSize"); // set by SetCurrentPreviewSize when not 1080p
    QTest::newRow("audio first, then video") << "audio-first" << QSize(1920, 1080);
    QTest::newRow("two videos: the second") << "two-video" << QSize(1280, 720);
}

void TestPloverRtsp::streamChoice()
{
    QFETCH(QString, variant);
    QFETCH(QSize, streamSize);
    RtspServerPeer server;
    QString why;
    QVERIFY2(server.start(variant, 0, &why), qPrintable(why));
    PloverPlugin plugin;
    Deliveries deliveries;
    QVERIFY(openCamera(plugin, deliveries, server.port()));
    auto closer = qScopeGuard([&plugin]() { plugin.camera->Close(kPloverHandle); });
    QVERIFY(plugin.camera->Play(kPloverHandle));
    // The plug-in expects 1920 x 1080 at first, so a 1280 x 720 stream is refused by the size
    // check until the size is set.
    if (streamSize != QSize(1920, 1080)) {
        // The first stream would be 640 x 480: the size check names the one chosen.
        QVERIFY(m_log.waitFor("stream_width !=  pFrame->width", 1, kFrameBoundMs));
        QVERIFY(plugin.camera->SetCurrentPreviewSize(kPloverHandle, streamSize));
    }
    // In the two-video case pictures come without a second Play: setting the size is enough to
    // start the stream again.
    QVERIFY(deliveries.waitLive(3));
    plugin.camera->Close(kPloverHandle);
    std::lock_guard<std::mutex> lock(deliveries.mutex);
    QCOMPARE(deliveries.lastSize, streamSize);
}

void TestPloverRtsp::sizeMismatchEndsTheThread()
{
    RtspServerPeer server;
    QString why;
    QVERIFY2(server.start("h264-1080p", 0, &why), qPrintable(why));
    PloverPlugin plugin;
    Deliveries deliveries;
    QVERIFY(openCamera(plugin, deliveries, server.port()));
    auto closer = qScopeGuard([&plugin]() { plugin.camera->Close(kPloverHandle); });
    QVERIFY(plugin.camera->Play(kPloverHandle));
    QVERIFY(deliveries.waitLive(2));
    // Earlier tests provoke the same messages, and lines left over from them would satisfy the
    // waits below at once.
    m_log.clear();
    // The server goes on sending 1920 x 1080. The call still returns true; the mismatch shows up
    // later, in the stream thread.
    QVERIFY(plugin.camera->SetCurrentPreviewSize(kPloverHandle, QSize(1280, 720)));
    QVERIFY(m_log.waitFor("stream_width !=  pFrame->width", 1, kFrameBoundMs));
    QVERIFY(m_log.waitFor("RtspClentThread close", 1, kFrameBoundMs));
    // Polled, because the thread can still be counted for a moment after it has logged its closing
    // line.
    QTRY_COMPARE_WITH_TIMEOUT(plugin.object->property("runningThreads").toInt(), 0, kFrameBoundMs);
    const int seen = deliveries.liveCount();
    QTest::qWait(300);
    QCOMPARE(deliveries.liveCount(), seen);
    // The status stays 2 after the thread has ended by itself, so it does not tell whether
    // pictures are still coming.
    QCOMPARE(plugin.camera->GetDeviceStatus(kPloverHandle), 2);
    plugin.camera->Close(kPloverHandle);
}

void TestPloverRtsp::sizeChangeKeepsTheLiveObject()
{
    RtspServerPeer server;
    QString why;
    QVERIFY2(server.start("h264-1080p", 0, &why), qPrintable(why));
    // Kept for the restart below: the plug-in was configured with this port, so the second server
    // has to listen on it as well.
    const quint16 port = server.port();
    PloverPlugin plugin;
    Deliveries deliveries;
    QVERIFY(openCamera(plugin, deliveries, port));
    auto closer = qScopeGuard([&plugin]() { plugin.camera->Close(kPloverHandle); });
    QVERIFY(plugin.camera->Play(kPloverHandle));
    QVERIFY(deliveries.waitLive(2));
    server.stop();
    QVERIFY2(server.start("h264-720p", port, &why), qPrintable(why));
    QVERIFY(plugin.camera->SetCurrentPreviewSize(kPloverHandle, QSize(1280, 720)));
    QVERIFY(deliveries.waitFor([](Deliveries &d) { return d.lastSize == QSize(1280, 720); }));
    plugin.camera->Close(kPloverHandle);
    std::lock_guard<std::mutex> lock(deliveries.mutex);
    // The same object carried both sizes, so its address stays valid for the host while its width,
    // height and length change.
    QCOMPARE(deliveries.liveObjects.size(), 1);
    // After Close the preview size is the default QSize, which is invalid (-1 x -1), and not the
    // last size used.
    QCOMPARE(plugin.camera->GetCurrentPreviewIndex(kPloverHandle), QSize());
}

void TestPloverRtsp::noStreamEndsTheThread()
{
    // The control peer answers, nobody serves RTSP.
    quint16 port = 0;
    {
        // A short-lived peer is given a port and frees it when it goes out of scope, which leaves
        // a port number with no listener.
        FakePloverControl gone;
        port = gone.port();
    }
    PloverPlugin plugin;
    Deliveries deliveries;
    QVERIFY(openCamera(plugin, deliveries, port));
    auto closer = qScopeGuard([&plugin]() { plugin.camera->Close(kPloverHandle); });
    m_log.clear();
    // Play succeeds even with nobody listening, because the connection is made in the thread; the
    // failure appears in the log alone.
    QVERIFY(plugin.camera->Play(kPloverHandle));
    QVERIFY(m_log.waitFor("can't open the rtsp url ", 1, kFrameBoundMs));
    QTRY_COMPARE_WITH_TIMEOUT(plugin.object->property("runningThreads").toInt(), 0, kFrameBoundMs);
    QCOMPARE(deliveries.liveCount(), 0);
    plugin.camera->Close(kPloverHandle);
}

void TestPloverRtsp::endingWithAStoppedServer_data()
{
    // Each sequence is a list of steps separated by spaces that the test carries out in order. The
    // word delete matches no step in its loop and is handled after it.
    QTest::addColumn<QString>("sequence");
    QTest::newRow("Stop, then Close") << "stop close";
    QTest::newRow("Close") << "close";
    QTest::newRow("Pause, then Close") << "pause close";
    QTest::newRow("unload the plug-in") << "delete";
}

void TestPloverRtsp::endingWithAStoppedServer()
{
    QFETCH(QString, sequence);
    RtspServerPeer server;
    QString why;
    QVERIFY2(server.start("h264-1080p", 0, &why), qPrintable(why));
    PloverPlugin plugin;
    Deliveries deliveries;
    QVERIFY(openCamera(plugin, deliveries, server.port()));
    auto closer = qScopeGuard([&plugin]() { plugin.camera->Close(kPloverHandle); });
    QVERIFY(plugin.camera->Play(kPloverHandle));
    QVERIFY(deliveries.waitLive(2));
    // The server falls silent but is not stopped, so the stream thread has to be ended while it
    // waits for data that does not come.
    QVERIFY(server.suspend());
    QTest::qWait(200); // the thread now blocks in the network
    for (const QString &step : sequence.split(' ')) {
        if (step == "stop")
            plugin.camera->Stop(kPloverHandle);
        else if (step == "pause")
            QVERIFY(!plugin.camera->Pause(kPloverHandle));
        else if (step == "close")
            plugin.camera->Close(kPloverHandle);
    }
    if (sequence == "delete") {
        // Dismissed before the delete, as the guard would otherwise call Close through a camera
        // that no longer exists.
        closer.dismiss();
        delete plugin.object;
        // Resumed after the delete has returned, so the plug-in had to end its thread without any
        // help from the server.
        QVERIFY(server.resume());
        return;
    }
    // Read once without polling: the thread must be gone by the time Close returns, unlike a
    // thread that ends by itself.
    QCOMPARE(plugin.object->property("runningThreads").toInt(), 0);
    const int seen = deliveries.liveCount();
    QVERIFY(server.resume());
    QTest::qWait(300);
    // Data flowing again must not bring a late picture to a callback of a closed camera.
    QCOMPARE(deliveries.liveCount(), seen);
}

// Alternates Play on even rounds with a size change on odd ones, ten starts in all, each asked for
// while the previous stream is running.
void TestPloverRtsp::restartsNeverOverlap()
{
    RtspServerPeer server;
    QString why;
    QVERIFY2(server.start("h264-1080p", 0, &why), qPrintable(why));
    PloverPlugin plugin;
    Deliveries deliveries;
    QVERIFY(openCamera(plugin, deliveries, server.port()));
    auto closer = qScopeGuard([&plugin]() { plugin.camera->Close(kPloverHandle); });
    for (int i = 0; i < 10; ++i) {
        const int seen = deliveries.liveCount();
        if (i % 2 == 0)
            QVERIFY(plugin.camera->Play(kPloverHandle));
        else
            QVERIFY(plugin.camera->SetCurrentPreviewSize(kPloverHandle, QSize(1920, 1080)));
        QVERIFY2(deliveries.waitLive(seen + 1), qPrintable(QString("restart %1").arg(i)));
    }
    plugin.camera->Close(kPloverHandle);
    // A peak of 2 would mean that a new thread had started before the old one was finished.
    QCOMPARE(plugin.object->property("peakThreads").toInt(), 1);
    QCOMPARE(plugin.object->property("runningThreads").toInt(), 0);
}

void TestPloverRtsp::conformance_data()
{
    QTest::addColumn<ConformanceCheck>("check");
    for (ConformanceCheck c : CameraConformance::checks())
        QTest::newRow(qPrintable(CameraConformance::name(c))) << c;
}

void TestPloverRtsp::conformance()
{
    QFETCH(ConformanceCheck, check);
    // Shared, because the callbacks stored in the subject capture it by value and may need the
    // server as long as they exist.
    auto server = std::make_shared<RtspServerPeer>();
    QString why;
    QVERIFY2(server->start("h264-1080p", 0, &why), qPrintable(why));
    const quint16 port = server->port();
    // Loaded but not opened: the conformance run gets the camera and the device name and works
    // from there.
    const PloverPlugin plugin = TvTest::loadPlover(TvTest::ploverConfig(m_peer.port(), port));
    QVERIFY2(plugin, qPrintable(plugin.error));

    TvTest::CameraSubject s;
    s.label = QStringLiteral("PloverWirelessCamera");
    s.camera = plugin.camera;
    s.deviceName = QString::fromLatin1(kPloverDeviceName);
    s.boundMs = kFrameBoundMs;
    // The camera leaving the network and a failing stream look alike here:
    // the server goes away.
    s.failStream = [server]() {
        server->stop();
        return true;
    };
    s.unplug = s.failStream;
    // The order matters: the new server must be up on the old port before the size is set, since
    // setting it reconnects. If the server fails to start, the size is left alone and false is
    // returned.
    s.changeSize = [server, port](ICamera *camera, DeviceHandle handle) {
        server->stop();
        return server->start("h264-720p", port) &&
               camera->SetCurrentPreviewSize(handle, QSize(1280, 720));
    };
    const TvTest::ConformanceResult r = CameraConformance::run(s, check);
    // A skipped check counts as a failure here, so the subject has to supply what each check asks
    // for.
    QVERIFY2(!r.skipped, qPrintable(r.reason));
    QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join("; ")));
}

TV_TEST_MAIN(TestPloverRtsp)
#include "tst_ploverrtsp.moc"
