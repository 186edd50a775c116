/*
 * Checks the client, the zr-gvcp tool and the simulated camera over real UDP sockets, with Aravis
 * as the independent other side where it is installed. Cameras and tools mostly run as child
 * processes; a test waits until its camera can be reached, runs commands and compares their
 * printed output, the camera's state or a packet capture. The client uses fixed source ports, so
 * its sockets have to be closed before a tool is run that binds the same ones. Settings made
 * through the environment reach the child processes by inheritance.
 */
#include "testkit.h"

#include "peerprocess.h"

#include "gige_flash.h"
#include "gvcp_transport.h"
#include "simgvcpcamera.h"
#include "udppacketservice.h"
#include "winclock.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>

// GVCP against independent peers over real UDP, inside the test kit's private
// network namespace (only loopback exists there): our client against
// Aravis's fake camera, Aravis's client against our simulated camera, and
// our client against our camera for FORCEIP and a firmware update.

namespace {

// Empty when the program is not on the search path, which the tests use to decide whether to skip.
QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

// Returns standard output alone; error text is handed out through errors, so that a test can
// compare output exactly. A program still running after 60 s is killed, and like a crash that
// gives the exit code -1.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr, QString *errors = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (errors)
        *errors = QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Waits (bounded) until discovery lists a camera at ip.
bool discoverable(GvcpClient &client, const Gvcp::Ip4 &ip, GvcpDeviceList &list)
{
    // Up to 50 searches with a window of 200 ms each, or about 10 s in all. On success the list
    // still holds the search that found the camera, and the callers go on to read its records.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (client.Discover(&list, 200) == 0)
            for (std::uint32_t i = 0; i < list.count; ++i)
                if (std::equal(ip.begin(), ip.end(), list.records[i].currentIp))
                    return true;
    }
    return false;
}

} // namespace

class TstZrGvcpPeers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ourClientAravisCamera();
    void aravisClientOurCamera();
    void aravisStreamsOurCamera_data();
    void aravisStreamsOurCamera();
    void ourClientOurCamera();
    void ourToolOurCamera();
};

void TstZrGvcpPeers::initTestCase()
{
    // A skip in initTestCase leaves out every test of the class, so nothing is sent on the
    // machine's real network.
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("runs only inside the test kit's network namespace");
    ::setenv("TV_GIGE_ADAPTERS", "tv-loopback", 1);
}

