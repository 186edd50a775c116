#include "testkit.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// The control library end to end through its exports (gige-ctl, a C program
// linking the built .so) in a private network namespace with a default route
// over lo: the packet service on the loopback test adapter, the host's own
// address 127.0.0.1 (discovery goes to 127.0.0.255), simulated GigE Vision
// cameras (simgige --gvcp) bound to 0.0.0.0 and their own 127.0.0.x, each
// ended by its pid. tshark on lo reads the commands when it is installed.

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
    bool has(const QString &line) const { return lines().contains(line); }
};

// Fields of the GVCP commands to port 3956 in a capture: destination, source
// port, request id, payload length, in decimal as "a.b.c.d/port/id/length".
QStringList capturedCommands(const QString &pcap)
{
    QProcess tshark;
    tshark.start("tshark", {"-r", pcap, "-Y", "gvcp && udp.dstport == 3956", "-T", "fields", "-E", "separator=,",
                            "-e", "ip.dst", "-e", "udp.srcport", "-e", "gvcp.cmd.req_id", "-e",
                            "gvcp.cmd.payloadlength"});
    if (!tshark.waitForFinished(60000))
        return {};
    QStringList out;
    for (const QString &line : QString::fromUtf8(tshark.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        if (f.size() == 4)
            out << QString("%1/%2/%3/%4").arg(f[0], f[1]).arg(f[2].toUInt(nullptr, 0)).arg(f[3].toUInt(nullptr, 0));
    }
    return out;
}

} // namespace

class TstGigeControlWire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportedSymbols();
    void beforeDiscovery();
    void discovery_data();
    void discovery();
    void requestIdsAndPorts();
    void discoveryTargets();
    void answers_data();
    void answers();
    void registerLimits();
    void forceIp_data();
    void forceIp();
    void sixtyFifthAddress();
    void aravisCamera();

private:
    // Starts one simgige --gvcp per entry of sims (its options), runs gige-ctl
    // with ctl, ends the cameras; capture: tshark on lo into pcap.
    // rawPeer: another camera program, started before and awaited until
    // something listens on UDP 3956.
    Run run(const QStringList &sims, const QString &ctl, const QString &pcap = QString(),
            const QString &localAddresses = "127.0.0.1", const QString &rawPeer = QString());

    QTemporaryDir m_dir;
    bool m_tshark = false;
};

Run TstGigeControlWire::run(const QStringList &sims, const QString &ctl, const QString &pcap,
                            const QString &localAddresses, const QString &rawPeer)
{
    QTemporaryDir sysroot;
    QString script;
    QStringList pids;
    if (!rawPeer.isEmpty()) {
        script += QString("%1 >%2 2>&1 & r=$!; i=0; while ! ss -Huln 'sport = :3956' | grep -q . && [ $i -lt 600 ]; "
                          "do sleep 0.05; i=$((i+1)); done; ")
                      .arg(rawPeer, m_dir.filePath("peer.log"));
        pids << "$r";
    }
    for (int k = 0; k < sims.size(); ++k) {
        const QString log = m_dir.filePath(QString("sim%1.log").arg(k));
        script += QString("%1 --gvcp %2 >%3 2>&1 & p%4=$!; i=0; while ! grep -q ready %3 && [ $i -lt 600 ]; "
                          "do sleep 0.05; i=$((i+1)); done; ")
                      .arg(SIMGIGE, sims[k], log)
                      .arg(k);
        pids << QString("$p%1").arg(k);
    }
    if (!pcap.isEmpty())
        script += QString("tshark -q -i lo -f udp -w %1 2>%1.log & t=$!; i=0; "
                          "while ! grep -q Capturing %1.log && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; "
                          "sleep 1; ")
                      .arg(pcap);
    script += QString("%1 %2; rc=$?; ").arg(CTL, ctl);
    if (!pcap.isEmpty())
        script += "sleep 0.5; kill $t; wait $t; ";
    if (!pids.isEmpty())
        script += QString("kill %1; wait %1; ").arg(pids.join(' '));
    script += "exit $rc";

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TV_GIGE_ADAPTERS", "tv-loopback");
    env.insert("TV_GIGE_LOCAL_ADDRESSES", localAddresses);
    env.insert("TV_SYSROOT", sysroot.path());
    env.remove("TV_PACKET_BACKEND");
    p.setProcessEnvironment(env);
    p.start(NETNS_RUN, {"--lo-route", "--", "sh", "-c", script});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    Run r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    if (r.exitCode != 0)
        r.out += QString::fromUtf8(p.readAllStandardError());
    return r;
}

