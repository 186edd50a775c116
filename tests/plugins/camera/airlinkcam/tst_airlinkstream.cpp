// Live frames and stills of the HD Wi-Fi camera: wlpp-fakecam streams its
// own H.264 and sends a JPEG still, on 127.0.0.1:80 in a private network
// namespace.

#include "airlinktestsupport.h"
#include "framerecorder.h"
#include "peerprocess.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char kDevice[] = "Orvik HD Wi-Fi Camera";

// Holds the newest accessory values for the test to poll, under a mutex because the callback may
// come on another thread.
struct InfoRecorder
{
    std::mutex mutex;
    int calls = 0;
    QString magnification;
    QString brightness;

    // The context is typed as QObject but is the address of m_info given at registration.
    // InfoRecorder is no QObject, so the pointer may only be cast back.
    static bool onInfo(QObject *context, const QString &magnification, const QString &brightness)
    {
        auto *r = reinterpret_cast<InfoRecorder *>(context);
        std::lock_guard<std::mutex> lock(r->mutex);
        ++r->calls;
        r->magnification = magnification;
        r->brightness = brightness;
        return true;
    }
};

} // namespace

// Qt Test runs the slots in the order declared, and they share one open camera. liveFrameIsReused
// leaves it playing, which accessoryMessages needs, and stopEndsCallbacks stops it, so the order
// matters.
class TstAirlinkStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveFrameIsReused();
    void oneStillForTwoCaptures();
    void accessoryMessages();
    void stopEndsCallbacks();
    void cleanupTestCase();

private:
    QTemporaryDir m_dir;
    TvTest::PeerProcess m_camera;
    TvTest::AirlinkPlugin m_plugin;
    TvTest::FrameRecorder m_recorder;
    InfoRecorder m_info;
    ORVIK::INTERFACES::DeviceHandle m_handle = 0;
};

void TstAirlinkStream::initTestCase()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
    QVERIFY(m_dir.isValid());
    // Smaller than the 4608 x 3456 that oneStillForTwoCaptures asks for, so a picture of that size
    // cannot be this file passed through unchanged.
    QImage still(2592, 1944, QImage::Format_RGB888);
    still.fill(QColor(200, 40, 90));
    const QString stillPath = m_dir.filePath("still.jpg");
    QVERIFY(still.save(stillPath, "jpg"));
    QString why;
    QVERIFY2(m_camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--port", "80", "--still", stillPath,
                                                              "--frame-interval", "20", "--log",
                                                              m_dir.filePath("camera.log"), "--comdmicx",
                                                              "810107A1320432FF"}, &why),
             qPrintable(why));
    m_plugin = TvTest::loadAirlink(QByteArray(R"({"ip":"127.0.0.1","bitrate":1024})"));
    QVERIFY2(m_plugin, qPrintable(m_plugin.error));
    m_handle = m_plugin.camera->Open(QString::fromLatin1(kDevice));
    QVERIFY(m_handle != 0);
    // Registered before the first Play so that early frames are recorded too. The recorders are
    // passed by address and must outlive the callbacks.
    m_plugin.camera->SetCallback(&m_recorder, m_handle, &TvTest::FrameRecorder::onLive);
    m_plugin.camera->SetCaptureCallback(&m_recorder, m_handle, &TvTest::FrameRecorder::onStill);
    m_plugin.camera->SetMicroscopeInfoCallback(&m_info, m_handle, &InfoRecorder::onInfo);
}