void TstZrGvcpPeers::ourClientAravisCamera()
{
    if (tool("arv-fake-gv-camera-0.8").isEmpty() || tool("arv-tool-0.8").isEmpty())
        QSKIP("Aravis's tools (aravis-tools, aravis-tools-cli) are not installed");
    // Aravis's fake camera does not answer 127.255.255.255: discovery as a unicast to 127.0.0.1.
    ::setenv("TV_GIGE_LOOPBACK_MASK", "255.255.255.255", 1);
    QTemporaryDir dir;
    Peer capture;
    const bool haveTshark = !tool("tshark").isEmpty();
    // Started before the camera and the client, so that the first discovery and ids 1 and 2 are in
    // the capture.
    if (haveTshark) {
        const QByteArray said = startCapture(capture, "udp port 3956", dir.filePath("gvcp.pcapng"));
        QVERIFY2(said.contains("Capturing on"), said.constData());
    }
    Peer camera;
    camera.process.start(tool("arv-fake-gv-camera-0.8"), {"-i", "127.0.0.1", "-s", "GV01"});
    QVERIFY(camera.process.waitForStarted());

    {
        // In a scope: its sockets are closed before the tool binds the same ports.
        UdpPacketService service;
        GvcpClient client(&service);
        GvcpDeviceList list{};
        QVERIFY(discoverable(client, {127, 0, 0, 1}, list));
        const Gvcp::DeviceRecord &r = list.records[0];
        QCOMPARE(QByteArray(r.manufacturerName), QByteArray("Aravis"));
        QCOMPARE(QByteArray(r.modelName), QByteArray("Fake"));
        QCOMPARE(QByteArray(r.serialNumber), QByteArray("GV01"));
        std::uint32_t heartbeat = 0;
        QCOMPARE(client.ReadReg({127, 0, 0, 1}, 0x938, &heartbeat, 300), 0u);
        QCOMPARE(heartbeat, 0xbb8u);
        // One byte more than is read, so the text is terminated even if the camera fills all 32.
        char vendor[33] = {};
        QCOMPARE(client.ReadMem({127, 0, 0, 1}, 0x48, 32, reinterpret_cast<std::uint8_t *>(vendor), 300), 0u);
        QCOMPARE(QByteArray(vendor), QByteArray("Aravis"));
    }
    // The tool shows what Aravis's own client reads.
    const QString theirs = run("arv-tool-0.8", {"-a", "127.0.0.1", "control", "R[0x938]", "R[0x48]"});
    QVERIFY2(theirs.contains("R[0x00000938] = 0x00000bb8"), qPrintable(theirs));
    QVERIFY2(theirs.contains("R[0x00000048] = 0x41726176"), qPrintable(theirs)); // "Arav"
    int exitCode = -1;
    const QString discovered = run(ZR_GVCP, {"discover"}, &exitCode);
    QCOMPARE(exitCode, 0);
    // The fields are separated by tabs: address, MAC of 17 characters, manufacturer, model, one
    // field that may hold anything, and the serial number.
    QVERIFY2(discovered.contains(QRegularExpression("^127\\.0\\.0\\.1\\t[0-9a-f:]{17}\\tAravis\\tFake\\t[^\\t]*\\tGV01",
                                                    QRegularExpression::MultilineOption)),
             qPrintable(discovered));
    const QString reg = run(ZR_GVCP, {"readreg", "127.0.0.1", "0x938"}, &exitCode);
    QCOMPARE(reg.trimmed(), QString("0x00000bb8"));
    QVERIFY(run(ZR_GVCP, {"readmem", "127.0.0.1", "0x48", "32"}).contains("\nAravis\n"));
    // No vendor register went to it (a read of one ends Aravis's fake camera).
    QCOMPARE(camera.process.state(), QProcess::Running);

    if (!haveTshark)
        QSKIP("tshark is not installed: the capture check is left out");
    // Leaves time for the last packets to reach the capture before it is stopped.
    QTest::qWait(500);
    QVERIFY(stopCapture(capture));
    // Our requests as tshark's GVCP dissector reads them: flags, code, length, id.
    const QString fields = run("tshark", {"-r", dir.filePath("gvcp.pcapng"), "-Y", "gvcp.cmd.command && udp.srcport >= 56000",
                                          "-T", "fields", "-e", "gvcp.cmd.flags", "-e", "gvcp.cmd.command", "-e",
                                          "gvcp.cmd.payloadlength", "-e", "gvcp.cmd.req_id", "-e", "udp.srcport"});
    const QStringList lines = fields.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 3, qPrintable(fields));
    QStringList discoveries, commands;
    // The last field is the source port, which sorts the lines: 56000 is discovery and 56910 the
    // first device's commands. Lines from other ports are ignored, and section() keeps the first
    // four fields, without the port.
    for (const QString &line : lines) {
        if (line.endsWith("\t56000"))
            discoveries << line.section('\t', 0, 3);
        else if (line.endsWith("\t56910"))
            commands << line.section('\t', 0, 3);
    }
    QVERIFY2(!discoveries.isEmpty() && commands.size() >= 2, qPrintable(fields));
    // Flags 0x19, command 2, no payload and the fixed id 0xffff.
    for (const QString &d : discoveries)
        QCOMPARE(d, QString("0x19\t0x0002\t0x0000\t0xffff"));
    // The in-process client's two commands, then the tool's (a new process: ids from 1 again).
    QCOMPARE(commands[0], QString("0x01\t0x0080\t0x0004\t0x0001"));
    QCOMPARE(commands[1], QString("0x01\t0x0084\t0x0008\t0x0002"));
    ::unsetenv("TV_GIGE_LOOPBACK_MASK");
}