void TstGigeControlWire::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const Run probe = run({}, "timeout 0");
    if (probe.exitCode == 77)
        QSKIP(qPrintable(probe.out.trimmed()));
    QCOMPARE(probe.exitCode, 0);
    m_tshark = !QStandardPaths::findExecutable("tshark").isEmpty();
}

void TstGigeControlWire::exportedSymbols()
{
    if (QStandardPaths::findExecutable("nm").isEmpty())
        QSKIP("nm is not installed");
    QProcess p;
    p.start("nm", {"-D", "--defined-only", LIBRARY});
    QVERIFY(p.waitForFinished(30000));
    QStringList names;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        QVERIFY2(fields.size() == 3 && fields[1] == "T" && fields[2].startsWith("iOrvikGige_"), qPrintable(line));
        names << fields[2];
    }
    names.sort();
    QStringList expected = {"iOrvikGige_EnumDevices", "iOrvikGige_ForceIp", "iOrvikGige_ReadReg",
                            "iOrvikGige_WriteReg", "iOrvikGige_ReadBulkReg", "iOrvikGige_WriteBulkReg",
                            "iOrvikGige_ReadMem", "iOrvikGige_WriteMem", "iOrvikGige_DownloadSensorParam",
                            "iOrvikGige_DownloadBootStrapParam", "iOrvikGige_DownloadMappingParam",
                            "iOrvikGige_DownloadUserDefinedParam", "iOrvikGige_DownloadFpgaFirmware",
                            "iOrvikGige_GetDownloadFpgaFirmwarePercentage", "iOrvikGige_SetXMLFilePath",
                            "iOrvikGige_ReadCustomReg", "iOrvikGige_WriteCustomReg",
                            "iOrvikGige_DownloadSensorMapping", "iOrvikGige_OpenDeivce", "iOrvikGige_CloseDeivce",
                            "iOrvikGige_GrabFrame", "iOrvikGige_GetFrameInfo"};
    expected.sort();
    QCOMPARE(names, expected);
}

// Before any discovery: no command is sent (0x100001); null pointers give
// 0x100006 everywhere; the exports not built yet say so (0x100007).
void TstGigeControlWire::beforeDiscovery()
{
    const QString pcap = m_tshark ? m_dir.filePath("before.pcap") : QString();
    const Run r = run({"--ip 127.0.0.10"},
                      "readreg 127.0.0.10 0x938 writereg 127.0.0.10 0x1000 1 readmem 127.0.0.10 0x48 32 "
                      "readbulk 127.0.0.10 2 0 writemem 127.0.0.10 0x1000 4 forceip 00:11:1C:02:03:04 127.0.0.20 "
                      "255.0.0.0 0.0.0.0 nulls 127.0.0.10",
                      pcap);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    for (const char *line : {"readreg 100001 value 3735928559", "writereg 100001",
                                "readbulk 100001 values 3735928559 3735928559", "writemem 100001", "forceip 100001"})
        QVERIFY2(r.has(line), qPrintable(r.out));
    QVERIFY2(r.out.contains("readmem 100001 "), qPrintable(r.out));
    QVERIFY2(r.has("nulls" + QString(" 100006").repeated(22)), qPrintable(r.out));
    QVERIFY2(r.has("unbuilt" + QString(" 100007").repeated(14)), qPrintable(r.out));
    if (m_tshark)
        QCOMPARE(capturedCommands(pcap), QStringList());
}

void TstGigeControlWire::discovery_data()
{
    QTest::addColumn<QStringList>("sims");
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QStringList>("expected");
    const QString one = "--ip 127.0.0.10 --mac 00:11:1C:02:03:04";
    const QString entry = "entry 0 source 127.0.0.10 mac 00:11:1C:02:03:04 at24 7F 00 00 0A";
    QTest::newRow("one camera") << QStringList{one} << "1000" << QStringList{"enum 0 count 1", entry};
    QTest::newRow("a repeated answer is one entry")
        << QStringList{one + " --answer-twice 2"} << "1000" << QStringList{"enum 0 count 1", entry};
    QTest::newRow("65 answers, 64 entries") << QStringList{one + " --answer-twice 64 --distinct-copies"} << "1000"
                                            << QStringList{"enum 0 count 64", entry,
                                                           "entry 63 source 127.0.0.10 mac 00:11:1C:02:03:43"};
    QTest::newRow("listening time 0") << QStringList{one} << "0" << QStringList{"enum 0 count 0"};
    QTest::newRow("negative listening time") << QStringList{one} << "-5" << QStringList{"enum 0 count 0"};
    QTest::newRow("no camera") << QStringList{} << "100" << QStringList{"enum 0 count 0"};
}

