/*
 * Checks the library's exports against fixed expected text, partly by calling them in this process
 * and mostly by running helper programs and comparing what they print. The shared run() starts one
 * helper, names the simulated cameras to it through the environment and returns its trimmed
 * output; the data slots supply arguments and expected output, and the test slots compare. Helper
 * runs start with fresh library state, so log files, user names and levels do not leak from row to
 * row. The tests that call the library directly share its process-wide flag word, which they save
 * before changing and put back at the end.
 */
#include "orvikcam.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Returns the program's standard output without the surrounding white space, so expected texts
// carry no final newline. On "timeout" *code is left as it was, which is why callers start it at
// -1 or -2 rather than 0: a stale value then cannot pass for a good exit.
QString run(const QStringList &args, int *code = nullptr, const QString &simCameras = QString(),
            const char *program = ORVIKCAM_CLI)
{
    QProcess p;
    // An empty list leaves the child with the plain inherited environment. A single space is not
    // empty, so callers pass " " to switch simulation on with no camera plugged. Variables set
    // with qputenv before the call reach the child in both cases.
    if (!simCameras.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TV_SIMULATED_DEVICES", "1");
        env.insert("TV_SIM_ORVIKCAM", simCameras);
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    // waitForFinished is also false when the program could not be started, so "timeout" covers a
    // missing helper as well as one that ran past 120 seconds.
    if (!p.waitForFinished(120000))
        return QString("timeout");
    // After a crash exitCode() means nothing, so -1 is reported instead and no caller can take a
    // crash for exit code 0.
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. Result codes in
// the expected texts are HRESULTs in hex: 0 is S_OK, 1 is S_FALSE (success with a remark, such as
// nothing to change), 80070057 is E_INVALIDARG, 8000ffff E_UNEXPECTED, 80004001 E_NOTIMPL,
// 80004003 E_POINTER and 8000000a E_PENDING.
class TestOrvikcamExports : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin the rule (start & ~mask) | value. In the first, 0x28100 without the bits of
    // 0x48300 leaves 0x20000, and adding 0x200 gives 0x20200. The value is not masked: with mask 0
    // and value 0x10000 the bit is set all the same.
    void putFlag_data()
    {
        QTest::addColumn<unsigned>("start");
        QTest::addColumn<unsigned>("value");
        QTest::addColumn<unsigned>("mask");
        QTest::addColumn<unsigned>("expected");
        QTest::newRow("only debug among the levels") << 0x28100u << 0x200u << 0x48300u << 0x20200u;
        QTest::newRow("clear the levels") << 0x48300u << 0u << 0x48300u << 0u;
        QTest::newRow("value outside the mask is still set") << 0u << 0x10000u << 0u << 0x10000u;
        QTest::newRow("mask 0 keeps everything") << 0x6100u << 0u << 0u << 0x6100u;
        QTest::newRow("whole word") << 0x12345u << 0xABCDu << 0xFFFFFFFFu << 0xABCDu;
        QTest::newRow("clear simd only") << 0x6200u << 0u << 0x4000u << 0x2200u;
    }

    void putFlag()
    {
        QFETCH(unsigned, start);
        QFETCH(unsigned, value);
        QFETCH(unsigned, mask);
        QFETCH(unsigned, expected);
        // The word belongs to the whole process and also holds the log level, so the test puts it
        // back for the tests after it.
        const unsigned saved = DllgetPrivateFlag();
        // A mask of all ones replaces the entire word, which makes the starting point exact
        // whatever was set before.
        QCOMPARE(DllputPrivateFlag(start, 0xFFFFFFFFu), S_OK);
        QCOMPARE(DllgetPrivateFlag(), start);
        QCOMPARE(DllputPrivateFlag(value, mask), S_OK);
        QCOMPARE(DllgetPrivateFlag(), expected);
        DllputPrivateFlag(saved, 0xFFFFFFFFu);
    }

    // Threads each switching their own bit on and off never lose another's:
    // the word is written by compare-and-exchange.
    void concurrentPutsLoseNothing()
    {
        // Kept for the restore at the end, because the test clears the word to have only its own
        // eight bits in the final compare.
        const unsigned saved = DllgetPrivateFlag();
        DllputPrivateFlag(0, 0xFFFFFFFFu);
        constexpr int threads = 8;
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([t, &go] {
                // The threads spin here until all of them exist. Without the gate the first could
                // finish its rounds before the last was created, and the writes would hardly
                // overlap.
                while (!go.load()) {
                }
                // Thread 0 owns bit 16 and thread 7 bit 23, so no two threads touch the same bit
                // and a wrong bit at the end can only come from a lost update.
                const unsigned bit = 1u << (t + 16);
                for (int i = 0; i < 20000; ++i) {
                    DllputPrivateFlag(bit, bit);
                    DllputPrivateFlag(0, bit);
                }
                // Each round ends with the bit off, so this last put leaves it on. A thread that
                // wrote back an old copy of the word would wipe another thread's final bit.
                DllputPrivateFlag(bit, bit);
            });
        }
        go.store(true);
        for (std::thread &th : pool)
            th.join();
        // Read after the joins, when no writer is left. Bits 16 to 23 together are 0xFF << 16 =
        // 0xFF0000.
        QCOMPARE(DllgetPrivateFlag(), 0xFF0000u);
        DllputPrivateFlag(saved, 0xFFFFFFFFu);
    }

    // A fresh process through the C header alone.
    void cProgram_data()
    {
        // The number after the results is the flag word in hex. A fresh process holds 0x6000 with
        // no level set, so level 2 (bit 0x200) reads 6200 and level 3 (bit 0x40000) reads 46000.
        // The put row shows the same: the mask 0x48300 does not touch 0x6000, and 0x200 is added
        // to give 6200.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("put") << QStringList({"put", "0x200", "0x48300"}) << "0 6200";
        QTest::newRow("name null") << QStringList({"appname", "null"}) << "0";
        QTest::newRow("name empty") << QStringList({"appname", "empty"}) << "0";
        QTest::newRow("name of 300 characters") << QStringList({"appname", "long"}) << "0";
        QTest::newRow("name") << QStringList({"appname", "app"}) << "0";
        QTest::newRow("all models") << QStringList({"models"}) << "60";
        QTest::newRow("first model") << QStringList({"model", "0x0547", "0x3723"}) << "0 81002041";
        QTest::newRow("second id of a model") << QStringList({"model", "0x0547", "0x1088"}) << "27 1081084042";
        QTest::newRow("product 0") << QStringList({"model", "0x0547", "0"}) << "null";
        QTest::newRow("other vendor") << QStringList({"model", "0x0548", "0x3723"}) << "null";
        QTest::newRow("vendor 0") << QStringList({"model", "0", "0x3723"}) << "null";
        QTest::newRow("unknown product") << QStringList({"model", "0x0547", "0xFFFF"}) << "null";
        QTest::newRow("texts") << QStringList({"texts"})
                               << "54.22876.20230702\n54.22876.20230702\nOrvikOptical\nOrvikCam\nsame\nOrvikcam";
        QTest::newRow("auto-exposure defaults") << QStringList({"defae"}) << "0 350000 500 0";
        // Results, then the flag word (SIMD and IPP stay set).
        QTest::newRow("level twice, then out of range")
            << QStringList({"level", "2", "2", "5"}) << "0 1 80070057 6200";
        QTest::newRow("level none when none is set") << QStringList({"level", "0"}) << "1 6000";
        // Choosing a level drops the one before it. After 1, 3, 4 and 2 only 0x200 is left above
        // 0x6000; levels that added up would show further bits.
        QTest::newRow("each level alone") << QStringList({"level", "1", "3", "4", "2"}) << "0 0 0 0 6200";
        QTest::newRow("verbose, then none") << QStringList({"level", "4", "0", "0"}) << "0 0 1 6000";
        QTest::newRow("level above 4 changes nothing") << QStringList({"level", "3", "0xFFFFFFFF"})
                                                       << "0 80070057 46000";
    }

    void cProgram()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        int code = -2;
        QCOMPARE(run(args, &code), expected);
        QCOMPARE(code, 0);
    }

    // Orvikcam_log_File in a fresh process: its results, then log level 2, one
    // call line and the flag word. Date-and-time lines only once a file opened.
    void logFile_data()
    {
        // One result is printed for each path in order, then the flag word. An opened file adds
        // 0x20000, so 26200 means level 2 with a file and 6200 level 2 without one. A failed open
        // does not use up the process's single log: after the missing folder the next path still
        // succeeds, whereas after a success the second is refused.
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("opened"); // index of the path that became the log, -1 none
        QTest::newRow("second file refused") << QStringList({"a.log", "b.log"}) << "0 8000ffff 26200" << 0;
        QTest::newRow("missing folder, then a file") << QStringList({"no/a.log", "b.log"}) << "80070057 0 26200" << 1;
        QTest::newRow("null path") << QStringList({"null"}) << "80070057 6200" << -1;
        QTest::newRow("empty path") << QStringList({""}) << "80070057 6200" << -1;
        QTest::newRow("a folder") << QStringList({"."}) << "80004005 6200" << -1;
    }
    void logFile()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, expected);
        QFETCH(int, opened);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList args({"logfile"});
        // "null" and the empty path go to the program untouched, since they are the cases under
        // test. The others are placed in the temporary folder, where "no/a.log" names a folder
        // that does not exist and "." the folder itself.
        for (const QString &p : paths)
            args << (p == "null" || p.isEmpty() ? p : dir.filePath(p));
        int code = -2;
        QCOMPARE(run(args, &code), expected);
        QCOMPARE(code, 0);
        for (int i = 0; i < paths.size(); ++i) {
            if (paths[i] == "null" || paths[i].isEmpty() || paths[i] == ".")
                continue;
            QFile f(dir.filePath(paths[i]));
            // Only the path that became the log may exist afterwards. In the first row b.log must
            // be absent, so a refused open may not leave an empty file behind.
            QCOMPARE(f.exists(), i == opened);
            if (i != opened)
                continue;
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The call line has to be the very first line of the file: neither opening the log nor
            // setting the level may write one before it. The time and the number in brackets vary,
            // so they are matched by form only.
            const QString first = QString::fromUtf8(f.readLine()).trimmed();
            QVERIFY2(QRegularExpression(R"(^\[\d{4}T\d\d:\d\d:\d\d\.\d{3}\]\[\d+\]Orvikcam_put_Name: arg = \(9-ffff, x\)$)")
                         .match(first)
                         .hasMatch(),
                     qPrintable(first));
        }
    }

    // Wide ids in call lines are UTF-8 (a lone surrogate U+FFFD), in this
    // process's own log file.
    void wideIdsInCallLines()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("calls.log");
        const std::u16string path16 = path.toStdU16String();
        // A process accepts one log file and refuses the next with 8000ffff, as the logFile rows
        // show, so no other test may open one in this process. The remaining log tests use child
        // processes.
        QCOMPARE(Orvikcam_log_File(path16.c_str()), S_OK);
        // Taken after the file is opened and before the level is raised, so putting it back ends
        // the call lines but keeps what the open itself changed in the word.
        const unsigned saved = DllgetPrivateFlag();
        Orvikcam_log_Level(2);
        const unsigned char record[49] = {};
        Orvikcam_put_Name(u"9-\u00e4\U0001F600", "x");
        Orvikcam_put_Name(u"9-\xD800", nullptr);
        // The call line is written even though the call is refused with E_INVALIDARG, so the log
        // shows what was asked.
        QCOMPARE(DllGigeWriteId(u"~k\u00e41", 'I', 49, record), E_INVALIDARG);
        // A null id is refused without a call line: four calls are made here, and the list below
        // expects three lines.
        QCOMPARE(DllGigeWriteId(nullptr, 'I', 49, record), E_INVALIDARG);
        DllputPrivateFlag(saved, 0xFFFFFFFFu);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList lines;
        // Each log line begins with two bracketed fields, the time and a number. Taking everything
        // from the second ']' onward drops both and keeps the call text, which no longer varies
        // between runs.
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.contains(": arg = ("))
                lines << QString::fromUtf8(line).section(']', 2);
        const QString pointer = QString::asprintf("%p", static_cast<const void *>(record));
        // The literal is split before the 1 because a hex escape takes all the hex digits that
        // follow it; written together, \xa41 would be read as one escape. The record's address
        // differs from run to run, so it is formatted here with the same %p.
        QCOMPARE(lines, QStringList({QString::fromUtf8("Orvikcam_put_Name: arg = (9-\xc3\xa4\xf0\x9f\x98\x80, x)"),
                                     QString::fromUtf8("Orvikcam_put_Name: arg = (9-\xef\xbf\xbd, (null))"),
                                     QString::fromUtf8("DllGigeWriteId: arg = (~k\xc3\xa4" "1, I, 49, ") + pointer + ")"}));
    }

    // A file that is there but may not be written leaves the log closed.
    void logFileRefused()
    {
        // Root ignores permission bits, so the open would succeed and there would be nothing to
        // refuse.
        if (::geteuid() == 0)
            QSKIP("root may write any file");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("ro.log");
        QFile f(path);
        // Opening for writing creates the empty file that must exist before it is made read-only.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner));
        // 80070005 is access denied. The flag word has level 2 but not 0x20000, so the log counts
        // as closed, and the size check that follows shows that the call line went nowhere.
        QCOMPARE(run({"logfile", path}), QString("80070005 6200"));
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    // User names by camera id, in a process with one simulated camera.
    void namesById_data()
    {
        // For "names" the arguments are the id to set, the name and the id to get; the output is
        // the two results and then the name if there is one. Setting drops a leading mark and
        // everything from ';', so "$0-3723;x" stores under 0-3723. A get for a camera that is not
        // there gives 80070002, and one for a present camera with no name stored gives 8000ffff.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cleaned id") << QStringList({"names", "$0-3723;x", "bench 7", "0-3723"}) << "0 0 bench 7";
        QTest::newRow("get takes the id as given")
            << QStringList({"names", "0-3723", "a", "$0-3723"}) << "0 80070002";
        // 63 characters is the longest name accepted. With 64 the set is refused and stores
        // nothing, not even a shortened name, so the get that follows finds none.
        QTest::newRow("63 characters") << QStringList({"names", "0-3723", QString(63, 'n'), "0-3723"})
                                       << "0 0 " + QString(63, 'n');
        QTest::newRow("64 characters") << QStringList({"names", "0-3723", QString(64, 'n'), "0-3723"})
                                       << "80070057 8000ffff";
        QTest::newRow("empty id") << QStringList({"names", "", "a", "0-3723"}) << "80070057 8000ffff";
        QTest::newRow("no such camera") << QStringList({"names", "1-3723", "a", "0-3724"}) << "80070002 80070002";
        // Orvikcam_get_Name cleans the id; '~' and '#' ids ask the GigE
        // manager, which is not started here.
        QTest::newRow("get_Name cleans the id") << QStringList({"getname", "0-3723", "bench 9", "&0-3723;cfg"}) << "0 0 bench 9";
        QTest::newRow("network id before the GigE manager")
            << QStringList({"getname", "0-3723", "a", "~1"}) << "0 8000ffff";
        QTest::newRow("address id before the GigE manager")
            << QStringList({"getname", "0-3723", "a", "!#127.0.0.1"}) << "0 8000ffff";
        // The mark and the ';' tail are both dropped, which leaves nothing, and the call then
        // answers as it does for an id that was empty from the start.
        QTest::newRow("cleaned to empty") << QStringList({"getname", "0-3723", "a", "*;x"}) << "0 80070057";
        QTest::newRow("get_Name empty id") << QStringList({"getname", "0-3723", "a", ""}) << "0 80070057";
        QTest::newRow("null name") << QStringList({"getname", "0-3723", "null", "0-3723"}) << "0 80004003";
    }
    void namesById()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        int code = -2;
        QCOMPARE(run(args, &code, "3723"), expected);
        QCOMPARE(code, 0);
    }

    // The camera handle's exports end to end on the simulated Islay camera.
    void cameraExports_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // Three frames are produced and four pulls made, so the last one finds nothing waiting and
        // returns E_PENDING. Start answers 1 on success, here and in all the expected texts of a
        // started camera, so a compare with 0 would be wrong.
        QTest::newRow("pull three of four") << QStringList({"--mode", "pull", "--produce", "3", "--pull", "4"})
                                            << "start 00000001\npause 00000000\nevents reached\npeek 00000000 1920x1200\n"
                                               "pull 00000000\npull 00000000\npull 00000000\npull 8000000a";
        QTest::newRow("push and pull alike")
            << QStringList({"--mode", "delivery"})
            << "start 00000001\nsecond start 8000ffff\nframes reached\nwindow message 0 80070057\n"
               "null callback start 00000001\nnull callback pull 00000000 1920x1200\npull 00000000, same as pushed 1\n"
               "null buffer, one size 80070057\nshort pitch 8007000e";
        QTest::newRow("no such model") << QStringList({"--mode", "pull", "--id", "0-0001"}) << "open failed";
    }
    void cameraExports()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        // The delivery row compares a pulled image with a pushed one byte for byte, which needs
        // frames that do not change over time.
        qputenv("TV_SIM_ORVIKCAM_PATTERN", "ramp"); // the same image in every frame
        const QString out = run(args, nullptr, "3723", OCRUN);
        // Unset before the compare, because a failing QCOMPARE returns at once and would leave the
        // pattern set for later tests.
        qunsetenv("TV_SIM_ORVIKCAM_PATTERN");
        QCOMPARE(out, expected);
    }

    // Opening without an id, by a lone start-up mark or by index: the camera
    // the enumeration lists (kernel-driver id first, then the WinUSB path).
    void cameraOpenFirst_data()
    {
        // One plugged camera appears twice in the list: index 0 is 0-3723, index 1 its device
        // path, and index 2 is past the end. A lone '$' or '@' opens the first camera and stays in
        // front of its id in the log, while "$x" is taken as an id that no camera has.
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("cameras");
        QTest::addColumn<QString>("opened"); // the open's log line; empty: the open fails
        QTest::newRow("null id") << QStringList({"--id", "null"}) << "3723" << "OpenInternal: 0-3723\n";
        QTest::newRow("empty id") << QStringList({"--id", ""}) << "3723" << "OpenInternal: 0-3723\n";
        QTest::newRow("lone $") << QStringList({"--id", "$"}) << "3723" << "OpenInternal: $0-3723\n";
        QTest::newRow("lone @") << QStringList({"--id", "@"}) << "3723" << "OpenInternal: @0-3723\n";
        QTest::newRow("$ and more is an id") << QStringList({"--id", "$x"}) << "3723" << "";
        QTest::newRow("empty id, no camera") << QStringList({"--id", ""}) << " " << "";
        QTest::newRow("index 0") << QStringList({"--index", "0"}) << "3723" << "OpenInternal: 0-3723\n";
        QTest::newRow("index 1") << QStringList({"--index", "1"}) << "3723"
                                 << "OpenInternal: \\\\?\\usb#vid_0547&pid_3723#OC0001\n";
        QTest::newRow("index past the list") << QStringList({"--index", "2"}) << "3723" << "";
        QTest::newRow("index, no camera") << QStringList({"--index", "0"}) << " " << "";
    }
    void cameraOpenFirst()
    {
        QFETCH(QStringList, open);
        QFETCH(QString, cameras);
        QFETCH(QString, opened);
        QTemporaryDir dir;
        const QString log = dir.filePath("oc.log");
        int code = -2;
        const QString out = run(QStringList({"--mode", "push-v4", "--frames", "3", "--log", log}) + open, &code,
                                cameras, OCRUN);
        // A failed open is told by the text and by exit code 1 together, and the log is not
        // examined.
        if (opened.isEmpty()) {
            QCOMPARE(out, QString("open failed"));
            QCOMPARE(code, 1);
            return;
        }
        QCOMPARE(code, 0);
        QVERIFY2(out.startsWith("start 00000001\n"), qPrintable(out));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The expected text begins with the log prefix and ends with a newline, which pins the
        // whole id: "OpenInternal: 0-3723\n" does not match a line with "$0-3723" or with anything
        // after the id.
        QVERIFY2(f.readAll().contains(opened.toUtf8()), qPrintable(opened));
    }

    // 120 frames at 60 a second: consecutive sequence numbers, every grab good.
    void cameraExportsPush()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("oc.log");
        const QString out = run({"--mode", "push-v4", "--frames", "120", "--fps", "60", "--log", log}, nullptr, "3723", OCRUN);
        // Sending 120 frames at 60 a second takes about two seconds, long enough for dropped or
        // repeated numbers to show. The log counters checked below must agree with what the
        // callback saw.
        QCOMPARE(out, QString("start 00000001\npause 00000000\nframes reached width 1920 consecutive 1 nulls 0\n"
                              "received 120"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("grab ok = 120, retry = 0, err = 0, sequencegap = 0"));
        // Pull ok is 0 because every frame went out through the push callback. The text stops
        // before the waiting time, which differs between runs.
        QVERIFY(text.contains("stopStep: pull ok = 0, pipeline = 120, front(grab) wait = "));
        // The open names the model's class; the close is a call line.
        QVERIFY2(text.contains(", CIslay"), text.constData());
        QVERIFY(text.contains("Orvikcam_Close: arg = (0x"));
    }

    // One model of each family through the open path: its camera of that
    // product id plugged, open, push start, frames of the model's width
    // (consecutive sequence numbers where the model numbers them from the
    // camera's trailer), stop, close.
    void cameraExportsModels_data()
    {
        // Hex digits as text, used twice: as the camera to plug in and, behind "0-", as the id to
        // open.
        QTest::addColumn<QString>("pid");
        QTest::addColumn<int>("width");
        // Demanded in both directions: a model marked false must print consecutive 0, so a change
        // that starts numbering its frames has to change its row here too.
        QTest::addColumn<bool>("numbered");
        QTest::newRow("Sony CMOS Jura") << "1138" << 2048 << true;
        QTest::newRow("Sony CMOS Kerrera") << "1122" << 5440 << true;
        QTest::newRow("CCD Stroma") << "8141" << 1360 << false;
        QTest::newRow("CCD StromaV3") << "814D" << 1360 << false;
        QTest::newRow("CCD Fetlar") << "9520" << 2448 << false;
        QTest::newRow("CCD Rona") << "400A" << 2748 << false;
        QTest::newRow("CCD pair Agate") << "8146" << 1360 << false;
        QTest::newRow("CCD pair Beryl") << "8311" << 2048 << false;
        QTest::newRow("CCD pair CinnabarV2") << "8506" << 2560 << false;
        QTest::newRow("CMOS Eigg") << "3010" << 3584 << false;
        QTest::newRow("CMOS Sanda") << "6510" << 1280 << false;
        QTest::newRow("2630 bridge EiggV4") << "139B" << 3664 << false;
        QTest::newRow("2630 bridge SandaV4") << "137B" << 2592 << false;
        QTest::newRow("Galena") << "1107" << 2048 << false;
        QTest::newRow("Epidote") << "1217" << 3072 << true;
        QTest::newRow("Feldspar") << "1332" << 1280 << true;
        QTest::newRow("Hematite") << "1353" << 4496 << true;
        QTest::newRow("HematiteV4") << "1493" << 4496 << true;
        // The other product ids of every registered model row.
        QTest::newRow("CJura USB2 1139") << "1139" << 2048 << true;
        QTest::newRow("CTiree 111C") << "111C" << 2448 << false;
        QTest::newRow("CTiree USB2 111D") << "111D" << 2448 << false;
        QTest::newRow("CTireeV2 114C") << "114C" << 2448 << true;
        QTest::newRow("CTireeV2 USB2 114D") << "114D" << 2448 << true;
        QTest::newRow("CColonsay 111A") << "111A" << 3072 << true;
        QTest::newRow("CColonsay USB2 111B") << "111B" << 3072 << true;
        QTest::newRow("CWhimbrel 1134") << "1134" << 4000 << true;
        QTest::newRow("CWhimbrel USB2 1135") << "1135" << 4000 << true;
        QTest::newRow("CKerrera USB2 1123") << "1123" << 5440 << true;
        QTest::newRow("CStromaMono 8142") << "8142" << 1360 << false;
        QTest::newRow("CStromaMonoV2 814F") << "814F" << 1360 << false;
        QTest::newRow("CStromaV2 814E") << "814E" << 1360 << false;
        QTest::newRow("CUlva 9141") << "9141" << 1360 << false;
        QTest::newRow("CRonaMono 1012") << "1012" << 2748 << false;
        QTest::newRow("CRonaMono twin 1026") << "1026" << 2748 << false;
        QTest::newRow("CRona twin 400B") << "400B" << 2748 << false;
        QTest::newRow("CFoulaMono 1089") << "1089" << 2748 << false;
        QTest::newRow("CFoulaMono twin 109D") << "109D" << 2748 << false;
        QTest::newRow("CFoula 2106") << "2106" << 2748 << false;
        QTest::newRow("CFoula second id 1088") << "1088" << 2748 << false;
        QTest::newRow("CFoula twin 2107") << "2107" << 2748 << false;
        QTest::newRow("CFoula second twin 109C") << "109C" << 2748 << false;
        QTest::newRow("CEigg USB2 4010") << "4010" << 3584 << false;
        QTest::newRow("CCanna 3014") << "3014" << 4096 << false;
        QTest::newRow("CCanna FPGA variant 3B14") << "3B14" << 4096 << false;
        QTest::newRow("CCanna USB2 4014") << "4014" << 4096 << false;
        QTest::newRow("CCanna USB2 FPGA variant 4B14") << "4B14" << 4096 << false;
        QTest::newRow("CRaasay 6201") << "6201" << 800 << false;
        QTest::newRow("CLismore 6310") << "6310" << 1024 << false;
        QTest::newRow("CSanda second id 6512") << "6512" << 1280 << false;
        QTest::newRow("CEiggV4 second id 139C") << "139C" << 3664 << false;
        QTest::newRow("CAgateV2 8148") << "8148" << 1360 << false;
        QTest::newRow("CBerylV2 8316") << "8316" << 2048 << false;
        QTest::newRow("CCinnabar 8500") << "8500" << 2560 << false;
        QTest::newRow("CDolomite 1345") << "1345" << 2048 << false;
        QTest::newRow("CGalenaV2 1381") << "1381" << 2048 << false;
        QTest::newRow("CEpidote USB2 1218") << "1218" << 3072 << true;
        QTest::newRow("CEpidoteV2 134B") << "134B" << 3072 << true;
        QTest::newRow("CEpidoteV2 USB2 134C") << "134C" << 3072 << true;
        QTest::newRow("CFeldspar USB2 1333") << "1333" << 1280 << true;
        QTest::newRow("CFeldsparV2 138A") << "138A" << 1280 << true;
        QTest::newRow("CFeldsparV2 USB2 138B") << "138B" << 1280 << true;
        QTest::newRow("CHematite USB2 1354") << "1354" << 4496 << true;
        QTest::newRow("CHematiteV4 USB2 1494") << "1494" << 4496 << true;
    }
    void cameraExportsModels()
    {
        QFETCH(QString, pid);
        QFETCH(int, width);
        QFETCH(bool, numbered);
        int code = -1;
        const QStringList lines =
            run({"--mode", "push-v4", "--frames", "3", "--id", "0-" + pid}, &code, pid, OCRUN).split('\n');
        QCOMPARE(code, 0);
        // Exactly four lines, so an additional one, such as an event reported during the run,
        // fails the test even when all the frames are good.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QString("start 00000001"));
        QCOMPARE(lines[1], QString("pause 00000000"));
        QCOMPARE(lines[2], QString("frames reached width %1 consecutive %2 nulls 0").arg(width).arg(numbered ? 1 : 0));
        QCOMPARE(lines[3], QString("received 3"));
    }

    // Gone after frame 10: ten frames, one null frame, the event, nothing after.
    void cameraExportsDisconnect()
    {
        QStringList lines = run({"--mode", "push-v4", "--frames", "20", "--inject", "disconnect@10"}, nullptr, "3723",
                                OCRUN).split('\n');
        // The event line has no fixed place among the others, so the lines are sorted and the
        // expected list is written in alphabetical order. Ten frames out of the twenty asked for
        // makes the wait end as short.
        lines.sort();
        QCOMPARE(lines, QStringList({"event 0081", "frames short width 1920 consecutive 1 nulls 1", "pause 00000000",
                                     "received 10", "start 00000001"}));
    }

    void cameraExportsRefuseANullHandle()
    {
        const QStringList lines = run({"--mode", "nullhandle"}, nullptr, "3723", OCRUN).split('\n');
        // 23 lines are refusals that must end in E_INVALIDARG, and the last is the answer about
        // opening. An export added to this mode of the helper has to raise both numbers.
        QCOMPARE(lines.size(), 24);
        for (int i = 0; i < 23; ++i)
            QVERIFY2(lines[i].endsWith(" 80070057"), qPrintable(lines[i]));
        QCOMPARE(lines.last(), QString("Open null"));
    }

    // Options and small properties of streaming models through the exports.
    void cameraExportsOptions_data()
    {
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QStringList>("args");
        // The helper handles its options before its gets, whatever the order of the arguments, so
        // the option lines come first. In the voltage row, setting 96 again returns 1, and 50 lies
        // outside 96..96 and is refused without changing the value. Option 84 packs the range into
        // one number, 96 x 65536 + 96 = 6291552.
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Beryl fields at resolution 0") << "8311" << QStringList({"--mode", "field"})
                                                      << QStringList({"field 2"});
        QTest::newRow("Agate one field") << "8146" << QStringList({"--mode", "field"}) << QStringList({"field 1"});
        QTest::newRow("Hematite temperature register") << "1353" << QStringList({"--mode", "temperature"})
                                                       << QStringList({"temperature 00000000 291"});
        QTest::newRow("Feldspar cooler on, temperature")
            << "1332" << QStringList({"--option", "8=1", "--mode", "temperature"})
            << QStringList({"option 8=1 00000000", "temperature 00000000 570"});
        // Feldspar's cooler voltage limit starts at 96, its range 96..96.
        QTest::newRow("Feldspar cooler voltage limit")
            << "1332" << QStringList({"--get", "33", "--option", "33=96", "--option", "33=50", "--get", "84", "--mode", "none"})
            << QStringList({"option 33=96 00000001", "option 33=50 80070057", "get 33 00000000 96",
                            "get 84 00000000 6291552"});
        QTest::newRow("Hematite one software trigger")
            << "1353" << QStringList({"--mode", "trigger"})
            << QStringList({"TRIGGER 1 00000000", "start 00000001", "trigger 00000000", "triggered reached, frames 1"});
        // Halving the bandwidth may slow the stream but must not cost a frame, hence consecutive 1
        // for all ten.
        QTest::newRow("Hematite bandwidth 50, ten frames")
            << "1353" << QStringList({"--option", "46=50", "--mode", "push-v4", "--frames", "10"})
            << QStringList({"option 46=50 00000000", "start 00000001", "pause 00000000",
                            "frames reached width 4496 consecutive 1 nulls 0", "received 10"});
    }
    void cameraExportsOptions()
    {
        QFETCH(QString, pid);
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        int code = -1;
        const QStringList lines = run(QStringList({"--id", "0-" + pid}) + args, &code, pid, OCRUN).split('\n');
        QCOMPARE(code, 0);
        QCOMPARE(lines, expected);
    }

    // One-push balance on a grey frame (the Islay model's base gains make the
    // neutral answer), the events raised, and the refusals before a start.
    void onePushBalance_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        // This row and the next differ only in the id. With the '$' mark the camera opens in
        // RGB-gain mode and AwbInit answers with gains; without it the camera is in temperature
        // and tint mode, where AwbInit gives 80004001 and the event stays away.
        QTest::newRow("gains, RGB-gain mode")
            << QStringList({"--mode", "awb-init", "--id", "$0-3723"})
            << QStringList({"start 00000001", "frames reached", "AwbInit 00000000", "gains -56 0 -58", "event 0006 raised"});
        QTest::newRow("gains refused in temptint mode")
            << QStringList({"--mode", "awb-init"})
            << QStringList({"start 00000001", "frames reached", "AwbInit 80004001", "gains none", "event 0006 missing"});
        QTest::newRow("temperature and tint")
            << QStringList({"--mode", "awb-temptint"})
            << QStringList({"start 00000001", "frames reached", "AwbOnePush 00000000", "temptint 6624 1799",
                            "event 0002 raised"});
        // The frame is a flat 128 in every channel, so the measured black levels are 128 three
        // times.
        QTest::newRow("black levels")
            << QStringList({"--mode", "abb"})
            << QStringList({"start 00000001", "frames reached", "AbbOnePush 00000000", "levels 128 128 128",
                            "event 0008 raised"});
        QTest::newRow("before a start")
            << QStringList({"--mode", "stopped"})
            << QStringList({"AwbOnePush 8000ffff", "AwbInit 8000ffff", "AbbOnePush 8000ffff", "FfcOnce 8000ffff",
                            "DfcOnce 8000ffff", "get_VignetEnable 00000000", "put_Demosaic 00000000 null 80070057",
                            "query_Model same, null null", "ProcessMode 00000000 00000000 0", "aliases same",
                            "AwbOnePush null 80070057",
                            "FfcExport null 80070057"});
        // Mid point 200 is clamped to 0.25 (reads 100); amount 50 reads back truncated, 49.
        QTest::newRow("vignetting")
            << QStringList({"--mode", "vignet"})
            << QStringList({"start 00000001", "frames reached", "put enable 00000000", "get enable 00000000 1",
                            "put mid point 00000000", "get mid point 00000000 100", "put amount 00000000",
                            "get amount 00000000 49", "get null 80004003", "frames after reached"});
        // Full-depth tables of the 8-bit frames: every pixel counted once; none
        // after the callback is cleared (at most one already under way).
        QTest::newRow("full-depth histogram")
            << QStringList({"--mode", "histogram"})
            << QStringList({"start 00000001", "frames reached", "GetHistogramV2 00000000",
                            "tables reached sum 2304000", "stop 00000000", "tables after stop none"});
    }
    void onePushBalance()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        // A flat grey of 128 makes the balance results repeatable numbers. The histogram sum in
        // the rows is the pixel count of one frame, 1920 x 1200 = 2304000.
        qputenv("TV_SIM_ORVIKCAM_PATTERN", "flat:128");
        int code = -1;
        const QStringList lines = run(args, &code, "3723", OCBALANCE).split('\n');
        qunsetenv("TV_SIM_ORVIKCAM_PATTERN");
        QCOMPARE(code, 0);
        QCOMPARE(lines, expected);
    }

    // Auto exposure on from the store, on a scene that follows the sensor's
    // exposure and gain: the converged event within 50 frames, the raw AE
    // region at the target, the settled exposure written back at the stop.
    void autoExposureEndToEnd()
    {
        // The stored values are read back with jq after the run, so the test is skipped where it
        // is not installed.
        const QString jq = QStandardPaths::findExecutable("jq");
        if (jq.isEmpty())
            QSKIP("jq is not installed");
        QTemporaryDir dir;
        const QString store = dir.filePath("r.json");
        QFile f(store);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file must be complete before the child starts, since auto exposure is switched on
        // from it when the camera is opened.
        f.write("{\"AutoExposureEnable\": 1}\n");
        f.close();
        qputenv("TV_SIM_ORVIKCAM_SCENE", "0.006"); // level 120 at 20000 µs and 100 %
        int code = -1;
        // The ";json=" part of the id names the store file for this camera, which keeps the test
        // away from any other settings.
        const QStringList lines =
            run({"--id", "0-3723;json=" + store, "--option", "4=1", "--mode", "ae"}, &code, "3723", OCRUN).split('\n');
        qunsetenv("TV_SIM_ORVIKCAM_SCENE");
        QCOMPARE(code, 0);
        QVERIFY2(lines.contains("converged within 50 frames"), qPrintable(lines.join('\n')));
        // The output is joined into one text, so the multiline option is needed for ^ and $ to
        // match at the ends of the single line with the mean.
        const QRegularExpressionMatch mean =
            QRegularExpression("^rect 00000000, pull 00000000, mean (\\d+)$", QRegularExpression::MultilineOption)
                .match(lines.join('\n'));
        QVERIFY2(mean.hasMatch(), qPrintable(lines.join('\n')));
        // Means from 116 to 124 pass, in keeping with the threshold of 5 around the target of 120.
        QVERIFY2(std::abs(mean.captured(1).toInt() - 120) < 5, qPrintable(mean.captured(0)));
        QProcess q;
        q.start(jq, {"-r", ".ExposureTime,.ExposureAGain", store});
        QVERIFY(q.waitForFinished(30000));
        const QStringList stored = QString::fromUtf8(q.readAllStandardOutput()).trimmed().split('\n');
        // jq prints each of the two filters on a line of its own. A key that is missing prints
        // null, which converts to 0 and fails the product check.
        QCOMPARE(stored.size(), 2);
        // The scene gives 120 at time x gain = 2,000,000 (µs x %), within the threshold of 5.
        const double product = stored[0].toDouble() * stored[1].toDouble();
        // Only the product is checked, because many pairs of time and gain give the same
        // brightness. A level of 115 to 125 means about 1.92 to 2.08 million, so the bounds leave
        // a little room on either side.
        QVERIFY2(product > 1.9e6 && product < 2.1e6, qPrintable(stored.join(' ')));
    }

    // Flat- and dark-field files: the captured correction written at the
    // frame size with its magic, read back and written again byte for byte;
    // bad files change nothing.
    void fieldFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString flat = dir.filePath("f.ffc"), again = dir.filePath("g.ffc"), dark = dir.filePath("d.dfc");
        // Stays set for all the runs below and is removed after the last, so the captures and the
        // imports see the same scene.
        qputenv("TV_SIM_ORVIKCAM_PATTERN", "flat:128");
        int code = -1;
        QStringList lines = run({"--mode", "ffc-export", "--path", flat}, &code, "3723", OCBALANCE).split('\n');
        QCOMPARE(lines, QStringList({"start 00000001", "frames reached", "once 00000000", "event 0009 raised",
                                     "export 00000000"}));
        QFile f(flat);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The 25 bytes are 16 of magic, 8 of size and 1 of depth. With four bytes for each of the
        // 2304000 pixels the file has 9216025 bytes.
        QCOMPARE(f.size(), qint64(25 + 1920 * 1200 * 4)); // magic, size, depth, 32-bit gains
        const QByteArray magic = QByteArray::fromHex("16979b49 41a2e84e b19f9fb4e90fe517");
        QCOMPARE(f.read(16), magic);
        f.close();
        // The helper imports the file twice and then exports to the second path. The second import
        // returns 1, and the export must still give the contents that were read.
        lines = run({"--mode", "ffc-import", "--path", flat, "--path2", again}, &code, "3723", OCBALANCE).split('\n');
        QCOMPARE(lines, QStringList({"start 00000001", "frames reached", "import 00000000", "import again 00000001",
                                     "export 00000000"}));
        QFile g(again);
        QVERIFY(f.open(QIODevice::ReadOnly) && g.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == g.readAll());
        f.close();
        g.close();
        // A header only, and a file one byte short.
        QVERIFY(QFile::resize(again, 24));
        // The file now has 24 bytes, fewer than the 25 that come before the gains, so both imports
        // are refused. The first two lines, the start and the frames, are skipped because the
        // refusal does not disturb the stream.
        lines = run({"--mode", "ffc-import", "--path", again}, &code, "3723", OCBALANCE).split('\n');
        QCOMPARE(lines.mid(2), QStringList({"import 80070057", "import again 80070057"}));
        QVERIFY(QFile::copy(flat, dir.filePath("short.ffc")));
        // f is closed, but size() still asks the file by its name, and the flat file was only
        // copied, so this is the full size less one byte.
        QVERIFY(QFile::resize(dir.filePath("short.ffc"), f.size() - 1));
        lines = run({"--mode", "ffc-import", "--path", dir.filePath("short.ffc")}, &code, "3723", OCBALANCE)
                    .split('\n');
        // The exact error code is left open here; the import just may not report success.
        QVERIFY2(!lines.value(2).endsWith("00000000"), qPrintable(lines.join('|')));
        lines = run({"--mode", "dfc-export", "--path", dark}, &code, "3723", OCBALANCE).split('\n');
        qunsetenv("TV_SIM_ORVIKCAM_PATTERN");
        QCOMPARE(lines, QStringList({"start 00000001", "frames reached", "once 00000000", "event 000a raised",
                                     "export 00000000"}));
        // The dark file has the same 25 bytes in front but one byte for each pixel, which makes
        // 2304025.
        QCOMPARE(QFileInfo(dark).size(), qint64(25 + 1920 * 1200));
    }

    // Enumeration and the device tree through the library, in a process with
    // simulated cameras (each reachable on both roads: listed twice).
    void deviceList_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("cameras");
        QTest::addColumn<QString>("expected"); // "N": the display name of product id 0x3723
        // The camera column may be empty here because deviceList turns it into a single space,
        // which keeps simulation on with nothing plugged.
        QTest::newRow("none") << QStringList({"enum"}) << "" << "0\nv1 0 ok";
        QTest::newRow("one camera, both roads")
            << QStringList({"enum"}) << "3723"
            << "2\nN #1|0-3723\nN #2|\\\\?\\usb#vid_0547&pid_3723#OC0001\nv1 2 ok";
        // The stack call cleans its id as the name calls do, so the mark and the ';' tail do not
        // matter.
        QTest::newRow("stack") << QStringList({"stack", "$0-3723;x"}) << "3723"
                               << "orvikcam[OrvikOptical;1.0.0.0;20230702;OrvikOptical;USB\\VID_0547&PID_3723]\n"
                                  "USB Root Hub (USB 3.0)[Microsoft;10.0.19041.1;20060621;Standard USB HUBs;"
                                  "USB\\ROOT_HUB30]\n"
                                  "USB xHCI Compliant Host Controller[Microsoft;10.0.19041.1;20060621;"
                                  "Generic USB xHCI Host Controller;PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10]\n"
                                  "PCI Express Root Complex[Microsoft;10.0.19041.1;20060621;Standard system devices;"
                                  "ACPI\\PNP0A08]";
        // The helper prints "untouched" when the call fails and leaves the output as it was, which
        // callers may rely on.
        QTest::newRow("stack of no camera") << QStringList({"stack", "0-1234"}) << "3723" << "untouched";
        QTest::newRow("stack of an empty id") << QStringList({"stack", ""}) << "3723" << "untouched";
        // Two cameras share the product id, so 0-3723 does not single one out, and the call
        // refuses rather than replug a wrong one.
        QTest::newRow("replug of several") << QStringList({"replug", "0-3723"}) << "3723,3723" << "80070057";
        QTest::newRow("replug of none") << QStringList({"replug", "0-1234"}) << "3723" << "80070057";
        QTest::newRow("replug of no form") << QStringList({"replug", "camera"}) << "3723" << "80070057";
        QTest::newRow("replug") << QStringList({"replug", "0-3723"}) << "3723" << "0";
    }
    // After the node is back, the camera is opened with ";updatefw", reset
    // through the DEVICE_RESET option and closed again.
    void replugReopens_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("index id") << "0-3723";
        QTest::newRow("device path") << "\\\\?\\usb#vid_0547&pid_3723#OC0001";
    }
    void replugReopens()
    {
        QFETCH(QString, id);
        QTemporaryDir dir;
        const QString log = dir.filePath("oc.log");
        int code = -2;
        // The third argument is the log file. The order of the steps can be seen only there, since
        // the helper prints nothing but the result.
        QCOMPARE(run({"replug", id, log}, &code, "3723"), QString("0"));
        QCOMPARE(code, 0);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        const QByteArray open = "OpenInternal: " + id.toUtf8() + ";updatefw\n";
        // Each search gives the first match or -1. Only the first position is tested against 0,
        // because the chain of comparisons then forces the others to be found as well. The newline
        // after "device reset" keeps that search from matching the line with the result.
        const int enabled = text.indexOf("replug: enable = 0\n"), opened = text.indexOf(open),
                  reset = text.indexOf("replug: device reset\n"), option = text.indexOf("putOption: DEVICE_RESET\n"),
                  result = text.indexOf("replug: device reset, hr = 0x00000000\n"),
                  closed = text.indexOf("close: -->");
        QVERIFY2(enabled >= 0 && enabled < opened && opened < reset && reset < option && option < result
                     && result < closed,
                 text.constData());
    }

    void deviceList()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, cameras);
        QFETCH(QString, expected);
        int code = -2;
        QString out = run(args, &code, cameras.isEmpty() ? QString(" ") : cameras);
        // The display name is asked from the library in a separate run, so the rows do not repeat
        // it and a renamed model needs no change here.
        const QString name = run({"modelname", "3723"});
        // Only an N at the start of a line is replaced; the N inside texts such as PCI\VEN_8086
        // stays. With an empty name the placeholder stays too, and the rows that use it fail.
        if (!name.isEmpty())
            expected.replace(QRegularExpression("(^|\n)N"), "\\1" + name);
        QCOMPARE(out, expected);
        QCOMPARE(code, 0);
    }
};

// The main function without a GUI lets the tests run where there is no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOrvikcamExports)
#include "tst_orvikcam_exports.moc"