void TstZrGvcpPeers::aravisClientOurCamera()
{
    if (tool("arv-tool-0.8").isEmpty())
        QSKIP("Aravis's tool (aravis-tools-cli) is not installed");
    Peer camera;
    camera.process.start(SIMGIGE, {"--gvcp", "--ip", "127.0.0.10"});
    // The camera prints "ready" when it can be used; starting Aravis before that could miss it.
    QVERIFY(camera.process.waitForReadyRead(10000));
    QVERIFY(camera.process.readLine().startsWith("ready"));
    QString listed;
    for (int attempt = 0; attempt < 20 && !listed.contains("127.0.0.10"); ++attempt)
        listed = run("arv-tool-0.8", {});
    QVERIFY2(listed.contains("(127.0.0.10)"), qPrintable(listed));
    // Writes the register and reads it back in one run. The next run is a new process and sees
    // Width = 640, which is 0x280, so the value stayed in the camera and is reached by its feature
    // name too.
    const QString control =
        run("arv-tool-0.8", {"-a", "127.0.0.10", "control", "R[0x938]", "R[0x14010]=0x280", "R[0x14010]"});
    QVERIFY2(control.contains("R[0x00000938] = 0x00000bb8"), qPrintable(control));
    QVERIFY2(control.contains("R[0x00014010] = 0x00000280"), qPrintable(control));
    const QString features = run("arv-tool-0.8", {"-a", "127.0.0.10", "control", "Width", "DeviceVendorName"});
    QVERIFY2(features.contains("Width = 640"), qPrintable(features));
    QVERIFY2(features.contains("Tessaview"), qPrintable(features));
}

void TstZrGvcpPeers::aravisStreamsOurCamera_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("whole stream") << QStringList();
    QTest::newRow("every second frame loses packet 3") << QStringList{"--gvsp-fault", "drop:2:3"};
    QTest::newRow("1 % of the payload packets lost") << QStringList{"--gvsp-loss", "10:7", "--set", "0x14014=480"};
    // Each format the camera streams, whole (its payload size follows the format).
    const std::pair<const char *, const char *> formats[] = {
        {"BayerRG8", "0x01080009"}, {"Mono10Packed", "0x010C0004"}, {"Mono12Packed", "0x010C0006"},
        {"Mono10", "0x01100003"},   {"Mono12", "0x01100005"},       {"Mono16", "0x01100007"},
        {"BayerRG12", "0x01100011"}, {"RGB8", "0x02180014"},        {"BGR8", "0x02180015"},
        {"BGRa8", "0x02200017"},    {"YUV422 UYVY", "0x0210001F"}};
    for (const auto &format : formats)
        QTest::newRow(format.first) << QStringList{"--set", QString("0x4448=") + format.second};
}

