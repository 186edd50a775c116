/*
 * Drives the built plug-in through its ICamera interface and compares what a TCP peer on loopback
 * receives with the exact JSON lines expected. Tests that need an open camera mostly go through
 * openWithPeer, which waits for the two greeting lines, so the line of a following setter is the
 * third. Replies travel the other way, from peer to plug-in, and are judged by its log and its
 * playUrl property. The log capture and the password list are shared by the whole run:
 * initTestCase installs the capture before a plug-in loads, and cleanupTestCase searches the
 * gathered messages for the passwords.
 */
#include "cameraplugintestutil.h"
#include "fakeplovercontrol.h"
#include "plovertestsupport.h"
#include "testkit.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPluginLoader>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;
using TvTest::FakePloverControl;
using TvTest::kPloverDeviceName;
using TvTest::kPloverHandle;
using TvTest::PloverPlugin;

namespace {

// A port the tests never serve on; only the configuration names it.
const quint16 kUnservedRtspPort = 18554;

QByteArray playUrlReply(const QString &url)
{
    return QJsonDocument(QJsonObject{{"method", "getPlayUrlResponse"},
                                     {"parameters", QJsonObject{{"playUrl", url}}}})
               .toJson(QJsonDocument::Compact) +
           "\r\n";
}

// Runs a line through jq and returns its compact form, which keeps the member order. The result is
// null when jq does not start within 5 seconds or finish within 10.
QByteArray jqCompact(const QByteArray &line)
{
    QProcess process;
    process.start(QStringLiteral("jq"), {"-c", "."});
    if (!process.waitForStarted(5000))
        return QByteArray();
    process.write(line);
    // jq reads to the end of its input, so without closing the channel it would not exit and the
    // wait below would time out.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished();
        return QByteArray();
    }
    return process.readAllStandardOutput().trimmed();
}

// Returns the raw text of one member as jq decodes it. The -j option prints no quotes and no
// newline, so nothing is trimmed here and blanks that belong to the value survive.
QByteArray jqField(const QByteArray &line, const QString &field)
{
    QProcess process;
    process.start(QStringLiteral("jq"), {"-j", field});
    if (!process.waitForStarted(5000))
        return QByteArray();
    process.write(line);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

} // namespace

// QtTest runs the slots in the order they are declared, with initTestCase first and
// cleanupTestCase last, and calls a test once for each row of the slot with the same name plus
// _data. The order matters, because the password list and an environment variable set on the way
// carry over to later tests.
class TestPloverControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void metadataAndListingWithoutFile();
    void firstLines();
    void firstLinesLeaveWithinOpen();
    void passwordWithQuotes();
    void setters_data();
    void setters();
    void nothingAfterStop();
    void replies_data();
    void replies();
    void otherNameNeverConnects();
    void noCamera();
    void simulatedDevicesDialLoopbackOnly_data();
    void simulatedDevicesDialLoopbackOnly();
    void secondOpenReplacesRecord();
    void notOpenHandle_data();
    void notOpenHandle();
    void closingPeerIsOnlyLogged();
    void cleanupTestCase();

private:
    // Loads a plug-in whose configuration names the peer, opens the camera
    // and waits for the two greeting lines.
    bool openWithPeer(FakePloverControl &peer, PloverPlugin &plugin, QJsonObject config = {});

    // One capture for the whole run. Tests that look for a log line clear it first, so that lines
    // from an earlier open or row are not counted.
    TvTest::LogCapture m_log;
    // Starts with the password that the default configuration sends. A test that uses another one
    // must append it, or cleanupTestCase will not search for it.
    QStringList m_passwords{QStringLiteral("86903")};
};

void TestPloverControl::initTestCase()
{
    // Has to come before the first plug-in is loaded, so that its messages from loading onwards
    // are captured.
    m_log.install();
    // A failure here makes QtTest skip the test functions, which gives one clear message instead
    // of a load error in each.
    QVERIFY2(QFileInfo::exists(TvTest::builtPlugin("libPloverWirelessCamera.so")),
             "PloverWirelessCamera not built");
}

