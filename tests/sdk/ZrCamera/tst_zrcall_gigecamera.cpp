/*
 * Drives one long run of the zrcall program against a simulated camera and judges it by three
 * traces: the printed transcript, the library's log file and, where tshark exists, the captured
 * packets. The camera and the capture have to be up before zrcall starts, because the program
 * enumerates at once and nothing is replayed afterwards. Log and capture are read only after
 * zrcall has ended. The transcript is compared first, so a failure there ends the test before the
 * other two traces are looked at.
 */
#include "testkit.h"

#include "peerprocess.h"

#include "zrcallnetns.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// A GigE camera's life through the library's exports (zrcall gige-camera)
// inside the test kit's private network namespace: the library's own packet
// service on the loopback test adapter, simgige at 127.0.0.10 streaming Mono8
// 64 x 48 every 20 ms with offsets 8, 4 and the stored ranges the writes need.

class TstZrCallGigeCamera : public QObject
{
    Q_OBJECT
private slots:
    void cameraThroughTheExports();
};

// One test rather than several, since the calls build on each other: settings written early are
// read back later, and the forced IP comes last because it moves the camera away from the address
// used until then.
void TstZrCallGigeCamera::cameraThroughTheExports()
{
    // Checked before anything is set up, so a run outside the namespace starts no process.
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
    ZrcallNamespace space;
    QVERIFY(space.installed);

    Peer camera;
    QStringList arguments{"--gvcp", "--ip", "127.0.0.10", "--mac", "00:11:1C:02:03:04"};
    // Each entry is "address=value", preset with its own --set before the camera reports ready.
    // The transcript depends on them: 0x14010=64 and 0x14014=48 come back as "width 64 height 48".
    for (const char *set : {"0x4448=0x01080001", "0x14010=64", "0x14014=48", "0x0D04=1400", "0x14008=8", "0x1400C=4",
                            "0x14024=20", "0x14020=1", "0x7168=0", "0x716C=65535", "0x7174=0", "0x7178=65535",
                            "0x7180=0", "0x7184=65535", "0x7114=0", "0x7118=20480", "0x7004=3", "0x7010=3",
                            "0x7FFC=3"})
        arguments << "--set" << set;
    camera.process.start(SIMGIGE, arguments);
    QVERIFY(camera.process.waitForReadyRead(10000));
    // Waiting for this line keeps zrcall from enumerating too early, which would break the
    // expected "devices 1".
    QVERIFY(camera.process.readLine().startsWith("ready"));

    // tshark's reading of the FORCEIP at the end, when it is installed.
    QTemporaryDir captures;
    // Declared after the directory it writes into, so it is destroyed first and the directory
    // outlives it.
    Peer capture;
    const bool haveTshark = !QStandardPaths::findExecutable("tshark").isEmpty();
    if (haveTshark) {
        // Port 3956 is GVCP, the GigE Vision control channel, so the image stream stays out of the
        // file.
        const QByteArray said = startCapture(capture, "udp port 3956", captures.filePath("gvcp.pcapng"));
        QVERIFY2(said.contains("Capturing on"), said.constData());
    }

    QProcess call;
    call.setProcessEnvironment(space.env);
    QTemporaryDir logs;
    call.start(ZRCALL, {"gige-camera", logs.path()});
    QVERIFY(call.waitForStarted(30000));
    // The second wait reaps the killed process; what it printed until then can still be read.
    if (!call.waitForFinished(120000)) {
        call.kill();
        call.waitForFinished();
    }
    const QString out = QString::fromUtf8(call.readAllStandardOutput());
    QCOMPARE(call.exitCode(), 0);
    // The order is part of the expectation. The same calls are tried in different states: 0x1002
    // is the answer before opening and after closing, 0x3 the answer to a null pointer.
    const QStringList expected{
        "devices 1",
        "ZR_CC_CreateHandle 0x0",
        "ZR_CC_GetFPGATemp(closed) 0x1002",
        "ZR_CC_ResetDevice(closed) 0x1002",
        "ZR_CC_SetRecvCommandValue(closed) 0x1002",
        "ZR_CC_OpenDevice 0x0",
        "ZR_CC_GetIntValue(Width) 0x0",
        "ZR_CC_GetIntValue(Height) 0x0",
        "ZR_CC_GetEnumValue(PixelFormat) 0x0",
        "ZR_CC_GetStringValue(DeviceModelName) 0x0",
        "ZR_CC_GetStringValue(DeviceFirmwareVersion) 0x0",
        "ZR_CC_GetFirmwareVersion 0x0",
        // Firmware bytes 01 05: "0105", 261 as on USB.
        "width 64 height 48 format 3 model \"TV-GV10\" firmware \"0105\" version 261",
        "ZR_CC_SetStringValue(DeviceUserID) 0x0",
        "ZR_CC_GetStringValue(DeviceUserID) 0x0",
        "ZR_CC_SetEnumValue(BalanceWhiteAuto) 0x0",
        // The camera's ratios read back and written as the manual ones.
        "user \"bench-9\" ratios 1.500 1.000 2.000",
        "ZR_CC_SetFloatValue(Gamma) 0x0",
        "ZR_CC_GetFloatValue(Gamma) 0x0",
        "ZR_CC_SetIntValue(ExposureTime) 0x0",
        "ZR_CC_GetIntValue(ExposureTime) 0x0",
        "ZR_CC_SetBoolValue(StrobeEnable) 0x0",
        "ZR_CC_GetBoolValue(StrobeEnable) 0x0",
        "gamma 0.450 exposure 20000 strobe 0",
        // ReverseXY 2: ReverseX 0, ReverseY 2, read back through both.
        "ZR_CC_SetIntValue(ReverseXY) 0x0",
        "ZR_CC_GetEnumValue(ReverseXY) 0x0",
        "reverse 2",
        "ZR_CC_SetEnumValue(UserSetSelector) 0x0",
        "ZR_CC_GetEnumValue(UserSetSelector) 0x0",
        "user set 1",
        "ZR_CC_GetFPGATemp 0x1005",
        "ZR_CC_GetFPGATemp(null) 0x3",
        "ZR_CC_GetFirmwareVersion(null) 0x3",
        "ZR_CC_SetFrameRate 0x0",
        "ZR_CC_SetRecvCommandValue 0x0",
        "reply untouched 1",
        "ZR_CC_WriteIIC 0x0",
        "acknowledged 0x8089",
        "ZR_CC_ReadIIC 0x0",
        // Written least significant first, read most significant first.
        "value 0x2301",
        "ZR_CC_ReadIIC(0x1608) 0x0",
        "value 0x1",
        "ZR_CC_ReadIIC(0x1607) 0x2",
        "ZR_CC_ReadIIC(null) 0x3",
        "ZR_CC_WriteIIC(null reply) 0x3",
        "ZR_CC_WriteSPI 0x0",
        "ZR_CC_ReadSPI 0x0",
        "value 0xAB",
        "ZR_CC_RegisterStateCallBackEx 0x0",
        "ZR_CC_RegisterImageCallBackEx 0x0",
        "ZR_CC_StartGrabbing 0x0",
        "callbacks 100 faults 0 offsets 8004",
        "ZR_CC_DeregisterImageCallBackEx 0x0",
        "callbacks after deregistration 0",
        "ZR_CC_GetOneFrameTimeout 0x0",
        "pulled 64x48 after 1, pattern kept",
        "ZR_CC_DeregisterStateCallBackEx 0x0",
        "ZR_CC_StopGrabbing 0x0",
        "ZR_CC_CloseDevice 0x0",
        "ZR_CC_ReadIIC(closed) 0x1002",
        "ZR_CC_DestroyHandle 0x0",
        "ZR_CC_ForceIP 0x0",
    };
    // Compared as a whole, so a missing, extra or swapped line fails; only empty lines are
    // ignored.
    QCOMPARE(out.split('\n', Qt::SkipEmptyParts), expected);

    // The service exports' lines: GigE temperature 4101 with both, a null
    // output or version pointer after the start line only, the frame rate.
    QFile log(logs.filePath("SDK_00.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QStringList descriptions;
    for (const QByteArray &entry : log.readAll().split('\n')) {
        // The marker "\tDescription:" is 13 characters long. With it at 10 and "\tSolution:" at
        // 43, the text starts at 23 and is 43 - 10 - 13 = 20 long, as in "Get FPGA Temp Start:".
        // Entries without the marker are dropped.
        const int at = entry.indexOf("\tDescription:");
        if (at >= 0)
            descriptions << QString::fromUtf8(entry.mid(at + 13, entry.indexOf("\tSolution:") - at - 13));
    }
    const QStringList service{"Get FPGA Temp Start:", "Get FPGA Temp End:", "Get FPGA Temp Start:",
                              "Get Firmware Version Start:", "Set Frame Rate Start:", "Set Frame Rate End:25",
                              "Write IIC Start:", "Write IIC End:"};
    // Anchors on the start line directly before the first end line: with that end at index 12 the
    // search begins at 11. An earlier start that got no end is thereby passed over.
    const int first = descriptions.indexOf(service.first(), descriptions.indexOf("Get FPGA Temp End:") - 1);
    QVERIFY2(first >= 0, qPrintable(descriptions.join('\n')));
    // The slice is contiguous, so a description logged between these calls fails too, for instance
    // one from ZR_CC_SetRecvCommandValue, which runs between the frame rate and the IIC write.
    QCOMPARE(descriptions.mid(first, service.size()), service);

    // Comes this late so that the transcript and log checks still count without tshark.
    if (!haveTshark)
        QSKIP("tshark is not installed: the capture check is left out");
    // The forced IP is the program's last step; the pause lets its packet reach the capture before
    // that is stopped.
    QTest::qWait(500);
    QVERIFY(stopCapture(capture));
    QProcess fields;
    // Prints one tab-separated line per matching packet, its columns in the order of the -e
    // options: MAC, address, mask, gateway.
    fields.start("tshark", {"-r", captures.filePath("gvcp.pcapng"), "-Y", "gvcp.cmd.forceip.ip", "-T", "fields",
                            "-e", "gvcp.cmd.forceip.macaddress", "-e", "gvcp.cmd.forceip.ip", "-e",
                            "gvcp.cmd.forceip.subnetmask", "-e", "gvcp.cmd.forceip.defaultgateway"});
    QVERIFY(fields.waitForFinished(60000));
    const QStringList sent = QString::fromUtf8(fields.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(!sent.isEmpty(), "no FORCEIP captured");
    for (const QString &f : sent)
        QCOMPARE(f, QString("00:11:1c:02:03:04\t127.0.0.21\t255.255.255.0\t0.0.0.0"));
}

QTEST_APPLESS_MAIN(TstZrCallGigeCamera)
#include "tst_zrcall_gigecamera.moc"
