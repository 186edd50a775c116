#include "testkit.h"

#include "gigectlrun.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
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

// The GVSP packets to a host port in a capture, as raw UDP payloads.
QList<QByteArray> capturedStream(const QString &pcap, int port)
{
    QProcess tshark;
    tshark.start("tshark", {"-r", pcap, "-Y", QString("udp.dstport == %1").arg(port), "-T", "fields", "-e",
                            "udp.payload"});
    if (!tshark.waitForFinished(60000))
        return {};
    QList<QByteArray> out;
    for (const QByteArray &line : tshark.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QByteArray::fromHex(line.trimmed().replace(":", ""));
    return out;
}

// A frame's data put together from captured packets: payloads of the block in packet-id order.
QByteArray reassembled(const QList<QByteArray> &packets, int block)
{
    QMap<int, QByteArray> byId;
    for (const QByteArray &p : packets) {
        if (p.size() < 8)
            continue;
        const auto *b = reinterpret_cast<const unsigned char *>(p.constData());
        if ((b[2] << 8 | b[3]) == block && (b[4] & 15) == 3)
            byId.insert(b[5] << 16 | b[6] << 8 | b[7], p.mid(8));
    }
    QByteArray out;
    for (const QByteArray &data : byId)
        out += data;
    return out;
}

QByteArray unpacked12(const QByteArray &packed)
{
    QByteArray out;
    const auto *b = reinterpret_cast<const unsigned char *>(packed.constData());
    for (int g = 0; g + 3 <= packed.size(); g += 3) {
        const unsigned p0 = unsigned(b[g]) << 4 | (b[g + 1] & 15), p1 = unsigned(b[g + 2]) << 4 | b[g + 1] >> 4;
        for (unsigned v : {p0, p1})
            out += char(v & 0xFF), out += char(v >> 8);
    }
    return out;
}

// The number after key in a line such as "grab 0 status 0 block 3 ...".
QString field(const QString &line, const QString &key)
{
    const QStringList w = line.split(' ');
    const int at = w.indexOf(key);
    return at >= 0 && at + 1 < w.size() ? w[at + 1] : QString();
}

QString lineOf(const Run &r, const QString &start)
{
    for (const QString &line : r.lines())
        if (line.startsWith(start))
            return line;
    return {};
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
    void simStream_data();
    void simStream();
    void streamChannel();
    void aravisStream_data();
    void aravisStream();
    void everyBuiltExport();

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
    return runGigeCtl(m_dir, sims, ctl, pcap, localAddresses, rawPeer);
}

void TstGigeControlWire::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString skip;
    QVERIFY(probeGigeCtl(m_dir, skip));
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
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
// 0x100006 everywhere.
void TstGigeControlWire::beforeDiscovery()
{
    const QString pcap = m_tshark ? m_dir.filePath("before.pcap") : QString();
    const Run r = run({"--ip 127.0.0.10"},
                      "readreg 127.0.0.10 0x938 writereg 127.0.0.10 0x1000 1 readmem 127.0.0.10 0x48 32 "
                      "readbulk 127.0.0.10 2 0 writemem 127.0.0.10 0x1000 4 forceip 00:11:1C:02:03:04 127.0.0.20 "
                      "255.0.0.0 0.0.0.0 nulls 127.0.0.10",
                      pcap);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    for (const QString &line : QStringList{"readreg 100001 value 3735928559", "writereg 100001",
                                           "readbulk 100001 values 3735928559 3735928559", "writemem 100001",
                                           "forceip 100001"})
        QVERIFY2(r.has(line), qPrintable(r.out));
    QVERIFY2(r.out.contains("readmem 100001 "), qPrintable(r.out));
    QVERIFY2(r.has("nulls" + QString(" 100006").repeated(22)), qPrintable(r.out));
    // Files before discovery: the sensor download needs the service first, the
    // others find no file; the firmware download adds the camera to the device
    // table (so its XML path can be set), the XML "p" does not exist.
    QVERIFY2(r.has("unstarted 100001 100006 100006 100006 100006 0 0 10000A 10000A 10000A"), qPrintable(r.out));
    // Stream exports: a host port outside 1..65535 and a null camera are bad
    // arguments; a grab before discovery finds no service.
    QVERIFY2(r.has("stream 100006 100006 100001 100001 100006"), qPrintable(r.out));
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
                      "enum 1000");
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

// The service is started by a discovery that listens for no time, the
// camera admitted by hand (no wait on a discovery answer).
//
// Frames from simgige through the exports: each grabbed frame whole and
// equal to the camera's seeded one; a faulty frame (here every even block)
// is lost alone, never delivered.
void TstGigeControlWire::simStream_data()
{
    QTest::addColumn<QString>("sim");
    QTest::addColumn<bool>("evenLost");
    const QString mono8 = "--set 0x4448=0x01080001";
    QTest::newRow("Mono8") << mono8 << false;
    QTest::newRow("Mono16") << "--set 0x4448=0x01100007" << false;
    QTest::newRow("Mono12Packed") << "--set 0x4448=0x010C0006" << false;
    QTest::newRow("Mono10Packed") << "--set 0x4448=0x010C0004" << false;
    QTest::newRow("small packets") << mono8 + " --set 0xD04=100" << false;
    QTest::newRow("duplicates deliver once") << mono8 + " --gvsp-fault duplicate:1:2" << false;
    for (const char *fault : {"drop:2:2", "status:2:1", "foreign-block:2:3", "long-leader:2", "trailer-above-n:2",
                              "empty-first-payload:2", "huge-size:2"})
        QTest::newRow(fault) << mono8 + " --gvsp-fault " + fault << true;
}

void TstGigeControlWire::simStream()
{
    QFETCH(QString, sim);
    QFETCH(bool, evenLost);
    const Run r = run({"--ip 127.0.0.10 --set 0x14010=64 --set 0x14014=48 --set 0x14020=1 --set 0x14024=10 " + sim},
                      "enum 0 admit 127.0.0.10 timeout 5000 open 127.0.0.10 53300 frames 127.0.0.10 4 close 127.0.0.10");
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QVERIFY2(r.has("open 0") && r.has("close 0"), qPrintable(r.out));
    QVERIFY2(r.has("frames 0 got 4 whole 4"), qPrintable(r.out));
    const QStringList blocks = lineOf(r, "frames blocks").split(' ').mid(2);
    QCOMPARE(blocks.size(), 4);
    int last = 0;
    for (const QString &b : blocks) {
        QVERIFY2(b.toInt() > last, qPrintable(r.out));
        last = b.toInt();
        if (evenLost)
            QVERIFY2(last % 2 == 1, qPrintable(r.out));
    }
}

// The channel itself: the port register written at open and cleared at
// close, a second open keeps the one receiver, a grab without a stream
// times out with its buffer untouched, no receiver after close.
void TstGigeControlWire::streamChannel()
{
    const Run r = run({"--ip 127.0.0.10 --set 0x14010=64 --set 0x14014=48 --set 0x14028=7"},
                      "enum 0 admit 127.0.0.10 grab 127.0.0.10 timeout 1000 open 127.0.0.10 53300 open 127.0.0.10 53300 "
                      "readreg 127.0.0.10 0x0D00 readreg 127.0.0.10 0x14028 timeout 200 grab 127.0.0.10 "
                      "info 127.0.0.10 timeout 1000 close 127.0.0.10 readreg 127.0.0.10 0x0D00 grab 127.0.0.10 "
                      "close 127.0.0.10 open 127.0.0.99 53301");
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    const QStringList lines = r.lines();
    QStringList grabs;
    for (const QString &line : lines)
        if (line.startsWith("grab ") || line.startsWith("info "))
            grabs << line.section(' ', 0, 1) + " untouched " + field(line, "untouched");
    QCOMPARE(grabs, QStringList({"grab 100009 untouched 1", "grab 100005 untouched 1", "info 100005 untouched 1",
                                 "grab 100009 untouched 1"}));
    QStringList rest;
    for (const QString &line : lines)
        if (line.startsWith("open") || line.startsWith("close") || line.startsWith("readreg"))
            rest << line;
    // A camera that does not answer still gets its receiver (the register writes do not decide).
    QCOMPARE(rest, QStringList({"open 0", "open 0", "readreg 0 value 53300", "readreg 0 value 0", "close 0",
                                "readreg 0 value 0", "close 0", "open 0"}));
}

// Aravis's fake camera streams while a controller holds 0x0A00 = 2 and
// 0x0D18 names the host; the frame grabbed equals the one put together
// from a capture of the same packets.
void TstGigeControlWire::aravisStream_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("bytes");
    QTest::newRow("Mono8") << "" << 3072;
    QTest::newRow("Mono12Packed") << "writereg 127.0.0.1 0x128 0x010C0006 " << 6144;
}

