#include "testkit.h"

#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// The GigE road end to end, each run in its own private network namespace
// (netns-run --veth): the host side tvh0 192.0.2.1, simgige at 192.0.2.2 in
// the far namespace; tshark captures on the host's veth end.

namespace {

struct Run {
    int exitCode = -1;
    QString out;
};

Run netns(const QStringList &harness, const QStringList &command, int timeoutMs = 30000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TV_GIGE_ADAPTERS", "tvh0");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(NETNS_RUN, harness + QStringList{"--"} + command);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

QString peer(const QString &arguments = {})
{
    return QString("%1 %2").arg(SIMGIGE, arguments);
}

// Shell text that starts tshark writing to capture in the background (its pid
// in $t) and returns once tshark reports its capture running, at most 30 s: a
// loaded machine can take seconds to start it.
QString startCapture(const QString &options, const QString &capture)
{
    return QString("tshark -q %1 -w %2 2>%2.log & t=$!; i=0; "
                   "until grep -q 'Capture started' %2.log 2>/dev/null || [ $i -ge 300 ]; do sleep 0.1; i=$((i+1)); done; ")
        .arg(options, capture);
}

} // namespace

class TstGigeWire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void discoveryOpenAndHeartbeatOnTheWire();
    void payloadFromTheLinkMtu_data();
    void payloadFromTheLinkMtu();
    void enableThroughTheExport();
    void nameThroughTheExport_data();
    void nameThroughTheExport();
    void twoAdaptersOnOneLink();
    void probePutGetAndEvents();
    void ipAndMacThroughTheExports();
    void silentCameraWriteTimesOut();

private:
    QTemporaryDir m_dir;
};

void TstGigeWire::initTestCase()
{
    const Run probe = netns({}, {"true"});
    if (probe.exitCode == 77)
        QSKIP(qPrintable(probe.out.trimmed()));
    QCOMPARE(probe.exitCode, 0);
}