// Returns false at the first step that fails. The caller owns both objects and declares the peer
// before the plug-in, so the plug-in is destroyed while the peer still exists.
bool TestPloverControl::openWithPeer(FakePloverControl &peer, PloverPlugin &plugin,
                                     QJsonObject config)
{
    if (!peer.isListening())
        return false;
    // An empty config means the default one for this peer. A caller that passes its own must build
    // it with peer.port(), as passwordWithQuotes does.
    if (config.isEmpty())
        config = TvTest::ploverConfig(peer.port(), kUnservedRtspPort);
    plugin = TvTest::loadPlover(config);
    if (!plugin)
        return false;
    if (plugin.camera->Open(kPloverDeviceName) != kPloverHandle)
        return false;
    // Without this wait, a greeting line still on its way could be taken for the answer to a later
    // call.
    return peer.waitForLines(2);
}

void TestPloverControl::metadataAndListingWithoutFile()
{
    const PloverPlugin plugin = TvTest::loadPlover(QJsonObject());
    QVERIFY2(plugin, qPrintable(plugin.error));
    // QPluginLoader reads the metadata from the library file itself, so these checks do not depend
    // on the instance loaded above.
    const QJsonObject meta = QPluginLoader(TvTest::builtPlugin("libPloverWirelessCamera.so")).metaData();
    QCOMPARE(meta.value("IID").toString(), QString("ORVIK_CAMERA_PLUGIN"));
    QCOMPARE(meta.value("className").toString(), QString("PloverWirelessCameraPlugin"));
    QVERIFY(meta.value("MetaData").toObject().isEmpty());

    QVERIFY(!plugin.object->parent());
    // The class name and the interface identifier must lead to the same pointer, so a host may
    // cast by either.
    QCOMPARE(plugin.object->qt_metacast("ORVIK::INTERFACES::ICamera"),
             plugin.object->qt_metacast("Orvik.Plugin.CameraInterface"));
    ICamera *c = plugin.camera;
    QCOMPARE(c->GetName(), QString("Plover Wi-Fi Camera"));
    QCOMPARE(c->ValidDeviceCount(), 1);
    QCOMPARE(c->GetDeviceName(0), QString(kPloverDeviceName));
    // The index is not checked against ValidDeviceCount: 7 gives the same name as 0.
    QCOMPARE(c->GetDeviceName(7), QString(kPloverDeviceName));
    QCOMPARE(c->GetSupportedModes(), QList<int>{1});
    QVERIFY(c->HasExtendedSettings());
    QCOMPARE(c->GetExposeRange(0), qMakePair(0.0, 1024.0));
    QCOMPARE(c->GetTargetBrightness(0), 50);
    // No file: the product's default address, which nothing here dials.
    QCOMPARE(plugin.object->property("cameraIp").toString(), QString("192.168.43.1"));
    QVERIFY(!QFileInfo::exists(TvTest::ploverConfigPath()));
}

void TestPloverControl::firstLines()
{
    FakePloverControl peer;
    PloverPlugin plugin;
    QVERIFY(openWithPeer(peer, plugin));
    const QList<QByteArray> lines = peer.lines();
    // Compares the raw bytes, so the order of the two lines, their CR LF ends and the absence of
    // anything further are all fixed.
    QCOMPARE(peer.received(), QByteArray("{\"method\":\"getPlayUrl\",\"channelId\":1}\r\n"
                                         "{\"method\":\"Apply\",\"passwd\":\"86903\"}\r\n"));
    QCOMPARE(plugin.camera->GetTriggerMode(kPloverHandle), 1);
    QCOMPARE(plugin.camera->GetDeviceStatus(kPloverHandle), 1);
    QCOMPARE(plugin.camera->PreviewList(kPloverHandle), (QList<QSize>{{1280, 720}, {1920, 1080}}));
    QCOMPARE(plugin.camera->GetCurrentPreviewIndex(kPloverHandle), QSize(1920, 1080));
    plugin.camera->Close(kPloverHandle);
}

