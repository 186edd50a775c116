#include "testkit.h"

#include "peerprocess.h"

#include "zrcallnetns.h"
#include "simgvsp.h"

#include <QProcess>

// The GigE enumeration and a grab through the library's exports (zrcall
// enum-gige, grab-gige), inside the test kit's private network namespace:
// the library's own packet service on the loopback test adapter, simgige at
// 127.0.0.10 (for the enumeration, one simulated USB camera before it).

namespace {

QString runZrcall(const QProcessEnvironment &env, const QString &command = "enum-gige")
{
    QProcess call;
    call.setProcessEnvironment(env);
    call.start(ZRCALL, {command});
    if (!call.waitForFinished(60000)) {
        call.kill();
        call.waitForFinished();
    }
    return QString::fromUtf8(call.readAllStandardOutput());
}

// zrcall's environment in the namespace, with its own share memory.
QProcessEnvironment zrcallEnvironment(const ZrcallNamespace &space, const QString &name)
{
    QProcessEnvironment env = space.env;
    env.insert("TV_ZR_SHARE_MEMORY", "/tv-zrcall-" + name + "-" + QString::number(QCoreApplication::applicationPid()));
    return env;
}

} // namespace

class TstZrCallGige : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void enumeration();
    void grabThroughExports();
};

void TstZrCallGige::initTestCase()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
}

void TstZrCallGige::enumeration()
{
    ZrcallNamespace space;
    QVERIFY(space.installed);
    QProcessEnvironment env = zrcallEnvironment(space, "gige");
    env.insert("TV_SIM_ZRFX3", "1");
    env.insert("TV_SIM_ZRFX3_EEPROM", GOLDEN_DIR "/zrcall_eeprom.json");

    // No camera answers: the USB record only.
    const QString empty = runZrcall(env);
    QVERIFY2(empty.startsWith("ZR_CC_EnumDevices(3) 0x0\ndevices 1\nkind 1 "), qPrintable(empty));

    Peer camera;
    camera.process.start(SIMGIGE, {"--gvcp", "--ip", "127.0.0.10", "--mac", "00:11:1C:02:03:04", "--set",
                                   "0x88=0x5820494D", "--set", "0x8C=0x58313833", "--set", "0x90=0"});
    QVERIFY(camera.process.waitForReadyRead(10000));
    QVERIFY(camera.process.readLine().startsWith("ready"));
    // The discovery listens 300 ms: on a busy machine an answer may miss it, so
    // a run without the camera is repeated (bounded).
    QString out;
    for (int attempt = 0; attempt < 10 && !out.contains("\ndevices 2\n"); ++attempt)
        out = runZrcall(env);
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QString("ZR_CC_EnumDevices(3) 0x0"));
    QCOMPARE(lines.value(1), QString("devices 2"));
    QVERIFY2(lines.value(2).startsWith("kind 1 "), qPrintable(out));
    QCOMPARE(lines.value(3), QString("kind 2 ip 0x7F00000A mac 0x00111C 0x020304 "
                                     "local 0x7F000001 version \"X IMX183\""));
    // The GigE handle: a forced IP of an unopened set (fixed mask and gateway),
    // a send-and-wait answered and one to a silent address.
    QCOMPARE(lines.value(4), QString("ZR_CC_CreateHandle(GigE) 0x0"));
    // Forwarded to the client whatever the set's state (the namespace has no
    // route for the limited broadcast: the send may fail, 0x100002).
    QVERIFY2(lines.value(5) == "ZR_GIGE_ForceIpEx(not opened) 0x0" ||
                 lines.value(5) == "ZR_GIGE_ForceIpEx(not opened) 0x100002",
             qPrintable(lines.value(5)));
    QCOMPARE(lines.value(6), QString("ZR_CC_GIGE_SendRecvData 0x0"));
    QCOMPARE(lines.value(7), QString("reply code 0x0081 id 7 value 0x0BB8"));
    QCOMPARE(lines.value(8), QString("ZR_CC_GIGE_SendRecvData(silent) 0x100004"));
    QCOMPARE(lines.value(9), QString("reply zero 1"));
    QCOMPARE(lines.value(10), QString("ZR_CC_DestroyHandle 0x0"));
}