void TstGigeControlWire::discovery()
{
    QFETCH(QStringList, sims);
    QFETCH(QString, listen);
    QFETCH(QStringList, expected);
    const auto missing = [&](const Run &r) {
        for (const QString &line : expected) {
            bool found = false;
            for (const QString &got : r.lines())
                found = found || got.startsWith(line);
            if (!found)
                return line;
        }
        return QString();
    };
    // A busy machine may start the simulated cameras' answers late: rows that
    // expect answers listen longer before they count as missed.
    Run r = run(sims, "enum " + listen);
    for (int longer = listen.toInt() * 4; !missing(r).isEmpty() && !sims.isEmpty() && listen.toInt() > 0
                                          && longer <= 16 * listen.toInt();
         longer *= 4)
        r = run(sims, "enum " + QString::number(longer));
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QVERIFY2(missing(r).isEmpty(), qPrintable(missing(r) + " in\n" + r.out));
}

// Channel k sends from 55910 + k; a camera's ids run 1, 2, 3; another
// camera's first command is its id 1. Discovery leaves 56000 for a.b.c.255.
// (127.0.0.255 is no broadcast address on lo: one camera hears discovery,
// the other is admitted by hand.)
void TstGigeControlWire::requestIdsAndPorts()
{
    if (!m_tshark)
        QSKIP("tshark is not installed");
    const QString pcap = m_dir.filePath("ids.pcap");
    const Run r = run({"--ip 127.0.0.10", "--ip 127.0.0.11 --mac 02:54:56:47:56:0b"},
                      "enum 1000 admit 127.0.0.10 admit 127.0.0.11 readreg 127.0.0.10 0x938 readreg 127.0.0.10 0x938 readreg 127.0.0.11 0x938 "
                      "readreg 127.0.0.10 0x938",
                      pcap, "127.0.0.1,10.1.2.3");
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QVERIFY2(r.lines().filter("readreg 0 value 3000").size() == 4, qPrintable(r.out));
    const QStringList commands = capturedCommands(pcap);
    QVERIFY2(commands.size() >= 5, qPrintable(commands.join('\n')));
    QCOMPARE(commands.mid(commands.size() - 4),
             (QStringList{"127.0.0.10/55910/1/4", "127.0.0.10/55910/2/4", "127.0.0.11/55911/1/4",
                          "127.0.0.10/55910/3/4"}));
    QVERIFY2(commands.contains("127.0.0.255/56000/65535/0"), qPrintable(commands.join('\n')));
}