// A camera that streams only after "Apply": the stream address request and
// the password reach it before Open returns, so before Play starts the
// stream, even when nothing runs the event loop in between (the snapshot
// mode). The peer here is read blocking, without the event loop.
void TestPloverControl::firstLinesLeaveWithinOpen()
{
    // The system completes a connection from the listen queue before this side accepts it. Open
    // can therefore connect and write while the test is still blocked inside the call, and the
    // bytes wait in the socket until they are read below.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    PloverPlugin plugin = TvTest::loadPlover(TvTest::ploverConfig(server.serverPort(), kUnservedRtspPort));
    QVERIFY2(plugin, qPrintable(plugin.error));
    QCOMPARE(plugin.camera->Open(TvTest::kPloverDeviceName), kPloverHandle);

    const QByteArray expected("{\"method\":\"getPlayUrl\",\"channelId\":1}\r\n"
                              "{\"method\":\"Apply\",\"passwd\":\"86903\"}\r\n");
    QByteArray received;
    // The probe's connection first (closed without a byte), then the control one.
    for (int connection = 0; connection < 2 && received.size() < expected.size(); ++connection) {
        if (!server.hasPendingConnections())
            QVERIFY(server.waitForNewConnection(5000));
        // The server is the parent of this socket. Deleting the socket at the end of the round,
        // before the server, removes it from the parent, so it is not deleted twice.
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        QVERIFY(socket);
        received += socket->readAll();
        // On the probe's connection this wait ends without data when the other side closes, and
        // the loop moves on to the control connection.
        while (received.size() < expected.size() && socket->waitForReadyRead(2000))
            received += socket->readAll();
    }
    QCOMPARE(received, expected);
    plugin.camera->Close(kPloverHandle);
}

// Sends the four characters a, quote, b and backslash. On the wire the last three become \"b\\,
// and decoding must give the four characters back.
void TestPloverControl::passwordWithQuotes()
{
    const QString password = QStringLiteral("a\"b\\");
    // Registered before the plug-in sees it, so that the final log search covers this password
    // too.
    m_passwords.append(password);
    FakePloverControl peer;
    PloverPlugin plugin;
    QJsonObject config = TvTest::ploverConfig(peer.port(), kUnservedRtspPort);
    config.insert("passwd", password);
    QVERIFY(openWithPeer(peer, plugin, config));
    const QByteArray apply = peer.lines().value(1);
    // lines() gives the line without its CR LF, hence no line end in the expected text.
    QCOMPARE(apply, QByteArray("{\"method\":\"Apply\",\"passwd\":\"a\\\"b\\\\\"}"));
    if (QStandardPaths::findExecutable("jq").isEmpty())
        QSKIP("jq is not installed");
    QCOMPARE(QString::fromUtf8(jqField(apply, ".passwd")), password);
    plugin.camera->Close(kPloverHandle);
}

// Each row names a setter, its argument, the exact line sent, the setter's return value and what
// the getter reads afterwards. The line carries value * 100 / 255 cut to an integer: 200 gives
// 78.4 and is sent as 78.
void TestPloverControl::setters_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<double>("readBack");

    QTest::newRow("SetGain(255)") << "gain" << 255.0 << QByteArray(R"({"method":"setGain","value":100})")
                                  << false << 255.0;
    QTest::newRow("SetGain(128)") << "gain" << 128.0 << QByteArray(R"({"method":"setGain","value":50})")
                                  << false << 128.0;
    QTest::newRow("SetExposeValue(1024.0)") << "expose" << 1024.0
                                            << QByteArray(R"({"method":"setIntegrationTime","value":401})")
                                            << false << 1024.0;
    // The line is computed from the full 10.7, which gives 4.196 and so 4, while the stored value
    // is cut to 10. Scaling the stored 10 instead would give 3.92 and send 3.
    QTest::newRow("SetExposeValue(10.7) keeps trunc") << "expose" << 10.7
                                                      << QByteArray(R"({"method":"setIntegrationTime","value":4})")
                                                      << false << 10.0;
    QTest::newRow("SetAutoExpose(true)") << "auto" << 1.0
                                         << QByteArray(R"({"method":"setAutoExposure","value":1})")
                                         << true << 1.0;
    QTest::newRow("SetAutoExpose(false)") << "auto" << 0.0
                                          << QByteArray(R"({"method":"setAutoExposure","value":0})")
                                          << true << 0.0;
    QTest::newRow("SetTargetBrightness(200)") << "brightness" << 200.0
                                              << QByteArray(R"({"method":"setBrightness","value":78})")
                                              << true << 200.0;
    // The line uses the whole 70000, which gives 27450, but the getter returns only the low 16
    // bits: 70000 - 65536 = 4464.
    QTest::newRow("SetTargetBrightness(70000) reads 16 bits") << "brightness" << 70000.0
                                                              << QByteArray(R"({"method":"setBrightness","value":27450})")
                                                              << true << 4464.0;
}