namespace {

// The hash zrcall prints: FNV-1a over the frame's bytes.
QString hashOf(const std::vector<std::uint8_t> &bytes)
{
    std::uint32_t h = 2166136261u;
    for (const std::uint8_t b : bytes)
        h = (h ^ b) * 16777619u;
    return "0x" + QString("%1").arg(h, 8, 16, QChar('0')).toUpper();
}

// "<number> 64x48 type 3 hash <h>" names a frame equal to what the camera sent
// for that block id.
bool sentByCamera(const QString &rest)
{
    const QStringList f = rest.split(' ');
    if (f.size() < 5 || f[1] != "64x48" || f[2] != "type" || f[3] != "3" || f.value(4) != "hash")
        return false;
    simgige::GvspFrame sent;
    sent.blockId = std::uint16_t(f[0].toUInt());
    sent.width = 64;
    sent.height = 48;
    return sent.blockId != 0 && f.value(5) == hashOf(simgige::gvspImage(sent));
}

} // namespace

// A customer's C program on the GigE road: handles by address and by index
// are one, frames pulled and delivered to the callback equal what the
// camera sent, numbers rising; nothing after deregistration; stop and close.
void TstZrCallGige::grabThroughExports()
{
    ZrcallNamespace space;
    QVERIFY(space.installed);
    QProcessEnvironment env = zrcallEnvironment(space, "grab");
    env.remove("TV_SIM_ZRFX3");

    // Mono8 64 x 48 in 1400-byte packets, a frame every 20 ms while the stream
    // port is set.
    Peer camera;
    camera.process.start(SIMGIGE, {"--gvcp", "--ip", "127.0.0.10", "--mac", "00:11:1C:02:03:04", "--set",
                                   "0x4448=0x01080001", "--set", "0x14010=64", "--set", "0x14014=48", "--set",
                                   "0x0D04=1400", "--set", "0x14024=20", "--set", "0x14020=1"});
    QVERIFY(camera.process.waitForReadyRead(10000));
    QVERIFY(camera.process.readLine().startsWith("ready"));
    const QString out = runZrcall(env, "grab-gige");
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    const auto take = [&lines]() { return lines.isEmpty() ? QString() : lines.takeFirst(); };
    const auto expect = [&](const QStringList &wanted) {
        for (const QString &line : wanted)
            QCOMPARE(take(), line);
    };
    expect({"ZR_CC_EnumDevices(2) 0x0", "devices 1", "ZR_CC_CreateHandle(by address) 0x0",
            "ZR_CC_CreateHandle(by index) 0x0", "same handle 1", "ZR_CC_GetOneFrameTimeout(not opened) 0x1002",
            "ZR_CC_OpenDevice 0x0", "connected 1 grabbing 0", "ZR_CC_GetIntValue(Width) 0x0",
            "ZR_CC_GetIntValue(Height) 0x0", "ZR_CC_GetEnumValue(PixelFormat) 0x0",
            "width 64 height 48 format 0x3", // ZR_PIXEL_MONO8
            "ZR_CC_StartGrabbing 0x0", "grabbing 1"});
    if (QTest::currentTestFailed())
        return;
    // count lines "<prefix> <number> ..." of frames the camera sent, numbers rising.
    std::uint32_t last = 0;
    const auto frames = [&](const QString &prefix, int count) {
        for (int i = 0; i < count; ++i) {
            const QString frame = take();
            QVERIFY2(frame.startsWith(prefix + " ") && sentByCamera(frame.mid(prefix.size() + 1)),
                     qPrintable(frame + "\n" + out));
            const std::uint32_t number = frame.section(' ', 1, 1).toUInt();
            QVERIFY(number > last);
            last = number;
        }
    };
    frames("frame", 5);
    if (QTest::currentTestFailed())
        return;
    expect({"pulled 5", "ZR_CC_StopGrabbing 0x0", "ZR_CC_RegisterImageCallBackEx 0x0",
            "ZR_CC_StartGrabbing(callback) 0x0", "ZR_CC_DeregisterImageCallBackEx 0x0", "callbacks 10"});
    if (QTest::currentTestFailed())
        return;
    frames("callback", 10);
    if (QTest::currentTestFailed())
        return;
    expect({"none after deregistration 1", "ZR_CC_StopGrabbing(callback) 0x0", "grabbing 0", "ZR_CC_CloseDevice 0x0",
            "ZR_CC_GetOneFrameTimeout(closed) 0x1002", "ZR_CC_DestroyHandle 0x0", "ZR_CC_DestroyHandle(again) 0x1004"});
    QVERIFY(!QTest::currentTestFailed() && lines.isEmpty());
}

QTEST_APPLESS_MAIN(TstZrCallGige)
#include "tst_zrcall_gige.moc"
