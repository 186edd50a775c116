// Opening and closing the HD Wi-Fi camera against wlpp-fakecam on
// 127.0.0.1:80, inside a private network namespace (the port is fixed).

#include "airlinktestsupport.h"
#include "conformance.h"
#include "framerecorder.h"
#include "logcapture.h"
#include "peerprocess.h"
#include "q_link.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Points the plug-in at the local test camera. The rows that expect a connection, and the tests
// that need a working login, use this configuration.
const QByteArray kLoopbackConfig = R"({"ip":"127.0.0.1"})";

// Exists only so that the probes below have a callback to register; it ignores its arguments.
int noListener(void *, int, int, int, int, int, q_link_media_record *)
{
    return 0;
}

// True while "listener_one" and decoder 100 are taken (by the plug-in).
bool linkObjectsTaken()
{
    // Registering a name that is already in use returns 1. If the registration succeeds instead,
    // it is undone at once, so that the probe does not itself occupy the name the plug-in needs.
    const bool listenerTaken = q_link_md_add_listener("listener_one", &noListener, nullptr) == 1;
    if (!listenerTaken)
        q_link_md_remove_listener("listener_one");
    // Both probes run even if the first one already settles the answer. This function is not the
    // negation of linkObjectsFree: when just one of the two objects is held, both functions return
    // false.
    const int decoder = q_link_dec_open(100, "{\"pix_fmt\":\"RGB888\"}");
    if (decoder == 0)
        q_link_dec_close(100);
    return listenerTaken && decoder == Q_LINK_DECODER_KEY;
}

// Takes each object and gives it back immediately, so a true result leaves the link as it was and
// the plug-in can open again. The listener is removed before the decoder is tried, so an early
// return leaves nothing registered.
bool linkObjectsFree()
{
    if (q_link_md_add_listener("listener_one", &noListener, nullptr) != 0)
        return false;
    q_link_md_remove_listener("listener_one");
    if (q_link_dec_open(100, "{}") != 0)
        return false;
    q_link_dec_close(100);
    return true;
}

// Counts the connections the test camera has logged, one JSON object per line. The empty piece
// after the last newline parses to an empty object and adds nothing. A log that cannot be opened
// also gives 0, so an expected 0 means something only because startCamera was verified first.
// Callers end the camera before reading, so that its last lines are in the file.
int accepts(const QString &logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        n += QJsonDocument::fromJson(line).object().value("event").toString() == QLatin1String("accept") ? 1 : 0;
    return n;
}

// An environment variable set for one scope.
class EnvironmentValue
{
public:
    // The old value is read in the initialiser list, before the body overwrites it. The name is
    // kept as a bare pointer and used again in the destructor, so it has to outlive the object;
    // the string literals passed here do.
    EnvironmentValue(const char *name, const QByteArray &value) : m_name(name), m_was(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentValue() { qputenv(m_name, m_was); }

private:
    const char *m_name;
    QByteArray m_was;
};

} // namespace

// Lets a check travel through addColumn and QFETCH, which store their values by meta type. The
// macro has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(TvTest::ConformanceCheck)

class TstAirlinkOpen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openCloseOpen();
    void otherNameSendsNothing();
    void refusedAddresses_data();
    void refusedAddresses();
    void simulatedCamera_data();
    void simulatedCamera();
    void nothingOnPort80();
    void loginNeverAnswered();
    void lostSessionIsReported();
    void conformance_data();
    void conformance();
    void cleanupTestCase();

private:
    bool startCamera(TvTest::PeerProcess &camera, const QStringList &extra = {});
    // Log of the camera started last; startCamera replaces it, and accepts reads it.
    QString m_logPath;
    QTemporaryDir m_dir;
    TvTest::LogCapture m_log;
};

void TstAirlinkOpen::initTestCase()
{
    // A skip in initTestCase makes Qt skip the remaining tests too, so nothing tries to use port
    // 80 outside the namespace.
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
    m_log.install();
    QVERIFY(m_dir.isValid());
}

