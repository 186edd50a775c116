#include "testkit.h"

#include "peerprocess.h"

#include "zrcallnetns.h"

#include <QProcess>

// The GigE enumeration through the library's exports (zrcall enum-gige),
// inside the test kit's private network namespace: the library's own packet
// service on the loopback test adapter, simgige at 127.0.0.10, one simulated
// USB camera before it.

namespace {

QString runZrcall(const QProcessEnvironment &env)
{
    QProcess call;
    call.setProcessEnvironment(env);
    call.start(ZRCALL, {"enum-gige"});
    if (!call.waitForFinished(60000)) {
        call.kill();
        call.waitForFinished();
    }
    return QString::fromUtf8(call.readAllStandardOutput());
}

} // namespace

class TstZrCallGige : public QObject
{
    Q_OBJECT
private slots:
    void enumeration();
};

void TstZrCallGige::enumeration()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
    ZrcallNamespace space;
    QVERIFY(space.installed);
    QProcessEnvironment env = space.env;
    env.insert("TV_SIM_ZRFX3", "1");
    env.insert("TV_SIM_ZRFX3_EEPROM", GOLDEN_DIR "/zrcall_eeprom.json");
    env.insert("TV_ZR_SHARE_MEMORY", "/tv-zrcall-gige-" + QString::number(QCoreApplication::applicationPid()));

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
    QCOMPARE(lines.value(3),
             QString("kind 2 ip 0x7F00000A mac 0x00111C 0x020304 local 0x7F000001 version \"X IMX183\""));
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

QTEST_APPLESS_MAIN(TstZrCallGige)
#include "tst_zrcall_gige.moc"