void TstGigeControlWire::aravisStream()
{
    QFETCH(QString, format);
    QFETCH(int, bytes);
    if (QStandardPaths::findExecutable("arv-fake-gv-camera-0.8").isEmpty())
        QSKIP("arv-fake-gv-camera-0.8 is not installed (aravis-tools)");
    if (!m_tshark)
        QSKIP("tshark is not installed");
    const QString pcap = m_dir.filePath(QString("aravis-stream-%1.pcap").arg(bytes));
    const QString image = m_dir.filePath(QString("aravis-%1.raw").arg(bytes));
    const Run r = run({},
                      "enum 0 admit 127.0.0.1 timeout 2000 writereg 127.0.0.1 0x0A00 2 "
                      "writereg 127.0.0.1 0x0D18 0x7F000001 writereg 127.0.0.1 0x100 64 writereg 127.0.0.1 0x104 48 " +
                          format + "open 127.0.0.1 53300 writereg 127.0.0.1 0x124 1 grab 127.0.0.1 " + image +
                          " info 127.0.0.1 writereg 127.0.0.1 0x124 0 close 127.0.0.1",
                      pcap, "127.0.0.1", "arv-fake-gv-camera-0.8 -i 127.0.0.1");
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    const QString grab = lineOf(r, "grab ");
    QVERIFY2(grab.startsWith("grab 0 status 0 "), qPrintable(r.out));
    QCOMPARE(field(grab, "size"), QString("64x48"));
    QCOMPARE(field(grab, "bytes").toInt(), bytes);
    QVERIFY2(lineOf(r, "info ").startsWith("info 0 status 0 "), qPrintable(r.out));
    QFile file(image);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray got = file.readAll();
    const QList<QByteArray> captured = capturedStream(pcap, 53300);
    const QByteArray packed = reassembled(captured, field(grab, "block").toInt());
    if (bytes == 3072) {
        // The frame on the wire: a 44-byte leader (UDP length 52), data of 1364, 1364 and 344 bytes, the trailer.
        QList<int> sizes;
        for (const QByteArray &p : captured)
            if (p.size() >= 8 && (uchar(p[2]) << 8 | uchar(p[3])) == field(grab, "block").toInt())
                sizes << p.size();
        QCOMPARE(sizes.mid(0, 4), QList<int>({44, 8 + 1364, 8 + 1364, 8 + 344}));
    }
    QCOMPARE(got.size(), bytes);
    QCOMPARE(got, bytes == 3072 ? packed : unpacked12(packed));
    if (bytes == 3072)
        QCOMPARE(field(grab, "format"), QString("01080001"));
}