// Gain and exposure setters answer false even though their line is sent and the value is stored.
// The answer therefore says nothing about whether the camera was reached, and the line is checked
// separately.
void TestPloverControl::setters()
{
    QFETCH(QString, op);
    QFETCH(double, value);
    QFETCH(QByteArray, line);
    QFETCH(bool, answer);
    QFETCH(double, readBack);
    FakePloverControl peer;
    PloverPlugin plugin;
    QVERIFY(openWithPeer(peer, plugin));
    ICamera *c = plugin.camera;
    const DeviceHandle h = kPloverHandle;
    bool answered = false;
    // No row expects -1, so a row with a misspelt op fails at the comparison instead of passing
    // untested.
    double got = -1;
    if (op == "gain") {
        answered = c->SetGain(h, int(value));
        got = c->GetGain(h);
    } else if (op == "expose") {
        answered = c->SetExposeValue(h, value);
        got = c->GetExposeValue(h);
    } else if (op == "auto") {
        answered = c->SetAutoExpose(h, value != 0);
        got = c->IsAutoExpose(h) ? 1 : 0;
    } else if (op == "brightness") {
        answered = c->SetTargetBrightness(h, int(value));
        got = c->GetTargetBrightness(h);
    }
    QCOMPARE(answered, answer);
    QCOMPARE(got, readBack);
    QVERIFY(peer.waitForLines(3));
    QCOMPARE(peer.lines().value(2), line);
    // One setter call sends exactly one line after the two greeting lines.
    QCOMPARE(peer.lines().size(), 3);
    QVERIFY(peer.received().endsWith("\r\n"));
    // The checks above have already run at this point; without jq only the second opinion on the
    // JSON is left out.
    if (QStandardPaths::findExecutable("jq").isEmpty())
        QSKIP("jq is not installed");
    for (const QByteArray &sent : peer.lines())
        QCOMPARE(jqCompact(sent), sent);
    c->Close(h);
}

// After Stop the setters still store their values but send nothing, and the next Open starts a
// fresh connection with both greeting lines.
void TestPloverControl::nothingAfterStop()
{
    FakePloverControl peer;
    PloverPlugin plugin;
    QVERIFY(openWithPeer(peer, plugin));
    ICamera *c = plugin.camera;
    QVERIFY(!c->SetGain(kPloverHandle, 10));
    // The line for gain 10 must have arrived before the snapshot below, or its late arrival would
    // look like something sent after Stop.
    QVERIFY(peer.waitForLines(3));
    c->Stop(kPloverHandle);
    const QByteArray before = peer.received();
    c->SetGain(kPloverHandle, 20);
    c->SetAutoExpose(kPloverHandle, true);
    c->SetExposeValue(kPloverHandle, 3);
    c->SetTargetBrightness(kPloverHandle, 9);
    // Keeps the event loop running, so that a line queued by mistake would have time to leave and
    // arrive.
    QTest::qWait(300);
    QCOMPARE(peer.received(), before);
    // The stored values stay.
    QCOMPARE(c->GetGain(kPloverHandle), 20);
    QCOMPARE(c->GetExposeValue(kPloverHandle), 3.0);
    // Only Open connects again.
    peer.clearReceived();
    // The peer's record was emptied just before, so the two lines awaited next can only be the new
    // greeting.
    QCOMPARE(c->Open(kPloverDeviceName), kPloverHandle);
    QVERIFY(peer.waitForLines(2));
    c->SetGain(kPloverHandle, 255);
    QVERIFY(peer.waitForLines(3));
    QCOMPARE(peer.lines().value(2), QByteArray(R"({"method":"setGain","value":100})"));
    c->Close(kPloverHandle);
}