// Discovery goes to a.b.c.255 of every local address, whatever its mask,
// from 56000 + its position, with flags 0x19 and id 0xFFFF.
void TstGigeControlWire::discoveryTargets()
{
    if (!m_tshark)
        QSKIP("tshark is not installed");
    const QString pcap = m_dir.filePath("targets.pcap");
    const Run r = run({}, "enum 200", pcap, "10.1.2.3,192.168.5.7");
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QVERIFY2(r.has("enum 0 count 0"), qPrintable(r.out));
    QCOMPARE(capturedCommands(pcap), (QStringList{"10.1.2.255/56000/65535/0", "192.168.5.255/56001/65535/0"}));
    QProcess tshark;
    tshark.start("tshark", {"-r", pcap, "-Y", "gvcp && udp.dstport == 3956", "-T", "fields", "-e", "gvcp.cmd.flags",
                            "-e", "gvcp.cmd.command"});
    QVERIFY(tshark.waitForFinished(60000));
    const QStringList fields = QString::fromUtf8(tshark.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(fields.size(), 2);
    for (const QString &f : fields)
        QVERIFY2(f.startsWith("0x19\t") && f.endsWith("0x0002"), qPrintable(f));
}

// One table over the camera's answer faults.
void TstGigeControlWire::answers_data()
{
    QTest::addColumn<QString>("knobs");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");
    QTest::newRow("good") << "" << "readreg 127.0.0.10 0x938" << "readreg 0 value 3000";
    QTest::newRow("stale answers skipped") << "--stale-acks 2" << "readreg 127.0.0.10 0x938" << "readreg 0 value 3000";
    QTest::newRow("short datagram is no answer")
        << "--truncated-acks 1" << "readreg 127.0.0.10 0x938" << "readreg 0 value 3000";
    QTest::newRow("newer id") << "--newer-id" << "readreg 127.0.0.10 0x938" << "readreg 100004 value 3735928559";
    QTest::newRow("wrong code") << "--bad-code" << "readreg 127.0.0.10 0x938" << "readreg 100004 value 3735928559";
    QTest::newRow("wrong length") << "--bad-length" << "readreg 127.0.0.10 0x938" << "readreg 100004 value 3735928559";
    QTest::newRow("status") << "--bad-status 0x8003" << "readreg 127.0.0.10 0x938" << "readreg 100004 value 3735928559";
    QTest::newRow("camera refuses the register") << "" << "readreg 127.0.0.10 0x12345670"
                                                 << "readreg 100004 value 3735928559";
    QTest::newRow("writereg count 0") << "--zero-count" << "writereg 127.0.0.10 0x1000 1" << "writereg 100004";
    QTest::newRow("writemem count 0") << "--zero-count" << "writemem 127.0.0.10 0x1000 8" << "writemem 100004";
    QTest::newRow("bulk write count short") << "" << "writebulk 127.0.0.10 2 0x12345670 1" << "writebulk 100004";
    QTest::newRow("readmem other address") << "--wrong-echo" << "readmem 127.0.0.10 0x48 8"
                                           << "readmem 100004 text ";
    QTest::newRow("silent") << "--silent" << "readreg 127.0.0.10 0x938" << "readreg 100005 value 3735928559";
    QTest::newRow("time-out 0") << "" << "timeout 0 readreg 127.0.0.10 0x938" << "readreg 100005 value 3735928559";
    QTest::newRow("negative time-out") << "" << "timeout -7 readreg 127.0.0.10 0x938"
                                       << "readreg 100005 value 3735928559";
}

void TstGigeControlWire::answers()
{
    QFETCH(QString, knobs);
    QFETCH(QString, command);
    QFETCH(QString, expected);
    // Discovery answers carry the faults too: the camera is admitted by hand.
    const Run r = run({"--ip 127.0.0.10 " + knobs}, "enum 1000 admit 127.0.0.10 " + command);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QVERIFY2(r.has("admit 0"), qPrintable(r.out));
    bool found = false;
    for (const QString &line : r.lines())
        found = found || line.startsWith(expected);
    QVERIFY2(found, qPrintable(expected + " in\n" + r.out));
}

// Bulk and memory bounds: what is refused is never sent.
void TstGigeControlWire::registerLimits()
{
    const QString pcap = m_tshark ? m_dir.filePath("limits.pcap") : QString();
    const Run r = run({"--ip 127.0.0.10"},
                      "enum 1000 readbulk 127.0.0.10 135 0 readbulk 127.0.0.10 136 0 readbulk 127.0.0.10 0 0 "
                      "writebulk 127.0.0.10 67 0x1000 5 writebulk 127.0.0.10 68 0x1000 5 readreg 127.0.0.10 0x1008 "
                      "readmem 127.0.0.10 0x2002 4 readmem 127.0.0.10 0x48 536 readmem 127.0.0.10 0x48 6 "
                      "readmem 127.0.0.10 0x48 0 writemem 127.0.0.10 0x1000 536 writemem 127.0.0.10 0x1000 532 "
                      "readmem 127.0.0.10 0x1000 532 readmem 127.0.0.10 0x48 32",
                      pcap);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    const QStringList expected = {"enum 0 count 1",
                                  "readbulk 0 values 65538 2147483648 596 1447515658",
                                  "readbulk 100006 values 3735928559 3735928559 3735928559 3735928559",
                                  "readbulk 100006 values",
                                  "writebulk 0",
                                  "writebulk 100006",
                                  "readreg 0 value 7",
                                  "readmem 100006 text",
                                  "readmem 100006 text",
                                  "readmem 100006 text",
                                  "readmem 100006 text",
                                  "writemem 100006",
                                  "writemem 0",
                                  "readmem 0 text ",
                                  "readmem 0 text Tessaview"};
    QStringList lines = r.lines();
    lines.removeAt(1); // the discovery entry
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(lines[i].startsWith(expected[i]), qPrintable(lines[i] + " / " + expected[i]));
    QVERIFY2(lines[13].endsWith("bytes 00 01 02 03 04 05 06 07"), qPrintable(lines[13]));
    if (!m_tshark)
        QSKIP("tshark is not installed: payload lengths not read");
    QStringList lengths;
    for (const QString &c : capturedCommands(pcap))
        if (c.startsWith("127.0.0.10/"))
            lengths << c.section('/', 3);
    QCOMPARE(lengths, (QStringList{"540", "536", "4", "536", "8", "8"}));
}

void TstGigeControlWire::forceIp_data()
{
    QTest::addColumn<QString>("knobs");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("moves") << "" << QStringList{"forceip 0", "readreg 0 value 3000", "enum 0 count 1"};
    QTest::newRow("answers from its old address")
        << "--keep-address" << QStringList{"forceip 100005", "readreg 100005 value 3735928559", "enum 0 count 1"};
    QTest::newRow("another MAC") << "--mac 00:11:1C:02:03:05"
                                 << QStringList{"forceip 100005", "readreg 100005 value 3735928559", "enum 0 count 1"};
}

void TstGigeControlWire::forceIp()
{
    QFETCH(QString, knobs);
    QFETCH(QStringList, expected);
    const Run r = run({"--ip 127.0.0.10 --mac 00:11:1C:02:03:04 " + knobs},
                      "enum 1000 forceip 00:11:1C:02:03:04 127.0.0.20 255.0.0.0 0.0.0.0 readreg 127.0.0.20 0x938 "
                      "enum 300");
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    const QStringList lines = r.lines();
    for (const QString &line : expected)
        QVERIFY2(lines.contains(line), qPrintable(line + " in\n" + r.out));
    const QString source = expected[0] == "forceip 0" ? "127.0.0.20" : "127.0.0.10";
    QVERIFY2(lines.last().startsWith("entry 0 source " + source), qPrintable(r.out));
}

// The device table holds 64 addresses: a command to a 65th is refused unsent.
void TstGigeControlWire::sixtyFifthAddress()
{
    QString ctl = "enum 1000 timeout 0";
    for (int i = 1; i <= 63; ++i)
        ctl += QString(" readreg 127.0.1.%1 0x938").arg(i);
    ctl += " readreg 127.0.2.1 0x938 timeout 500 readreg 127.0.0.10 0x938";
    const Run r = run({"--ip 127.0.0.10"}, ctl);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    const QStringList lines = r.lines();
    QVERIFY2(lines.size() == 2 + 63 + 2, qPrintable(r.out));
    QCOMPARE(lines.filter("readreg 100005 ").size(), 63);
    QCOMPARE(lines[lines.size() - 2], QString("readreg 100006 value 3735928559"));
    QCOMPARE(lines.last(), QString("readreg 0 value 3000"));
}

// Aravis's fake camera (it does not answer discovery to a.b.c.255): admitted
// by hand, 0x938 reads 3000 and memory 0x48 "Aravis"; it answers a READREG
// of two addresses with one value and a WRITEMEM with the address where the
// count belongs, both refused.
void TstGigeControlWire::aravisCamera()
{
    if (QStandardPaths::findExecutable("arv-fake-gv-camera-0.8").isEmpty())
        QSKIP("arv-fake-gv-camera-0.8 is not installed (aravis-tools)");
    const Run r = run({},
                      "enum 300 admit 127.0.0.1 readreg 127.0.0.1 0x938 readmem 127.0.0.1 0x48 32 "
                      "readbulk 127.0.0.1 2 0x938 writemem 127.0.0.1 0x1000 4",
                      QString(), "127.0.0.1", "arv-fake-gv-camera-0.8 -i 127.0.0.1");
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    const QStringList expected = {"enum 0 count 0", "admit 0", "readreg 0 value 3000", "readmem 0 text Aravis bytes",
                                  "readbulk 100004 values 3735928559 3735928559", "writemem 100004"};
    const QStringList lines = r.lines();
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(lines[i].startsWith(expected[i]), qPrintable(lines[i] + " / " + expected[i]));
}

QTEST_APPLESS_MAIN(TstGigeControlWire)
#include "tst_gigecontrol_wire.moc"