bool TstAirlinkOpen::startCamera(TvTest::PeerProcess &camera, const QStringList &extra)
{
    // Each start gets a log file of its own. accepts therefore counts connections to one camera
    // and not those left over from an earlier test or data row.
    static int runs = 0;
    m_logPath = m_dir.filePath(QStringLiteral("camera-%1.log").arg(++runs));
    QString why;
    const bool started = camera.start(QStringLiteral(TV_WLPP_FAKECAM),
                                      QStringList{"--port", "80", "--log", m_logPath} + extra, &why);
    // The reason is printed here because callers see only a bool. It goes through "%s" so that a
    // percent sign in the text is not read as a format.
    if (!started)
        qWarning("%s", qPrintable(why));
    return started;
}

void TstAirlinkOpen::openCloseOpen()
{
    TvTest::PeerProcess camera;
    QVERIFY(startCamera(camera));
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(kLoopbackConfig);
    QVERIFY2(plugin, qPrintable(plugin.error));
    const QString name = QString::fromLatin1(TvTest::kAirlinkDeviceName);

    const auto first = plugin.camera->Open(name);
    QCOMPARE(first, ORVIK::INTERFACES::DeviceHandle(1000));
    QCOMPARE(plugin.camera->GetDeviceStatus(first), 1);
    QCOMPARE(plugin.camera->GetTriggerMode(first), 1);
    // Checked while the camera is open: Open has to hold both the listener and the decoder, or the
    // check for their release after Close would prove nothing.
    QVERIFY(linkObjectsTaken());
    QVERIFY(m_log.contains(QStringLiteral("login success:")));
    plugin.camera->Close(first);
    QCOMPARE(plugin.camera->GetDeviceStatus(first), 0);
    // Both objects have fixed names, so a Close that kept either one would get in the way of the
    // second Open below.
    QVERIFY(linkObjectsFree());

    const auto second = plugin.camera->Open(name);
    // One higher than the first handle: closing a camera does not make its number available again,
    // so a stale handle cannot refer to the new session.
    QCOMPARE(second, ORVIK::INTERFACES::DeviceHandle(1001));
    QVERIFY(linkObjectsTaken());
    plugin.camera->Close(second);
    QVERIFY(m_log.contains(QStringLiteral("AirlinkcamPlugin close")));
}

void TstAirlinkOpen::otherNameSendsNothing()
{
    TvTest::PeerProcess camera;
    QVERIFY(startCamera(camera));
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(kLoopbackConfig);
    QVERIFY2(plugin, qPrintable(plugin.error));
    // An unknown device name returns handle 0. The camera is running meanwhile, so a connection
    // attempt would succeed and be counted, not go unnoticed.
    QCOMPARE(plugin.camera->Open(QStringLiteral("other")), 0u);
    QCOMPARE(plugin.camera->ValidDeviceCount(), 1);
    // The result is ignored; the call is here only because it must not cause a connection either.
    plugin.camera->GetDeviceName(0);
    // A connection would be logged by now: the camera is closed first.
    QVERIFY(camera.closeInput());
    QCOMPARE(accepts(m_logPath), 0);
}

void TstAirlinkOpen::refusedAddresses_data()
{
    QTest::addColumn<QByteArray>("config");
    // The first three rows fail on form alone: an IPv6 address, a name that would need resolving,
    // and a leading blank that is not trimmed. The last row is a well-formed IPv4 address, refused
    // because it lies outside loopback.
    QTest::newRow("IPv6 loopback") << QByteArray(R"({"ip":"::1"})");
    QTest::newRow("host name") << QByteArray(R"({"ip":"localhost"})");
    QTest::newRow("blank around") << QByteArray(R"({"ip":" 127.0.0.1"})");
    QTest::newRow("not loopback under simulation") << QByteArray(R"({"ip":"192.0.2.9"})");
}

void TstAirlinkOpen::refusedAddresses()
{
    QFETCH(QByteArray, config);
    TvTest::PeerProcess camera;
    QVERIFY(startCamera(camera));
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(config);
    QVERIFY2(plugin, qPrintable(plugin.error));
    // Clears what loading the plug-in logged, so that the two checks below speak about Open alone.
    m_log.clear();
    QCOMPARE(plugin.camera->Open(QString::fromLatin1(TvTest::kAirlinkDeviceName)), 0u);
    QVERIFY(m_log.contains(QStringLiteral("AirlinkcamPlugin:")));
    // This text belongs to a login attempt. Its absence, together with zero accepted connections,
    // shows that the address was rejected before anything was dialled.
    QVERIFY(!m_log.contains(QStringLiteral("login string:")));
    QVERIFY(camera.closeInput());
    QCOMPARE(accepts(m_logPath), 0);
}