// Each row lists the chunks to send and, for each chunk, how many play URLs are taken over. It
// ends with the final playUrl property and the number of refusals over the whole row.
void TestPloverControl::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<int>>("handledAfterChunk"); // play URL replies acted on so far
    QTest::addColumn<QString>("playUrl");
    QTest::addColumn<int>("refused");

    const QString own1 = "rtsp://127.0.0.1:1234/a";
    const QString own2 = "rtsp://127.0.0.1:1234/b";
    const QByteArray r1 = playUrlReply(own1);
    const QByteArray r2 = playUrlReply(own2);
    using B = QList<QByteArray>;
    using I = QList<int>;
    QTest::newRow("one reply") << B{r1} << I{1} << own1 << 0;
    QTest::newRow("coalesced") << B{r1 + r2} << I{2} << own2 << 0;
    // The pieces are 20 bytes, everything up to and including the CR, and the LF alone. Only the
    // LF completes the line, hence 0, 0, 1.
    QTest::newRow("split") << B{r1.left(20), r1.mid(20, r1.size() - 21), r1.right(1)} << I{0, 0, 1}
                           << own1 << 0;
    // The second chunk starts with the LF that ends the first reply and also holds all of the
    // second, so it yields two at once.
    QTest::newRow("split at CR LF") << B{r1.left(r1.size() - 1), r1.right(1) + r2} << I{0, 2} << own2 << 0;
    // A reply without an address makes the plug-in build one from its own configuration, here with
    // port 18554.
    QTest::newRow("empty parameters")
        << B{"{\"method\":\"getPlayUrlResponse\",\"parameters\":{}}\r\n"} << I{1}
        << QString("rtsp://127.0.0.1:%1/0/main").arg(kUnservedRtspPort) << 0;
    QTest::newRow("file URL refused") << B{playUrlReply("file:///etc/passwd")} << I{0} << QString() << 1;
    QTest::newRow("other host refused") << B{playUrlReply("rtsp://10.1.2.3:8554/x")} << I{0} << QString() << 1;
    QTest::newRow("user info refused") << B{playUrlReply("rtsp://u@127.0.0.1/x")} << I{0} << QString() << 1;
    // A refusal does not stop the reading: the next line in the same chunk is still acted on.
    QTest::newRow("refused then own") << B{playUrlReply("rtsp://10.1.2.3/x") + r1} << I{1} << own1 << 1;
    QTest::newRow("70 KiB line dropped, next handled")
        << B{QByteArray(70 * 1024, 'z') + "\r\n", r1} << I{0, 1} << own1 << 0;
    // The address itself would be acceptable, but the line is dropped for its length before the
    // URL is judged. That is why it does not count as refused.
    QTest::newRow("70 KiB reply dropped")
        << B{playUrlReply("rtsp://127.0.0.1/" + QString(70 * 1024, 'p')), r2} << I{0, 1} << own2 << 0;
    QTest::newRow("non-JSON dropped") << B{"hello camera\r\n" + r1} << I{1} << own1 << 0;
    // These lines are valid JSON with a text or number in the wrong place. They are dropped as
    // malformed, not refused, so the count stays 0.
    QTest::newRow("wrong member types dropped")
        << B{"{\"method\":\"getPlayUrlResponse\",\"parameters\":\"rtsp://127.0.0.1/x\"}\r\n"
             "{\"method\":\"getPlayUrlResponse\",\"parameters\":{\"playUrl\":3}}\r\n"
             "{\"method\":5}\r\n"}
        << I{0} << QString() << 0;
    QTest::newRow("other methods dropped")
        << B{"{\"method\":\"ApplyResponse\",\"playUrl\":\"rtsp://127.0.0.1/x\"}\r\n"} << I{0}
        << QString() << 0;
}

// Sends the chunks one at a time and checks the log after each, so a reply acted on too early or
// too late shows up at the chunk where it happens.
void TestPloverControl::replies()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<int>, handledAfterChunk);
    QFETCH(QString, playUrl);
    QFETCH(int, refused);
    FakePloverControl peer;
    PloverPlugin plugin;
    QVERIFY(openWithPeer(peer, plugin));
    m_log.clear();
    int refusedUrls = 0;
    for (int i = 0; i < chunks.size(); ++i) {
        const int lineEnds = chunks.at(i).count('\n');
        QVERIFY(peer.send(chunks.at(i)));
        // Each chunk is read once the plug-in logged its lines (or, without
        // a line end, after a short spin).
        if (lineEnds > 0)
            QVERIFY(m_log.waitFor("onSocketReadyRead jsondoc", lineEnds));
        else
            QTest::qWait(100);
        // The log is cleared at the end of each round, so this count covers one chunk alone, while
        // refusedUrls adds up over the row.
        QCOMPARE(m_log.countStarting("playUrl \""), handledAfterChunk.at(i));
        refusedUrls += m_log.count("play URL refused");
        m_log.clear();
    }
    QCOMPARE(plugin.object->property("playUrl").toString(), playUrl);
    QCOMPARE(refusedUrls, refused);
    plugin.camera->Close(kPloverHandle);
}

