/*
 * Runs the program named by OCAM_SIMTRACE as a child process with a small command script and
 * checks the text it prints. In that text, lines starting with "+" are timed requests, lines
 * starting with "# " give a command's result after its requests, and indented lines add detail.
 * The helpers cut this output down to the requests of interest, so the tests compare exact
 * sequences or count matches. One test also captures the traffic to a pcap file and lets tshark
 * read it back independently.
 */
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Used by two tests, which rely on its exact requests: one 0x0B write, two 0x0A reads for the
// single rreg, and the 0x88 request that comes with close.
const char kScript[] = "open; wreg 0x0200 1; rreg 0xFEFF; close";

// Turns a timeout, a program that does not start and a nonzero exit code into the single line
// "failed". Callers that look for specific lines then fail by themselves, without a separate
// check.
QStringList run(const QStringList &args)
{
    QProcess p;
    p.start(OCAM_SIMTRACE, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {"failed"};
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The request lines from the first one after "# open" on, without times.
QStringList afterOpen(const QStringList &lines)
{
    QStringList out;
    bool seen = false;
    for (const QString &l : lines) {
        // The result line follows the requests of the open itself, so setting the flag here leaves
        // those out and keeps only what later commands send.
        if (l.startsWith("# open"))
            seen = true;
        else if (seen && l.startsWith('+'))
            out << l.section(' ', 1);
    }
    return out;
}

// tshark's (bRequest, wValue, wIndex) of every control submit.
QStringList wire(const QString &pcap)
{
    // The display filter keeps only packets that have a setup request. The three fields come out
    // separated by tabs, with the request and index in decimal and the value in hexadecimal, which
    // is the form the expectations use.
    QProcess t;
    t.start("tshark", {"-r", pcap, "-Y", "usb.setup.bRequest", "-T", "fields", "-e", "usb.setup.bRequest", "-e",
                       "usb.setup.wValue", "-e", "usb.setup.wIndex"});
    if (!t.waitForFinished(60000))
        return {"timeout"};
    return QString::fromUtf8(t.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestOcamSimtrace : public QObject
{
    Q_OBJECT

private slots:
    void openSequenceAndRegisters()
    {
        const QStringList lines = run({"--pid", "0x3723", "--loglevel", "0x10000", "--script", kScript});
        // Also stops a failed run, which has one line, before lines[0] is examined.
        QVERIFY(lines.size() > 4);
        QVERIFY(lines[0].endsWith("IN 0x16 val=0x0000 idx=0x0000 len=2")); // session key 0
        QVERIFY(lines.contains("# open -> 0x0"));
        QCOMPARE(afterOpen(lines), QStringList({"OUT 0x0B val=0x0001 idx=0x0200 len=0",
                                                "IN 0x0A val=0x0000 idx=0xFEFF len=2",
                                                "IN 0x0A val=0x0000 idx=0xFEFF len=2",
                                                "OUT 0x88 val=0x0000 idx=0x0000 len=0"}));
        // The two reads are 1 ms apart.
        QRegularExpression time(R"(^\+(\d+)ms IN 0x0A)");
        QList<int> at;
        for (const QString &l : lines)
            if (auto m = time.match(l); m.hasMatch())
                at << m.captured(1).toInt();
        // Counts the 0x0A reads of the whole run, so the open must not issue one either.
        QCOMPARE(at.size(), 2);
        QVERIFY(at[1] - at[0] >= 1);
    }

    // Without the trace bit the wire carries the scrambled words; the decoded
    // log stays the same, and tshark reads what went.
    void wireAgainstTheDecodedLog()
    {
        // Only this test needs tshark, so its absence skips the test instead of failing it.
        if (QStandardPaths::findExecutable("tshark").isEmpty())
            QSKIP("tshark is not installed");
        QTemporaryDir dir;
        const QString clear = dir.filePath("clear.pcap"), scrambled = dir.filePath("scrambled.pcap");
        const QStringList a = run({"--loglevel", "0x10000", "--pcap", clear, "--script", kScript});
        const QStringList b = run({"--loglevel", "0", "--pcap", scrambled, "--script", kScript});
        QCOMPARE(afterOpen(a), afterOpen(b));
        const QStringList wa = wire(clear), wb = wire(scrambled);
        // Decimal forms of the logged request: 0x0B is 11 and index 0x0200 is 512. Below, 0x0A is
        // 10, 0xFEFF is 65279 and 0x88 is 136.
        QVERIFY(wa.contains("11\t0x0001\t512"));
        QCOMPARE(wa.filter(QRegularExpression("^10\t0x0000\t65279$")).size(), 2);
        QVERIFY(wa.last().startsWith("136\t"));
        // Only the value and index words are scrambled. The request code stays readable, so
        // exactly one request 11 is still found, but not with its plain words.
        QVERIFY(!wb.contains("11\t0x0001\t512"));
        QCOMPARE(wb.filter(QRegularExpression("^11\t")).size(), 1);
        QVERIFY(wb.last().startsWith("136\t"));
    }

    // The name holds a space, so setname has to take the text up to the semicolon. A grab that
    // delivers its frame reports 0x1 here, not 0.
    void grabAndServices()
    {
        const QStringList lines =
            run({"--path", "winusb", "--script", "open; grab 64 32 512; setname bench 7; getname; guide 2 1000"});
        QVERIFY(lines.contains("# grab -> 0x1 frame ok"));
        QVERIFY(lines.contains("# getname -> 0x0 \"bench 7\""));
        QVERIFY(lines.filter("OUT 0x84 val=0x0021 idx=0x000A").size() == 1);
    }

    void ispCommands()
    {
        const QStringList lines = run({"--script", "open; matrix 1 -0.5 0 0 1 0 0 0 1; gamma 12; gamma 0; "
                                                   "isplevel 51; aerect 8 4 100 50; levelrange 65535"});
        QVERIFY(lines.contains("# matrix -> 0x0"));
        // The coefficients fit a scale of 1023 with truncation toward zero: 1 gives 1023 = 0x03FF,
        // and -0.5 gives -511.5, cut to -511, which is 0xFE01 in 16 bits.
        QCOMPARE(lines.filter(QRegularExpression("OUT 0x0B val=0x03FF idx=0x6000 ")).size(), 1);
        QCOMPARE(lines.filter(QRegularExpression("OUT 0x0B val=0xFE01 idx=0x6200 ")).size(), 1);
        // Four tables, at 0x2200, 0x2400, 0x2600 and 0x2800. The count spans both gamma commands,
        // so the refused one must add none.
        QCOMPARE(lines.filter(QRegularExpression("OUT 0xD9 val=0x0000 idx=0x2[2468]00 len=2048")).size(), 4);
        QVERIFY(lines.contains("# gamma -> 0x80070057")); // bit depth 0: nothing sent
        QVERIFY(lines.contains("  0x7200=0x0002"));
        QVERIFY(lines.contains("  0x7600=0x0001"));
        // A 0xDA request uses four bytes per register and value pair, so 68 bytes are 17 pairs.
        QCOMPARE(lines.filter(QRegularExpression("OUT 0xDA .* len=68")).size(), 1);
    }

    // The sensor writes of one command: the 0x26 lines before its result line.
    static QStringList sensorWritesOf(const QStringList &lines, const QString &command)
    {
        // Writes collect in pending until a result line appears, are credited to that command if
        // the name matches, and are dropped either way. A command that occurs twice gets its
        // writes joined in order. The space after the name stops a longer command name from
        // matching.
        QStringList out, pending;
        for (const QString &l : lines) {
            if (l.startsWith("# ")) {
                if (l.startsWith("# " + command + " "))
                    out += pending;
                pending.clear();
            } else if (l.contains("OUT 0x26 ")) {
                pending << l.mid(l.indexOf("val=")).section(' ', 0, 1);
            }
        }
        return out;
    }

    void modelCommands()
    {
        const QStringList lines =
            run({"--pid", "0x3723", "--script", "open; start res=0 speed=0 fmt=8bit; expo 244; gain 100; gain 5000"});
        QVERIFY(lines.contains("# start -> 0x0"));
        // The group must open with 0x3001 = 1 and close with 0x3001 = 0, with the other six writes
        // between them; comparing lists checks this order too.
        QCOMPARE(sensorWritesOf(lines, "expo"),
                 QStringList({"val=0x0001 idx=0x3001", "val=0x0028 idx=0x3018", "val=0x0005 idx=0x3019",
                              "val=0x0000 idx=0x301A", "val=0x001F idx=0x3020", "val=0x0005 idx=0x3021",
                              "val=0x0000 idx=0x3022", "val=0x0000 idx=0x3001"}));
        // One write for each of the two gain commands: 100 gives 0x0000 and 5000 gives 0x0071.
        QCOMPARE(sensorWritesOf(lines, "gain"), QStringList({"val=0x0000 idx=0x3014", "val=0x0071 idx=0x3014"}));
        const QStringList start = sensorWritesOf(lines, "start");
        QVERIFY(start.size() > 104);
        QCOMPARE(start.first(), QString("val=0x0001 idx=0x3003"));
        QCOMPARE(start.last(), QString("val=0x0000 idx=0x3000"));
        QVERIFY(lines.filter("IN 0x27 ").size() >= 1); // the sensor poll
    }

    void bridgeModelCommands()
    {
        const QStringList lines =
            run({"--pid", "0x139b", "--script", "open; start res=0; run; gain 5000; roi 0 2 320 34; close"});
        QVERIFY(lines.contains("# start -> 0x0"));
        QCOMPARE(lines.filter(" OUT 0x23 val=0x5749 ").size(), 1); // the OS report at open
        QCOMPARE(lines.filter(" OUT 0x11 val=0x0E50 idx=0x0ABC ").size(), 1); // 3664 x 2748
        // Read as left, top, right, bottom, "roi 0 2 320 34" is 320 wide and 34 - 2 = 32 high,
        // hence 0x0140 and 0x0020.
        QCOMPARE(lines.filter(" OUT 0x11 val=0x0140 idx=0x0020 ").size(), 1); // the region, 320 x 32
        QCOMPARE(lines.filter(" 0x0B val=0x0003 idx=0x0204 ").size(), 1);
        QCOMPARE(lines.filter(" idx=0x0204 ").size(), 2); // the region re-sends the pipeline's gain
        QCOMPARE(lines.filter(" OUT 0x01 val=0x0003 idx=0x000F ").size(), 2);
        QCOMPARE(lines.filter(" OUT 0x17 ").size(), 1);
    }

    // A model behind the frame grabber: its personality opens it, bridge
    // writes show their sensor write.
    void grabberModelCommands()
    {
        const QStringList lines = run({"--pid", "0x1138", "--script",
                                       "open; start res=0 speed=0; expo 10000; gain 5000; roi 0 0 100 10; stop"});
        QVERIFY(lines.contains("# open -> 0x0"));
        QVERIFY(lines.contains("# start -> 0x0"));
        QStringList expo, pending;
        for (const QString &l : lines) {
            if (l.startsWith("# ")) {
                // Both commands go into one list, so it also proves that the gain requests follow
                // those of the exposure. Each group starts with 0x0801 and ends with 0x0800 at
                // index 0x1002.
                if (l.startsWith("# expo ") || l.startsWith("# gain "))
                    expo += pending;
                pending.clear();
            } else if (l.startsWith('+')) {
                pending << l.section(' ', 1);
            }
        }
        QCOMPARE(expo, QStringList({"OUT 0x0B val=0x0801 idx=0x1002 len=0", "OUT 0x0B val=0x8D87 idx=0x1002 len=0",
                                    "OUT 0x0B val=0x8E04 idx=0x1002 len=0", "OUT 0x0B val=0x8F00 idx=0x1002 len=0",
                                    "OUT 0x0B val=0x0000 idx=0x4000 len=0", "OUT 0x0B val=0x062E idx=0x5000 len=0",
                                    "OUT 0x0B val=0x0800 idx=0x1002 len=0", "OUT 0x0B val=0x0801 idx=0x1002 len=0",
                                    "OUT 0x0B val=0x0453 idx=0x1004 len=0", "OUT 0x0B val=0x0501 idx=0x1004 len=0",
                                    "OUT 0x0B val=0x0800 idx=0x1002 len=0"}));
        // Decoded from the write of 0x8D87 to index 0x1002: the index supplies 0x02, the high byte
        // of the value 0x8D, and the low byte is the data 0x87.
        QVERIFY(lines.contains("  sensor 0x028D=0x87"));
        // The region asked for is 100 x 10; the one reported is enlarged to 272 x 64.
        QVERIFY(lines.contains("# roi -> 0x0 (0,0)-(272,64)"));
        QCOMPARE(lines.filter(QRegularExpression("OUT 0x0B val=0xFFFF idx=0x0A00 ")).size(), 1);
    }

    // A failed open does not end the script: start still runs and reports the same error, and the
    // program exits with 0, since run() would otherwise return "failed".
    void missingSignatureFailsTheOpen()
    {
        const QStringList lines = run({"--pid", "0x1122", "--signature", "0", "--script", "open; start"});
        QVERIFY(lines.contains("# open -> 0x8007001f"));
        QVERIFY(lines.contains("# start -> 0x8007001f"));
    }

    void badArguments()
    {
        // Started directly because run() hides the exit code, and here the code itself, 2, is
        // being checked.
        QProcess p;
        p.start(OCAM_SIMTRACE, {"--pid", "0"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(run({"--script", "open; frobnicate"}), QStringList({"failed"}));
    }
};

QTEST_GUILESS_MAIN(TestOcamSimtrace)
#include "tst_ocamsimtrace.moc"