// The twelve built exports in one run of the C program against one
// simulated camera, a Mono8 stream among them.
void TstGigeControlWire::everyBuiltExport()
{
    const Run r = run({"--ip 127.0.0.10 --mac 00:11:1C:02:03:04 --set 0x14010=64 --set 0x14014=48 "
                       "--set 0x4448=0x01080001 --set 0x14020=1 --set 0x14024=10"},
                      "enum 1000 timeout 5000 readreg 127.0.0.10 0x938 writereg 127.0.0.10 0x34024 500 "
                      "readbulk 127.0.0.10 2 0x14010 writebulk 127.0.0.10 2 0x14000 7 readbulk 127.0.0.10 2 0x14000 "
                      "writemem 127.0.0.10 0x1000 8 readmem 127.0.0.10 0x1000 8 open 127.0.0.10 53300 "
                      "frames 127.0.0.10 2 info 127.0.0.10 close 127.0.0.10 "
                      "forceip 00:11:1C:02:03:04 127.0.0.20 255.0.0.0 0.0.0.0 readreg 127.0.0.20 0x34024");
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QStringList lines = r.lines().filter(QRegularExpression("^(?!entry|frames blocks)"));
    for (QString &line : lines)
        if (line.startsWith("info "))
            line = line.section(' ', 0, 1) + " " + field(line, "size") + " " + field(line, "format");
    QCOMPARE(lines, QStringList({"enum 0 count 1", "readreg 0 value 3000", "writereg 0",
                                 "readbulk 0 values 64 48", "writebulk 0", "readbulk 0 values 7 8", "writemem 0",
                                 "readmem 0 text  bytes 00 01 02 03 04 05 06 07", "open 0", "frames 0 got 2 whole 2",
                                 "info 0 64x48 01080001", "close 0", "forceip 0", "readreg 0 value 500"}));
}

QTEST_APPLESS_MAIN(TstGigeControlWire)
#include "tst_gigecontrol_wire.moc"