// Open must turn down a name that is not the device's before it makes a socket. Even the probe
// connection would raise the peer's count above 0.
void TestPloverControl::otherNameNeverConnects()
{
    FakePloverControl peer;
    const PloverPlugin plugin = TvTest::loadPlover(TvTest::ploverConfig(peer.port(), kUnservedRtspPort));
    QVERIFY2(plugin, qPrintable(plugin.error));
    QCOMPARE(plugin.camera->Open("UVC Camera"), DeviceHandle(0));
    QCOMPARE(plugin.camera->Open("orvik plover wi-fi camera"), DeviceHandle(0));
    QCOMPARE(plugin.camera->Open(QString()), DeviceHandle(0));
    QTest::qWait(300);
    QCOMPARE(peer.connectionCount(), 0);
    QCOMPARE(plugin.camera->GetDeviceStatus(kPloverHandle), 0);
}

// A refused connection must leave nothing behind: Open gives handle 0, Play on the usual handle
// fails and no thread is running.
void TestPloverControl::noCamera()
{
    // A port that was free a moment ago: the connection is refused.
    quint16 port = 0;
    {
        FakePloverControl gone;
        // Only the number is kept. The listener goes away at the end of this block, before the
        // plug-in tries the port.
        port = gone.port();
    }
    const PloverPlugin plugin = TvTest::loadPlover(TvTest::ploverConfig(port, kUnservedRtspPort));
    QVERIFY2(plugin, qPrintable(plugin.error));
    m_log.clear();
    QCOMPARE(plugin.camera->Open(kPloverDeviceName), DeviceHandle(0));
    QVERIFY(m_log.contains("Open waitForConnected failed"));
    QVERIFY(!plugin.camera->Play(kPloverHandle));
    QCOMPARE(plugin.object->property("runningThreads").toInt(), 0);
}

void TestPloverControl::simulatedDevicesDialLoopbackOnly_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("log");
    // Documentation-only and private addresses: never dialled, the guard
    // answers before any socket is made.
    QTest::newRow("private address") << "10.1.2.3" << "is not a loopback address";
    QTest::newRow("the product's default") << "192.168.43.1" << "is not a loopback address";
    QTest::newRow("IPv6 global") << "2001:db8::1" << "is not a loopback address";
    QTest::newRow("not an address") << "1.2.3.4/x" << "is not an address";
    QTest::newRow("padded address") << " 127.0.0.1" << "is not an address";
}

void TestPloverControl::simulatedDevicesDialLoopbackOnly()
{
    QFETCH(QString, ip);
    QFETCH(QString, log);
    // Set before the plug-in is loaded, so it is in place whenever the plug-in reads it. The
    // variable stays set for the rest of the process, and the later tests dial loopback peers.
    qputenv("TV_SIMULATED_DEVICES", "1");
    QJsonObject config = TvTest::ploverConfig(6789, kUnservedRtspPort);
    config.insert("ip", ip);
    const PloverPlugin plugin = TvTest::loadPlover(config);
    QVERIFY2(plugin, qPrintable(plugin.error));
    m_log.clear();
    QCOMPARE(plugin.camera->Open(kPloverDeviceName), DeviceHandle(0));
    QVERIFY(m_log.contains(log));
    // A failed connection attempt logs this text, as noCamera shows, so its absence means that
    // Open stopped earlier.
    QVERIFY(!m_log.contains("Open waitForConnected"));
}

// Opening again gives the same handle but a new record: the gain of 77 is back to 0. One Close is
// then enough to bring the status to 0, so no older record remains underneath.
void TestPloverControl::secondOpenReplacesRecord()
{
    FakePloverControl peer;
    PloverPlugin plugin;
    QVERIFY(openWithPeer(peer, plugin));
    ICamera *c = plugin.camera;
    c->SetGain(kPloverHandle, 77);
    QCOMPARE(c->GetGain(kPloverHandle), 77);
    QCOMPARE(c->Open(kPloverDeviceName), kPloverHandle);
    QCOMPARE(c->GetGain(kPloverHandle), 0);
    QCOMPARE(c->GetDeviceStatus(kPloverHandle), 1);
    c->Close(kPloverHandle);
    QCOMPARE(c->GetDeviceStatus(kPloverHandle), 0);
}