// Aravis's streaming client against the simulated camera: whole frames, and
// with lost packets its resend requests (served by block id) complete them.
void TstZrGvcpPeers::aravisStreamsOurCamera()
{
    QFETCH(QStringList, faults);
    if (tool("arv-camera-test-0.8").isEmpty())
        QSKIP("Aravis's arv-camera-test-0.8 (aravis-tools-cli) is not installed");
    Peer camera;
    // The row's arguments come after the base settings. A row that sets 0x14014 or 0x4448 again
    // relies on the later value winning.
    camera.process.start(SIMGIGE, QStringList{"--gvcp", "--ip", "127.0.0.10", "--set", "0x14010=64", "--set",
                                              "0x14014=48", "--set", "0x4448=0x01080001", "--set", "0x14024=20"} +
                                      faults);
    QVERIFY(camera.process.waitForReadyRead(10000));
    QVERIFY(camera.process.readLine().startsWith("ready"));
    // Frames are kept open 2 s for their resent packets (Aravis's default, 100 ms,
    // lets a frame time out when the machine is busy).
    const QString out =
        run("arv-camera-test-0.8", {"--no-packet-socket", "-n", "127.0.0.10", "--duration=2", "--frame-retention=2000"});
    // Gives -1 when the statistic is not in the output. Both the "== 0" and the "> 0" checks then
    // fail, so a change in Aravis's output cannot pass unnoticed.
    const auto info = [&](const char *name) {
        const QRegularExpressionMatch m = QRegularExpression(QString(name) + "\\s*=\\s*(\\d+)").match(out);
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    };
    QVERIFY2(info("n_completed_buffers") > 0, qPrintable(out));
    QVERIFY2(info("n_missing_frames") == 0, qPrintable(out));
    QVERIFY2(info("n_failures") == 0, qPrintable(out));
    QVERIFY2(info("n_size_mismatch_errors") == 0, qPrintable(out));
    // Only the rows with losses must show resend requests. Missing frames and failures have to be
    // 0 for them as well, so the resent packets really did complete the frames.
    if (faults.contains("--gvsp-fault") || faults.contains("--gvsp-loss"))
        QVERIFY2(info("n_resend_requests") > 0, qPrintable(out));
}

void TstZrGvcpPeers::ourClientOurCamera()
{
    simgige::SimGvcpCamera camera({0x02, 0x54, 0x56, 0x47, 0x56, 0x0A}, {127, 0, 0, 10});
    QVERIFY(camera.isValid());
    UdpPacketService service;
    GvcpClient client(&service);
    GvcpDeviceList list{};
    QVERIFY(discoverable(client, {127, 0, 0, 10}, list));
    QCOMPARE(QByteArray(list.records[0].modelName), QByteArray("TV-GV10"));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(list.records[0].mac), 6), QByteArray::fromHex("02545647560a"));

    // FORCEIP by MAC, answered from the new address.
    QCOMPARE(client.ForceIp({0x02, 0x54, 0x56, 0x47, 0x56, 0x0A}, {127, 0, 0, 21}, {255, 255, 255, 0}, {0, 0, 0, 0}, 3000),
             0u);
    // The model has taken the new address; the read that follows proves that its sockets answer
    // there as well.
    QCOMPARE(camera.model().ip(), (Gvcp::Ip4{127, 0, 0, 21}));
    std::uint32_t value = 0;
    QCOMPARE(client.ReadReg({127, 0, 0, 21}, 0x938, &value, 300), 0u);
    QCOMPARE(value, 3000u);

    // A firmware update over the sockets, the clock run fast.
    QTemporaryDir dir;
    QFile file(dir.filePath("fw.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray image(1000, '\0');
    // Byte i holds the low 8 bits of i * 7, so byte 37 is 259 - 256 = 3. Neighbouring bytes
    // differ, which shows up shifted data.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    file.write(image);
    // Flushes the data to disk, because the update opens the file by its name.
    file.close();
    // At 0.05 the time-out of 3000 ms lasts 150 ms. The scale is put back before the result is
    // checked, so a failure does not leave the clock fast for the next test.
    Win::Clock::setScale(0.05);
    const std::uint32_t result = GigeFirmwareUpdate(client, {127, 0, 0, 21}, file.fileName().toLocal8Bit().constData(), 3000);
    Win::Clock::setScale(1);
    QCOMPARE(result, 0u);
    const auto flash = camera.model().flash(0, 1000);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(flash.data()), 1000), image);
}

