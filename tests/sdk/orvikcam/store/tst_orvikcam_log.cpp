// The SDK log: marker files beside a copy of the library (one process per
// case), line forms, and the load-time switches of the start-up.
#include "orvikcamlog.h"
#include "processstart.h"
#include "processstate.h"
#include "regkey.h"

#include "debugoutput.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Exit code and both output streams of one run. The code stays -1 when the program did not start,
// ran out of time or crashed, so a plain check for 0 rules these cases out as well.
struct Run {
    QString out;
    QString err;
    int code = -1;
};

// Copies the library beside the given marker files and runs the C program on it.
Run runBeside(const QTemporaryDir &dir, const QStringList &args, const QString &configHome = QString())
{
    for (const char *lib : {ORVIKCAM_LIB, WIN_SYNC_LIB, USB_LIB, HID_LIB}) {
        // Only the file name of each library is kept, so the copies lie flat in the folder next to
        // the marker files. noMarkerGoesToDebugger() counts these four files; a fifth library here
        // changes the number it expects.
        const QString target = dir.filePath(QFileInfo(lib).fileName());
        if (!QFile::exists(target))
            QFile::copy(lib, target);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The copies first; what they link beyond them from the build.
    env.insert("LD_LIBRARY_PATH", dir.path() + ":" + QFileInfo(SIMSCOPE_LIB).absolutePath());
    // Without a folder of its own the run inherits the caller's setting;
    // switchesInALoadedLibrary() passes one to supply its own hive file.
    if (!configHome.isEmpty())
        env.insert("XDG_CONFIG_HOME", configHome);
    p.setProcessEnvironment(env);
    p.start(ORVIKCAM_CLI, args);
    Run r;
    // False both for a failed start and after 30 seconds. The caller then gets the untouched Run,
    // with code -1 and empty texts.
    if (!p.waitForFinished(30000))
        return r;
    // exitCode() has a meaning only after a normal exit, so a crash is mapped to -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // stdout is cut down to the bare hex number the callers parse. stderr keeps its line ends,
    // because a test looks for a whole line in it, such as "]log: none" with its newline.
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A file that cannot be opened and an empty one both give an empty list, so callers check the size
// before they take the first or last line. Blank lines are dropped.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// WriteOnly empties a file that exists. With the default content write() returns 0, which equals
// the size, so creating an empty marker counts as success.
bool touch(const QString &path, const QByteArray &content = {})
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The sink receives the text and nothing else, so the collected texts have to live in a global.
// cleanup() empties it, which lets a test count from zero.
QStringList g_debugTexts;
void collectDebug(const char *text)
{
    g_debugTexts << QString::fromUtf8(text);
}

} // namespace

class TestOrvikcamLog : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row. Registry values, the sink and the processor
    // count belong to the whole process, so a value left by one row would otherwise steer the next
    // start-up.
    void cleanup()
    {
        RegKey::clearAll();
        Win::setDebugOutputSink(nullptr);
        g_debugTexts.clear();
        orvikcam::overrideProcessorCount(0);
    }

    void logFileName_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("expected");
        // Only a dot behind the last slash starts an extension: "/a/lib.x.so" loses ".so" and
        // keeps ".x", while "/a.b/orvikcam" has no extension and just gets the suffix appended.
        QTest::newRow("extension replaced") << "/a/liborvikcam.so" << "/a/liborvikcam.debug.log";
        QTest::newRow("no dot") << "/a/orvikcam" << "/a/orvikcam.debug.log";
        QTest::newRow("dot only in a folder") << "/a.b/orvikcam" << "/a.b/orvikcam.debug.log";
        QTest::newRow("last dot of the name") << "/a/lib.x.so" << "/a/lib.x.debug.log";
        QTest::newRow("relative, no folder") << "lib.so" << "lib.debug.log";
    }

    void logFileName()
    {
        QFETCH(QString, module);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(orvikcam::logFileName(module.toStdString(), "debug.log")), expected);
    }

    // Only error.llog: emptied, local-time lines, header then the CPU line.
    void errorLlogMarker()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("liborvikcam.error.llog");
        // The old line must be gone after the run, which shows that the library empties the marker
        // file instead of appending to it.
        QVERIFY(touch(log, "old content\n"));
        const Run r = runBeside(dir, {"flags"});
        QCOMPARE(r.code, 0);
        // The program prints its flags in hex. Of the log bits in the mask, 0x100 is the level
        // that "error.log" gives too, and 0x20000 comes with the "llog" names.
        QCOMPARE(r.out.toUInt(nullptr, 16) & 0x78300u, 0x20100u);
        const QStringList lines = fileLines(log);
        QVERIFY2(lines.size() >= 5, qPrintable(lines.join('\n')));
        // Four digits and a T stand before the time here, unlike in a "glog" file. Group 1 is the
        // text after the two brackets, which the checks below compare without the changing parts.
        const QRegularExpression form(R"(^\[\d{4}T\d\d:\d\d:\d\d\.\d{3}\]\[\d+\](.*)$)");
        QStringList texts;
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = form.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            texts << m.captured(1);
        }
        QCOMPARE(texts.first(), QString("sdk: 54.22876.20230702"));
        QVERIFY(texts.contains("os: win, 10.0.19045"));
        QVERIFY(texts.contains("arch: x64"));
        // The level line follows the header and the CPU line closes the start-up, so both are
        // addressed from the end; lines in between may be added freely.
        QCOMPARE(texts.at(texts.size() - 2), QString("log: error"));
        QVERIFY(QRegularExpression(R"(^cpu = \d+, simd = true, ipp = true$)").match(texts.last()).hasMatch());
        QVERIFY(!texts.contains("old content"));
    }

    // The first marker of the order wins; a folder bearing a marker's name is skipped.
    void markerOrder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("used");
        QTest::addColumn<unsigned>("bits");
        QTest::newRow("debug.log before log") << QStringList{"log", "debug.log"} << QStringList{} << "debug.log" << 0x200u;
        // 0x18000 is the verbose level 0x8000 plus the trace bit 0x10000. The last row has the
        // same level with 0x20000 instead, giving 0x28000.
        QTest::newRow("glog: verbose with trace") << QStringList{"glog", "llog"} << QStringList{} << "glog" << 0x18000u;
        QTest::newRow("folder skipped") << QStringList{"error.log"} << QStringList{"detail.log"} << "error.log" << 0x100u;
        QTest::newRow("llog last") << QStringList{"llog"} << QStringList{} << "llog" << 0x28000u;
    }

    void markerOrder()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, used);
        QFETCH(unsigned, bits);
        QTemporaryDir dir;
        // The text "keep" tells the files apart afterwards: the chosen marker has lost it, the
        // others must still hold exactly this line.
        for (const QString &f : files)
            QVERIFY(touch(dir.filePath("liborvikcam." + f), "keep\n"));
        for (const QString &f : folders)
            QVERIFY(QDir(dir.path()).mkdir("liborvikcam." + f));
        const Run r = runBeside(dir, {"flags"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.toUInt(nullptr, 16) & 0x78300u, bits);
        for (const QString &f : files) {
            const QStringList lines = fileLines(dir.filePath("liborvikcam." + f));
            // endsWith skips the time in front, whose form depends on the marker. A file that was
            // not emptied would have "keep" as its first line and fail here.
            if (f == used)
                QVERIFY(!lines.isEmpty() && lines.first().endsWith("]sdk: 54.22876.20230702"));
            else
                QCOMPARE(lines, QStringList{"keep"});
        }
        // "#:" opens a line meant for the debugger, which a run without a marker writes to stderr.
        // With a log file in use none may appear there.
        QVERIFY(!r.err.contains("#:"));
    }

    // No marker: the lines go to the debugger with the absolute tick time.
    void noMarkerGoesToDebugger()
    {
        QTemporaryDir dir;
        const Run r = runBeside(dir, {"flags"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.toUInt(nullptr, 16) & 0x78300u, 0u);
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        // The hours may have any number of digits, since a tick time counts on past 24 hours.
        const QRegularExpression form(R"(^#:\[\d+:\d\d:\d\d\.\d{3}\]\[\d+\](.*)$)");
        for (const QString &line : lines)
            QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
        QVERIFY(lines.first().endsWith("]sdk: 54.22876.20230702"));
        QVERIFY(r.err.contains("]log: none\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4); // the four libraries, no log
    }

    // Long text is cut at 2047 characters; each line is one text for the debugger.
    void longLineIsCut()
    {
        Win::setDebugOutputSink(collectDebug);
        const std::string text(5000, 'x');
        log_printf("%s", text.c_str());
        QCOMPARE(g_debugTexts.size(), 1);
        const QString line = g_debugTexts.first();
        QVERIFY(line.startsWith("#:["));
        // The limit covers the time prefix too, so fewer than 2047 of the 5000 letters remain. The
        // next check makes sure the text was shortened and not dropped.
        QVERIFY(line.size() <= 2047);
        QVERIFY(line.contains(QString(1000, 'x')));
    }

    // The load-time switches of HKEY_LOCAL_MACHINE\SYSTEM.
    void switches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data"); // raw little-endian bytes
        QTest::addColumn<unsigned>("flagMask");
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<unsigned>("frontEnd");
        QTest::addColumn<unsigned>("backEnd");
        // Copies the number's own memory, so the bytes are in the host's order: 0x5C3A91 becomes
        // 91 3a 5c 00. The row with three bytes lacks just that last zero.
        auto le = [](std::uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
        // Both bits of 0x6000 are set after a normal start. The magic number clears one of them:
        // 0x4000 for "DisableSIMD", 0x2000 for "DisableIPP".
        QTest::newRow("DisableSIMD 1 changes nothing") << "DisableSIMD" << le(1) << 0x6000u << 0x6000u << 4u << 3u;
        QTest::newRow("DisableSIMD magic") << "DisableSIMD" << le(0x5C3A91) << 0x6000u << 0x2000u << 4u << 3u;
        QTest::newRow("DisableIPP magic") << "DisableIPP" << le(0x5C3A91) << 0x6000u << 0x4000u << 4u << 3u;
        QTest::newRow("magic of 3 bytes ignored") << "DisableSIMD" << QByteArray("\x91\x3a\x5c", 3) << 0x6000u << 0x6000u << 4u << 3u;
        QTest::newRow("LogLevel 2") << "LogLevel" << le(2) << 0x58300u << 0x200u << 4u << 3u;
        QTest::newRow("LogLevel 4") << "LogLevel" << le(4) << 0x58300u << 0x8000u << 4u << 3u;
        QTest::newRow("LogLevel trace magic") << "LogLevel" << le(0x7E14D2) << 0x58300u << 0x18000u << 4u << 3u;
        QTest::newRow("LogLevel 5 ignored") << "LogLevel" << le(5) << 0x58300u << 0u << 4u << 3u;
        // A mask of 0 makes the flag check pass for any flags, so this row and the next test only
        // the two numbers. The rows above expect 4 and 3, the values without a switch.
        QTest::newRow("FrontEnd 1 becomes 2") << "FrontEnd" << le(1) << 0u << 0u << 2u << 3u;
        QTest::newRow("BackEnd 5000 becomes 1024") << "BackEnd" << le(5000) << 0u << 0u << 4u << 1024u;
    }

    void switches()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(unsigned, flagMask);
        QFETCH(unsigned, flags);
        QFETCH(unsigned, frontEnd);
        QFETCH(unsigned, backEnd);
        Win::setDebugOutputSink(collectDebug);
        // The flags outlive a row, as all rows run in one process. Without this a level set by the
        // row before would still show in the masked bits.
        orvikcam::putFlags(0, 0xFFFFFFFFu);
        // Built by hand rather than with fromDword(), because one row needs a REG_DWORD that holds
        // only three bytes.
        RegValue v;
        v.type = REG_DWORD;
        v.data.assign(data.begin(), data.end());
        RegKey::setValue(RegRoot::LocalMachine, "SYSTEM", name.toStdString(), v);
        // Fixed before the start, since the start-up writes the count into its last line, checked
        // below as "cpu = 3".
        orvikcam::overrideProcessorCount(3);
        // An empty folder has no marker, so the lines reach the sink. The library named below need
        // not exist; its path only says where to look.
        QTemporaryDir dir;
        orvikcam::startProcess(dir.filePath("liborvikcam.so").toStdString());
        QCOMPARE(orvikcam::processState().flags.load() & flagMask, flags);
        QCOMPARE(orvikcam::loadSwitches().frontEnd, frontEnd);
        QCOMPARE(orvikcam::loadSwitches().backEnd, backEnd);
        QCOMPARE(orvikcam::processorCount(), 3u);
        QVERIFY(!g_debugTexts.isEmpty());
        QVERIFY(g_debugTexts.last().contains(QRegularExpression(R"(\]cpu = 3, simd = (true|false), ipp = (true|false)\n$)")));
        // cleanup() leaves the process state alone, so the default override is put back here.
        orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
    }

    // The same switches read by a loaded library from the machine hive's file.
    void switchesInALoadedLibrary_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("values"); // lines of the "SYSTEM" section
        QTest::addColumn<unsigned>("flagMask");
        QTest::addColumn<unsigned>("flags");
        // "glog" alone gives 0x18000. The switch replaces the level 0x8000 by 0x200 and leaves the
        // trace bit, hence 0x10200.
        QTest::newRow("LogLevel 2 over glog") << "glog" << "LogLevel=dword:00000002" << 0x78300u << 0x10200u;
        QTest::newRow("DisableSIMD 1") << "" << "DisableSIMD=dword:00000001" << 0x6000u << 0x6000u;
        QTest::newRow("DisableSIMD magic") << "" << "DisableSIMD=dword:005c3a91" << 0x6000u << 0x2000u;
        // A text value is not a REG_DWORD, so the level of the marker, 0x100, stands.
        QTest::newRow("LogLevel as text ignored") << "error.log" << "LogLevel=sz:2" << 0x78300u << 0x100u;
    }

    void switchesInALoadedLibrary()
    {
        QFETCH(QString, marker);
        QFETCH(QString, values);
        QFETCH(unsigned, flagMask);
        QFETCH(unsigned, flags);
        QTemporaryDir dir;
        QTemporaryDir config;
        // The child finds the hive file through XDG_CONFIG_HOME. touch() creates no folders, so
        // this one must exist first.
        QVERIFY(QDir().mkpath(config.filePath("winregistry")));
        QVERIFY(touch(config.filePath("winregistry/HKEY_LOCAL_MACHINE.ini"), "[SYSTEM]\n" + values.toUtf8() + "\n"));
        if (!marker.isEmpty())
            QVERIFY(touch(dir.filePath("liborvikcam." + marker)));
        const Run r = runBeside(dir, {"flags"}, config.path());
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.toUInt(nullptr, 16) & flagMask, flags);
    }

    // The computer and processor lines from HKEY_LOCAL_MACHINE's REG_SZ values.
    void headerFromRegistry()
    {
        const std::string bios = "HARDWARE\\DESCRIPTION\\System\\BIOS";
        RegKey::setValue(RegRoot::LocalMachine, bios, "SystemManufacturer", RegValue::fromString(u"Maker"));
        RegKey::setValue(RegRoot::LocalMachine, bios, "SystemProductName", RegValue::fromString(u"Box \u00e9"));
        RegKey::setValue(RegRoot::LocalMachine, bios, "SystemFamily", RegValue::fromString(u"Line"));
        RegKey::setValue(RegRoot::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                         "ProcessorNameString", RegValue::fromDword(7));
        Win::setDebugOutputSink(collectDebug);
        orvikcam::writeLogHeader();
        // Joined, so that the search does not depend on how the header was split into texts. The
        // accented letter also shows that UTF-16 registry text arrives as UTF-8.
        const QString all = g_debugTexts.join(QString());
        QVERIFY2(all.contains("]computer: Maker Box \u00e9, Line\n"), qPrintable(all));
        QVERIFY(!all.contains("cpu:")); // not a REG_SZ
    }

    // "LogLevel" replaces the marker's level and keeps its trace bit. Last: the
    // log file then stays open for the rest of this process.
    void logLevelOverridesMarker()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("liborvikcam.glog");
        QVERIFY(touch(log));
        RegKey::setValue(RegRoot::LocalMachine, "SYSTEM", "LogLevel", RegValue::fromDword(2));
        orvikcam::putFlags(0, 0xFFFFFFFFu);
        orvikcam::startProcess(dir.filePath("liborvikcam.so").toStdString());
        // The marker's 0x18000 with its level replaced by 0x200. Clearing the flags before the
        // start rules out bits from earlier tests.
        QCOMPARE(orvikcam::processState().flags.load() & 0x78300u, 0x10200u);
        const QStringList lines = fileLines(log);
        QVERIFY(lines.size() >= 5);
        // Lines of a "glog" file carry the time alone, with no date and no "#:". The file is read
        // while still open, so each line must have reached it by now.
        QVERIFY(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\.\d{3}\]\[\d+\]log: debug$)").match(lines.at(lines.size() - 2)).hasMatch());
        orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
    }
};

QTEST_GUILESS_MAIN(TestOrvikcamLog)
#include "tst_orvikcam_log.moc"
