// Discovery inside the kit's private namespace with a broadcast route over
// lo (netns-run --broadcast-lo): the broadcast sides from a Lua script
// through qlua-run, and the exports through qlink-cli against wlpp-fakecam's
// discovery responder on 57975. With TV_NETNS_RUN removed, a simulated run's
// probes go to 127.0.0.1 only.

#include "peerprocess.h"
#include "qlinktestsupport.h"
#include "testkit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using QlinkTest::readLog;
using QlinkTest::Run;

// Most tests here start a responder, run the command line client to its end, and then compare two
// records: the list the client printed and the datagrams the responder logged. The order matters,
// because the responder has to be up before the first probe, and its input is closed before its
// log is read. The environment given to the client decides whether it probes by broadcast or on
// loopback only. The Lua script and the packet capture look at the same exchange from other sides,
// as exact script output and as decoded frames on the wire.
struct Responder {
    // Declared before the peer and so destroyed after it: the log's directory outlasts the object
    // that runs the writing process.
    QTemporaryDir dir;
    TvTest::PeerProcess peer;
    QString log() const { return dir.filePath("discovery.log"); }
    bool start(const QString &answer, const QStringList &knobs = QStringList())
    {
        QString why;
        // The knobs go after the fixed arguments, so a test adds faults or delays without
        // repeating the answer and log options.
        const bool started = peer.start(QStringLiteral(TV_WLPP_FAKECAM),
                                        QStringList{"--discover-answer", answer, "--discover-log", log()} + knobs, &why);
        if (!started)
            qWarning() << why;
        return started;
    }
    // The logged datagrams of one frame code.
    QList<QJsonObject> datagrams(int code) const
    {
        // The tests close the peer's input before they call this. An empty result means that no
        // datagram with this code was logged.
        QList<QJsonObject> out;
        for (const QJsonObject &line : readLog(log()))
            if (line.value("event").toString() == QLatin1String("datagram") && line.value("code").toInt() == code)
                out.append(line);
        return out;
    }
};

Run cli(const QStringList &arguments, bool inNamespace = true)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is inherited, so the client sees the variables of the test run
    // apart from the ones changed here.
    environment.insert("TV_SIMULATED_DEVICES", "1");
    // Only the variable is removed; the process still runs inside the namespace, so even a stray
    // broadcast stays there.
    if (!inNamespace)
        environment.remove("TV_NETNS_RUN");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TV_QLINK_CLI), arguments);
    Run run;
    // On a timeout the process is killed and waited for, and the caller gets a default Run without
    // output, so its check on the number of lists cannot pass.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The texts of qlink-cli's "STEP status=S text=T" lines of one step.
QStringList stepTexts(const QString &out, const QString &step)
{
    QStringList texts;
    // The multiline option makes ^ and $ match at each line. Steps with another status are left
    // out, so a failed "list" shows up as a missing text. The step is escaped because names such
    // as "request:{}" hold pattern characters.
    const QRegularExpression pattern(QStringLiteral("^%1 status=0 text=(.*)$").arg(QRegularExpression::escape(step)),
                                     QRegularExpression::MultilineOption);
    for (auto it = pattern.globalMatch(out); it.hasNext();)
        texts.append(it.next().captured(1));
    return texts;
}

QJsonValue parsed(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Comparing values instead of texts makes key order and spacing irrelevant. Text that is not
    // JSON becomes an empty object, which never equals the expected array.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// 33 bytes long; the offset check in the capture test counts on its characters being plain ASCII.
// oneDevice() repeats its fields, so change both together.
const QString kAnswer = QStringLiteral("{\"sn\":\"SN1\",\"discover\":{\"m\":\"x\"}}");

QJsonArray oneDevice()
{
    // The "ip" is not part of the answer's text; the list adds it.
    return QJsonArray{QJsonObject{{"ip", "127.0.0.1"}, {"sn", "SN1"}, {"discover", QJsonObject{{"m", "x"}}}}};
}

} // namespace

class TestQlinkDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qgetenv("TV_NETNS_RUN") != "1")
            QSKIP("runs only inside tests/kit/netns-run --broadcast-lo");
    }

    void sides()
    {
        QProcess lua;
        // The script prints one line per step with tab-separated fields, and the test compares the
        // whole output, so a new or reordered step in the script needs the same change below.
        lua.start(QStringLiteral(TV_QLUA_RUN),
                  {"--root", QStringLiteral(TV_QLINK_TEST_DIR "/lua"), "--net", "broadcast"});
        QVERIFY(lua.waitForFinished(60000));
        // Checked before the output, so a script error is shown by its own message and not as a
        // long text difference.
        QCOMPARE(QString::fromUtf8(lua.readAllStandardError()), QString());
        // The lines pin limits and order: 1340 bytes are sent and 1341 refused, a second open of
        // the same key fails, and a closed side can be opened again later but not at once.
        const QString expected = QStringLiteral(
            "init\t0\t0\n"
            "discover-unopened\tfalse\n"
            "recv-empty\tfalse\t0\t\t0\t0\t\t0\n"
            "open\ttrue\n"
            "open-same-key\tfalse\n"
            "open-bad-address\tfalse\n"
            "server-open\ttrue\ttrue\n"
            "respond-empty\tfalse\n"
            "respond-1341\tfalse\n"
            "respond\ttrue\n"
            "send-empty\tfalse\n"
            "send-1341\tfalse\n"
            "send-other-id\tfalse\n"
            "discover\ttrue\n"
            "answers\t1\n"
            "answer\t0\t{\"sn\":\"S1\",\"discover\":{\"m\":\"x\"}}\t22\t900\t127.0.0.1\t57975\n"
            "send-1340\ttrue\n"
            "data\t1\n"
            "datum\t1340\t22\t7\t57975\n"
            "close\ttrue\n"
            "reopen-at-once\tfalse\n"
            "reopen-later\ttrue\n"
            "close-all\ttrue\ttrue\n"
            "discover-after-close-all\tfalse\n");
        QCOMPARE(QString::fromUtf8(lua.readAllStandardOutput()), expected);
        QCOMPARE(lua.exitCode(), 0);
    }

    void probesAndList()
    {
        Responder responder;
        QVERIFY(responder.start(kAnswer));
        const Run run = cli({"discover", "--seconds", "3"});
        QCOMPARE(run.exitCode, 0);
        const QStringList lists = stepTexts(run.out, "list");
        // Exactly one list step with status 0 is expected, which also makes first() below valid.
        QCOMPARE(lists.size(), 1);
        QCOMPARE(parsed(lists.first()), QJsonValue(oneDevice()));
        responder.peer.closeInput();
        // One probe a second (of the link's clock: at most one more than the
        // seconds waited), 32 bytes from the discovery port.
        const QList<QJsonObject> probes = responder.datagrams(1);
        QVERIFY2(probes.size() >= 1 && probes.size() <= 4, qPrintable(QString::number(probes.size())));
        for (const QJsonObject &probe : probes) {
            QCOMPARE(probe.value("bytes").toInt(), 32);
            QCOMPARE(probe.value("from").toString(), QStringLiteral("127.0.0.1:57975"));
            // The prefix is 15 bytes: sync, version, an offset of 0x14 = 20 (no body) and the
            // start of code 1. It ends before the header's check word.
            QVERIFY(probe.value("hex").toString().startsWith("5f5afa011400000000000000010000"));
        }
    }

    // What the store keeps of the answers.
    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("knobs");
        QTest::addColumn<bool>("listed");
        QTest::newRow("4 bytes of noise first") << kAnswer << QStringList{"--discover-noise", "4"} << true;
        // Both answers name the same device, so the list must hold it once.
        QTest::newRow("two identical answers") << kAnswer << QStringList{"--discover-duplicate"} << true;
        // This row and the next three spoil the frame around a valid text, so the answer must be
        // lost before its JSON counts.
        QTest::newRow("wrong trailer marker") << kAnswer << QStringList{"--discover-fault", "trailer"} << false;
        QTest::newRow("wrong check word") << kAnswer << QStringList{"--discover-fault", "check"} << false;
        QTest::newRow("trailer offset 19") << kAnswer << QStringList{"--discover-fault", "offset19"} << false;
        QTest::newRow("trailer offset 1369") << kAnswer << QStringList{"--discover-fault", "offset1369"} << false;
        // From here on the frames are sound and the content is refused: "sn" must be a string and
        // "discover" a table with at least one entry.
        QTest::newRow("no sn") << "{\"discover\":{\"m\":\"x\"}}" << QStringList() << false;
        QTest::newRow("sn not a text") << "{\"sn\":1,\"discover\":{\"m\":\"x\"}}" << QStringList() << false;
        QTest::newRow("empty discover") << "{\"sn\":\"SN1\",\"discover\":{}}" << QStringList() << false;
        QTest::newRow("discover not a table") << "{\"sn\":\"SN1\",\"discover\":\"x\"}" << QStringList() << false;
        QTest::newRow("not JSON") << "sn SN1" << QStringList() << false;
    }

    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, knobs);
        QFETCH(bool, listed);
        Responder responder;
        QVERIFY(responder.start(answer, knobs));
        const Run run = cli({"discover", "--seconds", "3"});
        QCOMPARE(run.exitCode, 0);
        const QStringList lists = stepTexts(run.out, "list");
        QCOMPARE(lists.size(), 1);
        if (listed)
            QCOMPARE(parsed(lists.first()), QJsonValue(oneDevice()));
        else
            QCOMPARE(lists.first(), QStringLiteral("{}"));
        responder.peer.closeInput();
        // Without a probe the list would be empty for the wrong reason, and the rows that expect
        // no device would prove nothing.
        QVERIFY(!responder.datagrams(1).isEmpty());
    }

    // A device that falls silent leaves the list within 40 s of its last
    // answer (the clock runs four times as fast; the responder stops 4 s
    // real, 16 s of the link's clock, after the first probe).
    void silentDeviceLeaves()
    {
        Responder responder;
        QVERIFY(responder.start(kAnswer, {"--discover-silent-after", "4000"}));
        // The waits are on the link's clock. The first list comes after 8 s (2 s real), while the
        // device still answers; the second comes after 72 s (18 s real), past the latest allowed
        // time of about 16 + 40 = 56 s.
        const Run run = cli({"--clock-scale", "0.25", "discover", "open", "run:1", "wait:8000", "list", "wait:64000",
                             "list", "close"});
        QCOMPARE(run.exitCode, 0);
        const QStringList lists = stepTexts(run.out, "list");
        QCOMPARE(lists.size(), 2);
        QCOMPARE(parsed(lists.at(0)), QJsonValue(oneDevice()));
        QCOMPARE(lists.at(1), QStringLiteral("{}"));
    }

    // run(256) is run(false): no probe; a discover request is unsupported.
    void runSwitchByItsLowByte()
    {
        Responder responder;
        QVERIFY(responder.start(kAnswer));
        // 256 is 0x100, so its low byte is 0 and the run stays off; a plain conversion to bool
        // would switch it on. The 4 s wait leaves time for probes that must not come.
        const Run run = cli({"--clock-scale", "0.25", "discover", "open", "run:256", "wait:4000", "request:{}", "list",
                             "close"});
        QCOMPARE(run.exitCode, 0);
        // The line breaks on both sides make this match a whole output line, not part of a longer
        // one.
        QVERIFY2(run.out.contains(QStringLiteral("\nrequest:{} status=4097\n")), qPrintable(run.out));
        QCOMPARE(stepTexts(run.out, "list"), QStringList{"{}"});
        responder.peer.closeInput();
        QCOMPARE(responder.datagrams(1).size(), 0);
    }

    // The probe and the answer on the wire, read from a capture of lo by
    // the independent decoder (wlpp_decode.py --udp-pcap).
    void capturedProbeAndAnswer()
    {
        const QString tshark = QStandardPaths::findExecutable("tshark");
        if (tshark.isEmpty())
            QSKIP("no tshark");
        QTemporaryDir dir;
        const QString pcap = dir.filePath("discovery.pcap");
        QProcess capture;
        QString said;
        // The capture starts before the responder and the client, so that the first probe is in
        // it. A machine that may not capture skips the test instead of failing it.
        if (!QlinkTest::startCapture(capture, tshark, QStringLiteral("udp port 57975"), pcap, &said))
            QSKIP(qPrintable(QStringLiteral("tshark cannot capture on lo: ") + said));
        Responder responder;
        QVERIFY(responder.start(kAnswer));
        const Run run = cli({"discover", "--seconds", "2"});
        QCOMPARE(run.exitCode, 0);
        responder.peer.closeInput();
        // The capture is stopped before decoding, so the decoder does not read a file still being
        // written.
        QVERIFY(QlinkTest::stopCapture(capture));
        QProcess decode;
        decode.start("python3", {QStringLiteral(TV_QLINK_TEST_DIR "/wlpp_decode.py"), "--udp-pcap", pcap});
        QVERIFY(decode.waitForFinished(60000));
        QCOMPARE(decode.exitCode(), 0);
        QMap<int, QJsonObject> byCode;
        for (const QByteArray &line : decode.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) {
                const QJsonObject frame = QJsonDocument::fromJson(line).object();
                // A later frame replaces an earlier one of the same code, so the checks below see
                // the last probe and the last answer.
                byCode.insert(frame.value("code").toInt(), frame);
            }
        const QJsonObject probe = byCode.value(1);
        // With no probe captured the object is empty and this reads 0, so the test fails here.
        QCOMPARE(probe.value("bytes").toInt(), 32);
        QCOMPARE(probe.value("src").toString(), QStringLiteral("127.0.0.1:57975"));
        QCOMPARE(probe.value("dst").toString(), QStringLiteral("255.255.255.255:57975"));
        // The wire bytes 5f 5a fa read low byte first.
        QCOMPARE(probe.value("magic").toInt(), 0xFA5A5F);
        QCOMPARE(probe.value("version").toInt(), 1);
        QCOMPARE(probe.value("kind").toInt(), 0);
        QCOMPARE(probe.value("offset").toInt(), 20);
        QCOMPARE(probe.value("body_type").toInt(), 0);
        QVERIFY(probe.value("header_check").toBool());
        QVERIFY(probe.value("trailer_check").toBool());
        const QJsonObject answer = byCode.value(2);
        QCOMPARE(answer.value("text").toString(), kAnswer);
        QCOMPARE(answer.value("body_type").toInt(), 2);
        // The trailer starts after the 20-byte header and the 33-byte text, at 53.
        QCOMPARE(answer.value("offset").toInt(), 20 + kAnswer.size());
        QVERIFY(answer.value("header_check").toBool() && answer.value("trailer_check").toBool());
    }

    // Outside the namespace a simulated run probes 127.0.0.1 only: the
    // loopback responder hears the probes, a broadcast listener none.
    void simulatedRunProbesLoopbackOnly()
    {
        Responder loopback;
        QVERIFY(loopback.start(kAnswer, {"--discover-unicast"}));
        // The listener has to be up while the client runs, or its count of zero would show
        // nothing.
        Responder listener;
        QVERIFY(listener.start(kAnswer));
        const Run run = cli({"discover", "--seconds", "3"}, false);
        QCOMPARE(run.exitCode, 0);
        loopback.peer.closeInput();
        listener.peer.closeInput();
        const QList<QJsonObject> probes = loopback.datagrams(1);
        // Guards first() below, and shows that the client did probe, which gives the listener's
        // silence its meaning.
        QVERIFY(!probes.isEmpty());
        QCOMPARE(probes.first().value("from").toString(), QStringLiteral("127.0.0.1:57975"));
        QCOMPARE(listener.datagrams(1).size(), 0);
    }
};

TV_TEST_MAIN(TestQlinkDiscovery)
#include "tst_qlink_discovery.moc"