// The zr-gvcp tool's commands against the simulated camera over real UDP.
void TstZrGvcpPeers::ourToolOurCamera()
{
    QTemporaryDir dir;
    Peer camera;
    // The camera leaves its flash content in the dump file and the log of flash commands beside it
    // in "flash.spi"; both are read at the end of the test.
    camera.process.start(SIMGIGE, {"--gvcp", "--ip", "127.0.0.10", "--dump", dir.filePath("flash")});
    QVERIFY(camera.process.waitForReadyRead(10000));
    QVERIFY(camera.process.readLine().startsWith("ready"));
    int exitCode = -1;
    QString errors;
    run(ZR_GVCP, {"writereg", "127.0.0.10", "0x14010", "0x280"}, &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(run(ZR_GVCP, {"readreg", "127.0.0.10", "0x14010"}, &exitCode).trimmed(), QString("0x00000280"));
    // An address the camera does not have: its status 0x8003 is a negative answer.
    QCOMPARE(run(ZR_GVCP, {"readreg", "127.0.0.10", "0x20000"}, &exitCode, &errors), QString());
    QCOMPARE(exitCode, 1);
    QCOMPARE(errors.trimmed(), QString("zr-gvcp: status 0x100004"));
    // A size the command cannot carry is refused before anything is sent.
    run(ZR_GVCP, {"readmem", "127.0.0.10", "0x48", "536"}, &exitCode, &errors);
    QCOMPARE(errors.trimmed(), QString("zr-gvcp: status 0x100006"));

    // 300 bytes are one full page of 256 and a rest of 44, so the update has to program two pages.
    QByteArray image(300, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(255 - i);
    QFile file(dir.filePath("fw.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    run(ZR_GVCP, {"fwclear", "127.0.0.10"}, &exitCode, &errors);
    QVERIFY2(exitCode == 0, qPrintable(errors));
    run(ZR_GVCP, {"fwupdate", "127.0.0.10", file.fileName()}, &exitCode, &errors);
    QVERIFY2(exitCode == 0, qPrintable(errors));
    run(ZR_GVCP, {"forceip", "02:54:56:47:56:0a", "127.0.0.22"}, &exitCode, &errors);
    QVERIFY2(exitCode == 0, qPrintable(errors));
    QCOMPARE(run(ZR_GVCP, {"readreg", "127.0.0.22", "0x938"}, &exitCode).trimmed(), QString("0x00000bb8"));

    // The dump is read only once the process has ended, so the files are complete.
    camera.process.terminate();
    QVERIFY(camera.process.waitForFinished(20000));
    const QByteArray flash = TvTest::readFile(dir.filePath("flash"));
    QCOMPARE(flash.left(image.size()), image);
    // The rest of the firmware area, up to 0xF9000, has to be in the erased state, 0xFF.
    QCOMPARE(flash.mid(image.size(), 0xF9000 - image.size()), QByteArray(0xF9000 - image.size(), '\xFF'));
    // Two erases of the firmware area (32 blocks each), then the rest at 256 and one page at 0.
    QStringList erases, programs;
    for (const QString &l : QString::fromLatin1(TvTest::readFile(dir.filePath("flash.spi"))).split('\n', Qt::SkipEmptyParts)) {
        // The space in each prefix matters: without it "2" would also match the erase lines that
        // begin with "20".
        if (l.startsWith("52 ") || l.startsWith("20 "))
            erases << l;
        else if (l.startsWith("2 "))
            programs << l;
    }
    // fwclear and fwupdate each erase the area once, 2 x 32 = 64. The last block starts at 0xf8000
    // and is 0x1000 long, so it ends exactly at 0xf9000.
    QCOMPARE(erases.size(), 64);
    QCOMPARE(erases.last(), QString("20 f8000 1000"));
    // In hexadecimal: 0x2c = 44 bytes at 0x100, then 0x100 = 256 bytes at 0. The first page is
    // written last, so it stays erased until the rest of the image is in place.
    QCOMPARE(programs, (QStringList{"2 100 2c", "2 0 100"}));
}

// No application object is created; the child processes are followed through QProcess's blocking
// waitFor calls, which need no event loop.
QTEST_APPLESS_MAIN(TstZrGvcpPeers)
#include "tst_zr_gvcp_peers.moc"
