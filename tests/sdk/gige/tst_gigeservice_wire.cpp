/*
 * Exercises the packet service as a separate program that links the library, and judges it by exit
 * code, printed lines, exported symbols and captured traffic. The helper netns starts a shell
 * script in the private network namespace and returns its merged output. initTestCase probes once
 * whether that namespace can be made and skips the tests if not. The main test sets the link
 * names, starts a capture if tshark exists, runs the program against the two peers and then checks
 * the source ports on the wire.
 */
#include "testkit.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// The packet service end to end through its library (a C program linking
// the built .so, udp backend), in a private network namespace with two links
// (netns-run --two-links: tvh0 192.0.2.1 and tvh1 192.0.2.3 here, aliased
// "Ethernet 2" and "Ethernet 3"); at 192.0.2.2 in the far namespace simgige
// and Aravis's fake GigE camera. tshark captures on both links (which one
// a datagram leaves by is the routing's choice).

namespace {

// The exit code stays -1 unless the process ended normally, so a crash or a killed time-out cannot
// pass for success.
struct Run {
    int exitCode = -1;
    QString out;
};

Run netns(const QStringList &harness, const QString &script, const QString &sysroot, int timeoutMs = 60000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TV_GIGE_ADAPTERS", "tvh0,tvh1");
    env.insert("TV_SYSROOT", sysroot);
    // A backend chosen in the caller's environment must not reach the program under test.
    env.remove("TV_PACKET_BACKEND");
    p.setProcessEnvironment(env);
    // Error text joins the normal output, so one string holds all that a failed check needs to
    // show.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(NETNS_RUN, harness + QStringList{"--", "sh", "-c", script});
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // The second wait collects the killed process; only then are its exit status and last
        // output settled.
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

const char *kAliases = "ip link set tvh0 alias 'Ethernet 2' && ip link set tvh1 alias 'Ethernet 3'";

} // namespace

class TstGigeServiceWire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportsBeforeInit();
    void exportedSymbols();
    void gvcpThroughThePacketService();

private:
    QTemporaryDir m_dir;
};

void TstGigeServiceWire::initTestCase()
{
    // Runs the harmless command true under the harness. Exit code 77 means the namespace is
    // unavailable here; skipping at this point skips the other tests too, while another non-zero
    // code is a failure.
    const Run probe = netns({}, "true", m_dir.path());
    if (probe.exitCode == 77)
        QSKIP(qPrintable(probe.out.trimmed()));
    QCOMPARE(probe.exitCode, 0);
}

void TstGigeServiceWire::exportsBeforeInit()
{
    QProcess p;
    p.start(CLI, {"uninit"});
    QVERIFY(p.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Fifteen results, one fewer than the sixteen exports listed in exportedSymbols.
    QCOMPARE(lines.size(), 15);
    for (const QString &line : lines) {
        // The space after each name makes the match exact, and the one before the number keeps a
        // value such as 115 from passing as 15.
        const bool noInit = line.startsWith("UnInit ") || line.startsWith("FreeData ");
        QVERIFY2(line.endsWith(noInit ? " 0" : " 15"), qPrintable(line));
    }
}

void TstGigeServiceWire::exportedSymbols()
{
    if (QStandardPaths::findExecutable("nm").isEmpty())
        QSKIP("nm is not installed");
    QProcess p;
    p.start("nm", {"-D", "--defined-only", LIBRARY});
    QVERIFY(p.waitForFinished(30000));
    QStringList names;
    // nm prints address, type and name. Global functions (T) are collected and compared as a
    // sorted list, so an extra or a lacking export fails; a weak symbol (W) or a line of another
    // shape fails at once.
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        if (fields.size() == 3 && fields[1] == "T")
            names << fields[2];
        else
            QVERIFY2(fields.size() == 3 && fields[1] != "W", qPrintable(line));
    }
    names.sort();
    QStringList expected = {"iOrvikGigeServiceInit", "iOrvikGigeServiceUnInit", "iOrvikGigeServiceAddFiterIp",
                            "iOrvikGigeServiceSendData", "iOrvikGigeServiceReceiveData",
                            "iOrvikGigeServiceReceiveDataByIP", "iOrvikGigeServiceReceiveDataByIPPort",
                            "iOrvikGigeServiceReceiveSpecialDataByIPPort", "iOrvikGigeServiceRemoveAllPacket",
                            "iOrvikGigeServiceRemovePacketByIP", "iOrvikGigeServiceRemovePacketByIPPort",
                            "iOrvikGigeServiceGetPacketNumByIP", "iOrvikGigeServiceSetQueueNumMax",
                            "iOrvikGigeServiceGetAllPackSizeByIPPort", "iOrvikGigeServiceFreeData",
                            "iOrvikGigeServiceSetCallBack"};
    expected.sort();
    QCOMPARE(names, expected);
}