void TstAirlinkOpen::simulatedCamera_data()
{
    QTest::addColumn<QByteArray>("simulated"); // TV_SIMULATED_DEVICES
    QTest::addColumn<QByteArray>("knob");      // TV_SIM_AIRLINKCAM
    QTest::addColumn<bool>("writeConfig");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("accepted"); // by the camera on 127.0.0.1:80: the probe and the session
    QTest::newRow("simulated, other address") << QByteArray("1") << QByteArray("1") << true
                                              << QByteArray(R"({"ip":"192.0.2.9"})") << 0;
    QTest::newRow("simulated, no configuration") << QByteArray("1") << QByteArray("1") << false << QByteArray() << 0;
    // The most telling of the simulated rows: the configured address is that of the running test
    // camera, yet it must see no connection, because the plug-in uses its own camera instead.
    QTest::newRow("simulated, loopback address") << QByteArray("1") << QByteArray("1") << true << kLoopbackConfig << 0;
    // The same configuration with the knob at 0 reaches the test camera twice, once for the probe
    // and once for the session.
    QTest::newRow("knob 0: the configured camera") << QByteArray("1") << QByteArray("0") << true << kLoopbackConfig << 2;
    QTest::newRow("devices not simulated: the configured camera")
        << QByteArray() << QByteArray("1") << true << kLoopbackConfig << 2;
}

// With simulated devices the plug-in serves its own camera on loopback and
// dials nothing else; without them, or with its knob at 0, the configured one.
void TstAirlinkOpen::simulatedCamera()
{
    QFETCH(QByteArray, simulated);
    QFETCH(QByteArray, knob);
    QFETCH(bool, writeConfig);
    QFETCH(QByteArray, config);
    QFETCH(int, accepted);
    TvTest::PeerProcess camera;
    QVERIFY(startCamera(camera));
    // Set before the plug-in is loaded and declared outside the inner block, so both variables
    // keep their values until the plug-in object has gone.
    const EnvironmentValue simulatedDevices("TV_SIMULATED_DEVICES", simulated);
    const EnvironmentValue simulatedAirlink("TV_SIM_AIRLINKCAM", knob);
    {
        // A null pointer means that there is no configuration file at all, which is a different
        // case from a file with empty content. The inner block ends the plug-in object's life
        // before the connections are counted.
        const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(writeConfig ? &config : nullptr);
        QVERIFY2(plugin, qPrintable(plugin.error));
        const auto handle = plugin.camera->Open(QString::fromLatin1(TvTest::kAirlinkDeviceName));
        QVERIFY(handle != 0);
        TvTest::FrameRecorder recorder;
        plugin.camera->SetCallback(&recorder, handle, &TvTest::FrameRecorder::onLive);
        QVERIFY(plugin.camera->Play(handle));
        // Waiting for three live frames shows that the stream runs in every row, whichever camera
        // serves it; a handle alone would only prove the login.
        QVERIFY(recorder.waitLive(3));
        plugin.camera->Stop(handle);
        plugin.camera->Close(handle);
    }
    QVERIFY(camera.closeInput());
    QCOMPARE(accepts(m_logPath), accepted);
}

void TstAirlinkOpen::nothingOnPort80()
{
    // No camera is started here. Open must give up at the probe, so the log may not even show a
    // login attempt.
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(kLoopbackConfig);
    QVERIFY2(plugin, qPrintable(plugin.error));
    m_log.clear();
    QCOMPARE(plugin.camera->Open(QString::fromLatin1(TvTest::kAirlinkDeviceName)), 0u);
    QVERIFY(!m_log.contains(QStringLiteral("login string:")));
}

void TstAirlinkOpen::loginNeverAnswered()
{
    TvTest::PeerProcess camera;
    // The camera accepts the connection but leaves the login unanswered, so the probe passes and
    // the failure comes one step later than in nothingOnPort80.
    QVERIFY(startCamera(camera, {"--ignore-login"}));
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(kLoopbackConfig);
    QVERIFY2(plugin, qPrintable(plugin.error));
    m_log.clear();
    QCOMPARE(plugin.camera->Open(QString::fromLatin1(TvTest::kAirlinkDeviceName)), 0u);
    QVERIFY(m_log.contains(QStringLiteral("login string:")));
    QVERIFY(!m_log.contains(QStringLiteral("login success:")));
    // A failed Open has no handle to close, so it has to release the listener and the decoder
    // itself.
    QVERIFY(linkObjectsFree());
}