void TestPloverControl::notOpenHandle_data()
{
    QTest::addColumn<bool>("opened"); // the camera open under its own handle
    QTest::newRow("nothing open") << false;
    QTest::newRow("another handle while open") << true;
}

// Calls with an unknown handle must return neutral values, send nothing and leave an open camera
// alone. This includes Stop and Close, whose effect is checked after the loop.
void TestPloverControl::notOpenHandle()
{
    QFETCH(bool, opened);
    FakePloverControl peer;
    PloverPlugin plugin;
    if (opened) {
        QVERIFY(openWithPeer(peer, plugin));
    } else {
        plugin = TvTest::loadPlover(TvTest::ploverConfig(peer.port(), kUnservedRtspPort));
        QVERIFY(plugin);
    }
    ICamera *c = plugin.camera;
    const QByteArray before = peer.received();
    // The third handle depends on the row. With nothing open the camera's own handle must count as
    // unknown too; with the camera open it is replaced by 1, because the loop would otherwise
    // close the device.
    for (const DeviceHandle h : {DeviceHandle(0), DeviceHandle(400202006), opened ? DeviceHandle(1) : kPloverHandle}) {
        QCOMPARE(c->GetDeviceStatus(h), 0);
        QCOMPARE(c->GetTriggerMode(h), 0);
        QVERIFY(!c->SetTriggerMode(h, 1));
        QVERIFY(!c->Play(h));
        QVERIFY(!c->Pause(h));
        QVERIFY(c->PreviewList(h).isEmpty());
        QVERIFY(!c->GetCurrentPreviewIndex(h).isValid());
        QVERIFY(!c->SetCurrentPreviewSize(h, QSize(1280, 720)));
        // The one getter whose neutral answer is true: an unknown handle reads as auto exposure
        // on.
        QVERIFY(c->IsAutoExpose(h));
        QVERIFY(!c->SetAutoExpose(h, true));
        QCOMPARE(c->GetExposeValue(h), 0.0);
        QVERIFY(!c->SetExposeValue(h, 5));
        QVERIFY(!c->SetGain(h, 5));
        QCOMPARE(c->GetGain(h), 0);
        QVERIFY(!c->Capture(h, 0));
        QVERIFY(!c->Trigger(h));
        c->Stop(h);
        c->Close(h);
    }
    QTest::qWait(200);
    QCOMPARE(peer.received(), before);
    if (opened) {
        QCOMPARE(c->GetDeviceStatus(kPloverHandle), 1);
        c->Close(kPloverHandle);
    }
}

// When the peer hangs up, the plug-in logs it but neither closes the device nor connects again by
// itself.
void TestPloverControl::closingPeerIsOnlyLogged()
{
    FakePloverControl peer;
    PloverPlugin plugin;
    QVERIFY(openWithPeer(peer, plugin));
    // Open makes more than one connection, the probe and the control one, so the test compares
    // with the count after opening instead of a fixed number.
    const int connections = peer.connectionCount();
    m_log.clear();
    peer.closeClient();
    // The text has to match the plug-in's log line letter for letter, spelling included.
    QVERIFY(m_log.waitFor("onDisonConnected"));
    QTest::qWait(300);
    QCOMPARE(peer.connectionCount(), connections);
    // The device stays open; setters now reach nobody.
    QCOMPARE(plugin.camera->GetDeviceStatus(kPloverHandle), 1);
    QVERIFY(!plugin.camera->SetGain(kPloverHandle, 1));
    QCOMPARE(plugin.camera->GetGain(kPloverHandle), 1);
    plugin.camera->Close(kPloverHandle);
}

void TestPloverControl::cleanupTestCase()
{
    // No password reached a log line.
    const QStringList messages = m_log.allMessages();
    // An empty capture would let the loop below pass without checking anything.
    QVERIFY(!messages.isEmpty());
    for (const QString &password : qAsConst(m_passwords)) {
        for (const QString &m : messages)
            QVERIFY2(!m.contains(password), qPrintable(m));
    }
}

TV_TEST_MAIN(TestPloverControl)
#include "tst_plovercontrol.moc"