void TstAirlinkStream::liveFrameIsReused()
{
    QVERIFY(m_plugin.camera->SetCurrentPreviewSize(m_handle, QSize(640, 480)));
    QVERIFY(m_plugin.camera->Play(m_handle));
    QCOMPARE(m_plugin.camera->GetDeviceStatus(m_handle), 2);
    QVERIFY(m_recorder.waitLive(3));
    const TvTest::FrameRecorder::Frame first = m_recorder.lastLive();
    QCOMPARE(first.size, QSize(640, 480));
    QCOMPARE(first.rgb.size(), 640 * 480 * 3);

    m_plugin.camera->Stop(m_handle);
    QCOMPARE(m_plugin.camera->GetDeviceStatus(m_handle), 3);
    QVERIFY(m_plugin.camera->SetCurrentPreviewSize(m_handle, QSize(320, 240)));
    QVERIFY(m_plugin.camera->Play(m_handle));
    // Waits for the size, not for a count: until the first new frame arrives, lastLive can still
    // return a 640 x 480 one from before the Stop.
    const bool resized = QTest::qWaitFor([&]() { return m_recorder.lastLive().size == QSize(320, 240); }, 15000);
    QVERIFY(resized);
    const TvTest::FrameRecorder::Frame second = m_recorder.lastLive();
    QCOMPARE(second.rgb.size(), 320 * 240 * 3);
    QCOMPARE(second.object, first.object);
    std::lock_guard<std::mutex> lock(m_recorder.mutex);
    for (const TvTest::FrameRecorder::Frame &frame : m_recorder.live)
        QCOMPARE(frame.object, first.object);
}

void TstAirlinkStream::oneStillForTwoCaptures()
{
    QVERIFY(m_plugin.camera->SetCurrentCaptureSize(m_handle, QSize(4608, 3456)));
    // Capture is expected to return false even though a picture follows through onStill. Both
    // requests go out before any wait for a picture.
    QVERIFY(!m_plugin.camera->Capture(m_handle, 0));
    QVERIFY(!m_plugin.camera->Capture(m_handle, 0));
    QVERIFY(QTest::qWaitFor([&]() { return m_recorder.stillCount() >= 1; }, 15000));
    // The second still picture (of the second request) arrives and is dropped.
    QTest::qWait(300);
    QCOMPARE(m_recorder.stillCount(), 1);
    std::lock_guard<std::mutex> lock(m_recorder.mutex);
    const ORVIK::GENERAL::KxData *still = m_recorder.stills.first();
    QVERIFY(still);
    QCOMPARE(QSize(still->m_width, still->m_height), QSize(4608, 3456));
    QCOMPARE(still->m_len, quint64(4608) * 3456 * 3);
}

void TstAirlinkStream::accessoryMessages()
{
    // Polled while streaming.
    QVERIFY(QTest::qWaitFor([&]() {
        // Two calls show that the polling repeats; one could be a single answer at the start.
        std::lock_guard<std::mutex> lock(m_info.mutex);
        return m_info.calls >= 2;
    }, 15000));
    {
        std::lock_guard<std::mutex> lock(m_info.mutex);
        QCOMPARE(m_info.magnification, QStringLiteral("4"));
        QCOMPARE(m_info.brightness, QStringLiteral("50"));
    }
    // Called with m_info.mutex released, so that onInfo is not held up. The log is read once
    // without waiting, so the message has to be there when this call returns.
    m_plugin.camera->SetMicroscopeBrightness(m_handle, 32);
    QFile log(m_dir.filePath("camera.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The backslashes are real characters in this raw string, as the log holds the message as JSON
    // text inside a JSON string. msg_len counts hex digits: 14 for seven bytes.
    QVERIFY(log.readAll().contains(R"(\"comdmicx\":{\"msg_str\":\"810102022025FF\",\"msg_len\":14})"));
}

void TstAirlinkStream::stopEndsCallbacks()
{
    m_plugin.camera->Stop(m_handle);
    int count = 0;
    {
        // Counted once Stop has returned, so a frame delivered during Stop is allowed. The lock is
        // dropped before the wait so that a late callback can still be counted.
        std::lock_guard<std::mutex> lock(m_recorder.mutex);
        count = m_recorder.liveCount;
    }
    QTest::qWait(200);
    std::lock_guard<std::mutex> lock(m_recorder.mutex);
    QCOMPARE(m_recorder.liveCount, count);
}

void TstAirlinkStream::cleanupTestCase()
{
    // Qt Test calls this slot even when initTestCase was skipped or failed, and then there may be
    // no handle to close.
    if (m_plugin && m_handle)
        m_plugin.camera->Close(m_handle);
    // While the application exists: the plug-in ends the link's threads.
    delete m_plugin.object;
    m_plugin = TvTest::AirlinkPlugin();
}

TV_TEST_MAIN(TstAirlinkStream)
#include "tst_airlinkstream.moc"