void TstAirlinkOpen::lostSessionIsReported()
{
    // Login, exposure, open_stream, then the test's request: the camera
    // ends the session on the fourth.
    TvTest::PeerProcess camera;
    QVERIFY(startCamera(camera, {"--close-after", "4"}));
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(kLoopbackConfig);
    QVERIFY2(plugin, qPrintable(plugin.error));
    const auto handle = plugin.camera->Open(QString::fromLatin1(TvTest::kAirlinkDeviceName));
    QVERIFY(handle != 0);
    TvTest::FrameRecorder recorder;
    plugin.camera->SetCallback(&recorder, handle, &TvTest::FrameRecorder::onLive);
    QVERIFY(plugin.camera->Play(handle));
    // The fourth request. Its answer does not matter; it only makes the camera end the session.
    plugin.camera->GetTargetBrightness(handle);
    // The keep-alive asks every 2 s.
    QVERIFY(QTest::qWaitFor([&]() {
        // Frames arrive on another thread, so the counter is read under the recorder's lock. The
        // lock is local to the lambda and is released between polls; holding it throughout the
        // wait would block the very callback being waited for.
        std::lock_guard<std::mutex> lock(recorder.mutex);
        return recorder.liveNulls > 0;
    }, 30000));
    // After the loss the status falls to 0 and the link objects are free without a call to Close.
    QCOMPARE(plugin.camera->GetDeviceStatus(handle), 0);
    QVERIFY(linkObjectsFree());
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // The loss is reported by one null frame, not by a new one for each later keep-alive.
    QCOMPARE(recorder.liveNulls, 1);
}

void TstAirlinkOpen::conformance_data()
{
    QTest::addColumn<TvTest::ConformanceCheck>("check");
    // One row per check, so each check gets its own camera and plug-in, and one that unplugs the
    // camera cannot disturb the next.
    for (TvTest::ConformanceCheck c : TvTest::CameraConformance::checks())
        QTest::newRow(qPrintable(TvTest::CameraConformance::name(c))) << c;
}

void TstAirlinkOpen::conformance()
{
    QFETCH(TvTest::ConformanceCheck, check);
    // Shared because the unplug function stored in the subject keeps its own copy of the pointer;
    // the process object lives as long as either of them needs it.
    auto camera = std::make_shared<TvTest::PeerProcess>();
    QVERIFY(startCamera(*camera, {"--frame-interval", "20"}));
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(kLoopbackConfig);
    QVERIFY2(plugin, qPrintable(plugin.error));
    TvTest::CameraSubject s;
    s.label = QStringLiteral("airlinkcam");
    s.camera = plugin.camera;
    s.deviceName = QString::fromLatin1(TvTest::kAirlinkDeviceName);
    // The camera leaving the network: its session ends, the keep-alive sees it.
    s.unplug = [camera]() {
        camera->stop();
        return true;
    };
    // For this camera a failing stream and an unplugged device are the same event, since both are
    // brought about by ending the process.
    s.failStream = s.unplug;
    // Asks for 320 by 240 as the size to switch to, and passes the plug-in's own result on to the
    // check.
    s.changeSize = [](ORVIK::INTERFACES::ICamera *cam, ORVIK::INTERFACES::DeviceHandle handle) {
        return cam->SetCurrentPreviewSize(handle, QSize(320, 240));
    };
    const TvTest::ConformanceResult r = TvTest::CameraConformance::run(s, check);
    // A skipped check counts as a failure: the functions set above are meant to make every check
    // runnable for this camera.
    QVERIFY2(!r.skipped, qPrintable(r.reason));
    QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join("; ")));
}

// Qt runs this after the test functions, so it can inspect the messages produced by their logins.
void TstAirlinkOpen::cleanupTestCase()
{
    // The password (also the session value) never reaches the log.
    for (const QString &message : m_log.allMessages())
        QVERIFY2(!message.contains(QStringLiteral("807391")), qPrintable(message));
}

TV_TEST_MAIN(TstAirlinkOpen)
#include "tst_airlinkopen.moc"