void TstGigeServiceWire::gvcpThroughThePacketService()
{
    if (QStandardPaths::findExecutable("arv-fake-gv-camera-0.8").isEmpty())
        QSKIP("arv-fake-gv-camera-0.8 is not installed (aravis-tools)");
    const bool capture = !QStandardPaths::findExecutable("tshark").isEmpty();
    const QString pcap = m_dir.filePath("service.pcap");
    QTemporaryDir sysroot;
    QString script = QString(kAliases) + " && ";
    // The program must not start before the capture is live. The loop polls tshark's log up to 600
    // times at 0.05 s, about 30 s, and then allows 2 s more.
    if (capture)
        script += QString("{ tshark -q -i tvh0 -i tvh1 -f udp -w %1 2>%1.log & t=$!; i=0; "
                          "while ! grep -q Capturing %1.log && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; sleep 2; } && ")
                      .arg(pcap);
    // rc keeps the program's result, which the commands after it would overwrite. The second of
    // sleep lets the last datagrams reach the capture.
    script += QString("%1 wire; rc=$?; sleep 1; ").arg(CLI);
    // Waiting for tshark after the kill lets it finish the capture file before the test reads it.
    if (capture)
        script += "kill $t; wait $t; ";
    script += "exit $rc";
    const Run run = netns({"--two-links", "--peer", QString("%1").arg(SIMGIGE), "--peer",
                           "arv-fake-gv-camera-0.8 -i 192.0.2.2"},
                          script, sysroot.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    const QString &out = run.out;
    QVERIFY2(out.contains("init 0 Ethernet 2;Ethernet 3;\n"), qPrintable(out));
    // Before the filter call the first read gets an answer but the second returns 6; after it,
    // reads from the camera succeed. The value 00 00 0b b8 is 3000, most significant byte first.
    QVERIFY2(out.contains("unadmitted first 0 answer 0003\n"), qPrintable(out));
    QVERIFY2(out.contains("unadmitted second 6\n"), qPrintable(out));
    QVERIFY2(out.contains("filter 0\n"), qPrintable(out));
    QVERIFY2(out.contains("admitted 0 sport 3956 value 00 00 0b b8\n"), qPrintable(out));
    QVERIFY2(out.contains("xw reply 0 XW\n"), qPrintable(out));
    QVERIFY2(out.contains("uninit 0\n"), qPrintable(out));
    // The checks on the printed lines have passed by now, so a machine without tshark skips only
    // the wire part.
    if (!capture)
        QSKIP("tshark is not installed: the wire was not captured");
    QProcess tshark;
    tshark.start("tshark", {"-r", pcap, "-Y", "udp.dstport == 3956 && ip.dst == 192.0.2.2", "-T", "fields", "-e",
                            "udp.srcport"});
    QVERIFY(tshark.waitForFinished(30000));
    const QStringList ports = QString::fromUtf8(tshark.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QFile log(pcap + ".log");
    log.open(QIODevice::ReadOnly);
    QVERIFY2(ports.size() >= 4, qPrintable(ports.join(',') + QString::fromUtf8(tshark.readAllStandardError()) +
                                           QString::fromUtf8(log.readAll())));
    // Only the last four requests are compared, so earlier traffic does not matter; the size check
    // above keeps the index from going negative. They must leave in turn from the two source
    // ports.
    const QStringList last = ports.mid(ports.size() - 4);
    QCOMPARE(last, (QStringList{"55910", "55911", "55910", "55911"}));
}

QTEST_APPLESS_MAIN(TstGigeServiceWire)
#include "tst_gigeservice_wire.moc"