void TstGigeWire::discoveryOpenAndHeartbeatOnTheWire()
{
    if (QStandardPaths::findExecutable("tshark").isEmpty())
        QSKIP("tshark is not installed");
    const QString capture = m_dir.filePath("wire.pcap");
    const QString script = startCapture("-i tvh0 -f udp", capture)
        + QString("%1 --wait 1300 --id '#192.0.2.2' open 1600; sleep 0.3; kill $t; wait $t").arg(PROBE);
    const Run run = netns({"--peer", peer()}, {"sh", "-c", script});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    QVERIFY2(run.out.contains("open 0x00000000"), qPrintable(run.out));

    QProcess read;
    read.start("tshark", {"-r", capture, "-T", "fields", "-e", "frame.time_relative", "-e", "ip.src", "-e", "ip.dst",
                          "-e", "udp.dstport", "-e", "data.data"});
    QVERIFY(read.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(read.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVector<double> discoveries, heartbeats;
    int opens = 0;
    const QString zeros26 = QString(52, '0');
    for (const QString &line : lines) {
        const QStringList f = line.split('\t');
        if (f.size() < 5 || f[1] != "192.0.2.1")
            continue;
        const double at = f[0].toDouble();
        const QString payload = f[4];
        QCOMPARE(payload.size() >= 60, true); // never shorter than 30 bytes
        if (f[2] == "255.255.255.255" && f[3] == "59018") {
            QCOMPARE(payload, "58570042" + zeros26);
            discoveries << at;
        } else if (f[3] == "59020" && payload.mid(6, 2) == "4f") {
            QCOMPARE(payload, "5857014f" + zeros26);
            ++opens;
        } else if (f[2] == "255.255.255.255" && f[3] == "59020" && payload.startsWith("58570150")) {
            QCOMPARE(payload, "58570150000000003e000000" + QString(36, '0'));
            heartbeats << at;
        }
    }
    QVERIFY2(discoveries.size() >= 2, qPrintable(lines.join('\n')));
    for (int i = 1; i < discoveries.size(); ++i)
        QVERIFY2(qAbs(discoveries[i] - discoveries[i - 1] - 1.0) < 0.25, qPrintable(lines.join('\n')));
    QCOMPARE(opens, 1);
    QVERIFY2(heartbeats.size() >= 2, qPrintable(lines.join('\n')));
    for (int i = 1; i < heartbeats.size(); ++i)
        QVERIFY2(qAbs(heartbeats[i] - heartbeats[i - 1] - 0.5) < 0.15, qPrintable(lines.join('\n')));
}

void TstGigeWire::payloadFromTheLinkMtu_data()
{
    QTest::addColumn<QString>("mtu");
    QTest::addColumn<QString>("payload");
    QTest::newRow("9000") << "9000" << "payload=8000";
    QTest::newRow("5000") << "5000" << "payload=4000";
    QTest::newRow("1500") << "1500" << "payload=1408";
}

void TstGigeWire::payloadFromTheLinkMtu()
{
    QFETCH(QString, mtu);
    QFETCH(QString, payload);
    const Run run = netns({"--mtu", mtu, "--peer", peer()}, {PROBE, "--wait", "1500", "list"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    QVERIFY2(run.out.contains("camera ~192.0.2.2~001A2B3C4D5E name=\"GX-2000\" ip=192.0.2.2"), qPrintable(run.out));
    QVERIFY2(run.out.contains("bit45=1 " + payload + " res=1920x1080,960x540"), qPrintable(run.out));
}

void TstGigeWire::enableThroughTheExport()
{
    // Appears at the first discovery, renamed at 1.5 s, silent from 3 s: gone
    // 3 s after its last reply.
    const Run run = netns({"--peer", peer("--rename-after 1500 renamed --quit-after 3000")}, {ENABLE_CLI, "9000"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    QVERIFY2(run.out.contains("first=00000000 second=00000001"), qPrintable(run.out));
    QVERIFY2(run.out.contains("changed 3\n") && !run.out.contains("changed 4"), qPrintable(run.out));
    QVERIFY2(run.out.contains("done 3"), qPrintable(run.out));
}

// Orvikcam_get_Name of a GigE camera: refused before the manager runs, then
// its user name by key and by address; an unlisted one is E_INVALIDARG.
void TstGigeWire::nameThroughTheExport_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("key") << "~192.0.2.2~001A2B3C4D5E" << "name=00000000 renamed";
    QTest::newRow("cleaned key") << "*~192.0.2.2~001A2B3C4D5E;x" << "name=00000000 renamed";
    QTest::newRow("address") << "!#192.0.2.2" << "name=00000000 renamed";
    QTest::newRow("not listed") << "~192.0.2.9~001A2B3C4D5E" << "name=80070057 ";
}

void TstGigeWire::nameThroughTheExport()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    const Run run = netns({"--peer", peer("--rename-after 500 renamed")}, {ENABLE_CLI, "2000", id});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    QVERIFY2(run.out.contains("before=8000ffff\n"), qPrintable(run.out));
    QVERIFY2(run.out.contains("first=00000000 second=00000001"), qPrintable(run.out));
    QVERIFY2(run.out.contains(name + "\n"), qPrintable(run.out));
}

void TstGigeWire::twoAdaptersOnOneLink()
{
    if (QStandardPaths::findExecutable("tshark").isEmpty())
        QSKIP("tshark is not installed");
    const QString capture = m_dir.filePath("two.pcap");
    const QString script = startCapture("-i tvh0 -i tvh1 -f 'udp port 59018'", capture)
        + QString("TV_GIGE_ADAPTERS=tvh0,tvh1 %1 --wait 2500 list; kill $t; wait $t").arg(PROBE);
    const Run run = netns({"--two-links", "--peer", peer()}, {"sh", "-c", script});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    // Added once, bound to the adapter whose reply came first.
    QCOMPARE(run.out.count("list changed"), 1);
    QCOMPARE(run.out.count("camera ~192.0.2.2~001A2B3C4D5E"), 1);
    QVERIFY2(run.out.contains("adapter=tvh0") || run.out.contains("adapter=tvh1"), qPrintable(run.out));

    QProcess read;
    read.start("tshark", {"-r", capture, "-Y", "ip.dst == 255.255.255.255", "-T", "fields", "-e",
                          "frame.interface_name", "-e", "ip.src", "-e", "frame.time_relative"});
    QVERIFY(read.waitForFinished(30000));
    QMap<QString, QVector<double>> sent; // each adapter's own discoveries on its own interface
    for (const QString &line : QString::fromUtf8(read.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() == 3 && ((f[0] == "tvh0" && f[1] == "192.0.2.1") || (f[0] == "tvh1" && f[1] == "192.0.2.3")))
            sent[f[0]] << f[2].toDouble();
    }
    QVERIFY2(sent["tvh0"].size() >= 2 && sent["tvh1"].size() >= 2, qPrintable(run.out));
    for (const auto &times : sent)
        QVERIFY(qAbs(times[1] - times[0] - 1.0) < 0.25);
}

void TstGigeWire::probePutGetAndEvents()
{
    // The event goes to the first session: the one of "events". It leaves
    // 2.5 s after the camera started (or once that session is open), when the
    // probe, done with its 1.3 s discovery, listens; it listens 4 s.
    const QString script = QString("%1 --wait 1300 --id '#192.0.2.2' events 4000 && %1 --wait 1300 --id '#192.0.2.2' put 11 77 && "
                                   "%1 --wait 1300 --id '~192.0.2.2~001A2B3C4D5E' get 11").arg(PROBE);
    const Run run = netns({"--peer", peer("--event-after 2500 0x81 -5")}, {"sh", "-c", script});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    QVERIFY2(run.out.contains("put 0x00000000"), qPrintable(run.out));
    QVERIFY2(run.out.contains("get 0x00000000 value=77"), qPrintable(run.out));
    QVERIFY2(run.out.contains("event 0x00000081 -5"), qPrintable(run.out));
}

void TstGigeWire::ipAndMacThroughTheExports()
{
    if (QStandardPaths::findExecutable("tshark").isEmpty())
        QSKIP("tshark is not installed");
    const QString capture = m_dir.filePath("id.pcap");
    const QString script = startCapture("-i tvh0 -f udp", capture)
        + QString("%1 '~192.0.2.2~001A2B3C4D5E'; r=$?; sleep 0.3; kill $t; wait $t; exit $r").arg(ID_CLI);
    const Run run = netns({"--peer", peer()}, {"sh", "-c", script});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    const QString zero16 = QString(32, '0');
    const QStringList expected = {
        "found=6",
        "readI48=80070057",
        // mode 0, IP from the reply's source, no mask or gateway; byte 49 untouched.
        "readI64=49 00c0000202" + QString(24, '0') + zero16 + zero16 + "ab",
        "readM8=6 001a2b3c4d5e",
        "writeM7=80070057",
        "writeM6=00000000",
        "writeI0=00000000",
        "writeI2=00000000",
        "writeI48=80070057",
        "prefixed=6",
        "unknown=80070057",
        "empty=80070057",
        "null=80070057",
        "kind=80070057",
        "nullout=80004003",
    };
    for (const QString &line : expected)
        QVERIFY2(run.out.contains(line + "\n"), qPrintable(line + "\n" + run.out));

    QProcess read;
    read.start("tshark", {"-r", capture, "-T", "fields", "-e", "ip.src", "-e", "udp.dstport", "-e", "data.data"});
    QVERIFY(read.waitForFinished(30000));
    QStringList records;
    for (const QString &line : QString::fromUtf8(read.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        // Broadcast command 1 from the host: the 16-byte record from byte 24.
        if (f.size() >= 3 && f[0] == "192.0.2.1" && f[1] == "59018" && f[2].startsWith("58570050")
            && f[2].mid(16, 8) == "01000000")
            records << f[2].mid(48, 32);
    }
    // {mode, IP, gateway, mask}: addresses only with mode 2.
    QCOMPARE(records, QStringList({QString(32, '0'), "02000000" "c0000209" "c0000201" "ffffff00"}));
}

void TstGigeWire::silentCameraWriteTimesOut()
{
    // Found within the first second, silent from 1.5 s, written at about 2.5 s
    // (still listed: a camera goes 3 s after its last reply).
    const Run run = netns({"--peer", peer("--silent-after 1500")}, {ID_CLI, "~192.0.2.2~001A2B3C4D5E", "1500"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    QVERIFY2(run.out.contains("silent=8001011f"), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TstGigeWire)
#include "tst_gige_wire.moc"
