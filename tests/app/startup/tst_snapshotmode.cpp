/*
 * Runs the program in its snapshot mode, without a display, against fake cameras and checks the
 * picture file it leaves. Each data row describes the plug-ins, the stored camera name, the
 * arguments and the expected outcome. snapshot() builds a fresh program folder from the row, runs
 * the program to its end, and then checks the exit code and error text, the camera call log, the
 * files left behind and finally the bytes of the picture. The helpers compute the expected bytes
 * from the same pattern functions as the fake camera, so no reference pictures are stored.
 */
#include "testkit.h"

#include "fakepattern.h"
#include "fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

const int kProcessBoundMs = 120000; // hang guard for one run of the program

// What is needed to compute an expected picture. snapshot() sets the size, type and seed but
// leaves index at 0, so the program's file is compared with the pattern of frame 0.
struct Frame
{
    QSize size;
    QString type = QStringLiteral("RGB24");
    int seed = 0;
    int64_t index = 0;
};

// The display pixels of a fake camera frame (levels 0..255, light type 0),
// row by row from the top.
QByteArray displayRows(const Frame &f)
{
    QByteArray bytes;
    for (int y = 0; y < f.size.height(); ++y) {
        for (int x = 0; x < f.size.width(); ++x) {
            // Three bytes per pixel whatever the camera type: the gray types ask for channel 0
            // each time, so their three bytes are equal.
            for (int c = 0; c < 3; ++c) {
                // A type not listed below stays black. The RGBA32 row does not get here, because
                // it expects no file.
                int v = 0;
                if (f.type == QLatin1String("RGB24") || f.type == QLatin1String("RGB48"))
                    v = FakeCam::patternBase(x, y, c, f.index, f.seed);
                else if (f.type == QLatin1String("GRAY8"))
                    v = FakeCam::patternBase(x, y, 0, f.index, f.seed);
                else if (f.type == QLatin1String("GRAY16"))
                    v = qMin(255, int(FakeCam::pattern16(x, y, 0, f.index, f.seed)));
                // Keeps the low eight bits, so v must already be within 0..255. The 16-bit gray
                // branch clamps for this reason: a level of 300 is stored as 255.
                bytes.append(char(v));
            }
        }
    }
    return bytes;
}

// The snapshot file: both sizes, then the rows bottom first.
QByteArray snapshotFile(const Frame &f)
{
    unsigned char header[8];
    // Written as little-endian whatever the host's byte order, as snapshot() reads it back: a
    // width of 4 gives the bytes 4, 0, 0, 0.
    qToLittleEndian<qint32>(f.size.width(), header);
    qToLittleEndian<qint32>(f.size.height(), header + 4);
    const QByteArray rows = displayRows(f);
    // Rows are packed without padding: a row of 3 pixels takes 9 bytes, not 12. A 4x2 frame makes
    // a file of 8 + 2 * 12 = 32 bytes.
    const int rowBytes = f.size.width() * 3;
    QByteArray out(reinterpret_cast<const char *>(header), 8);
    for (int y = f.size.height() - 1; y >= 0; --y)
        out.append(rows.mid(y * rowBytes, rowBytes));
    return out;
}

QJsonObject plugin(const QString &file, const QJsonObject &config,
                   const QString &configName = QString())
{
    QJsonObject p{{"file", file}, {"config", config}};
    // The key is left out when no name is given, because snapshot() derives a default for a
    // missing key. An empty string stored here would count as a value and suppress that default.
    if (!configName.isEmpty())
        p.insert("configName", configName);
    return p;
}

// True when every line of wanted appears in log, in this order.
bool containsInOrder(const QStringList &log, const QStringList &wanted, QString *missing)
{
    // The position from which the next wanted line is searched. Other log lines may lie between
    // two wanted ones, but a match is a whole line: "Open " does not match "Open Fake A".
    int at = 0;
    for (const QString &line : wanted) {
        at = log.indexOf(line, at);
        if (at < 0) {
            *missing = line;
            return false;
        }
        // Steps past the match, so a line wanted twice must be in the log twice. The row with two
        // families relies on this for its second "Open Fake A".
        ++at;
    }
    return true;
}

} // namespace

class TestSnapshotMode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void snapshot_data();
    void snapshot();

private:
    // Path of the od tool, empty when it is not installed; snapshot() then skips its last check.
    QString m_od;
};

void TestSnapshotMode::initTestCase()
{
    // A failure here makes Qt Test skip the data rows, so a missing build gives one clear message
    // instead of one failure per row.
    QVERIFY2(QFileInfo(TvTest::binDir() + "/Tessaview").isExecutable(), "Tessaview not built");
    QVERIFY2(QFileInfo::exists(TvTest::testPluginDir() + "/libfakecam.so"), "fakecam not built");
    m_od = QStandardPaths::findExecutable(QStringLiteral("od"));
}

void TestSnapshotMode::snapshot_data()
{
    QTest::addColumn<QJsonArray>("plugins");
    QTest::addColumn<QVariant>("lastName"); // invalid: not in the store
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("timeoutMs");     // 0: the program's own bound
    QTest::addColumn<QByteArray>("existing"); // null: no earlier output file
    QTest::addColumn<bool>("writes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("seed");
    QTest::addColumn<bool>("timesOut");
    QTest::addColumn<QStringList>("calls");     // in this order in fakecam.log
    QTest::addColumn<QStringList>("forbidden"); // never in fakecam.log
    QTest::addColumn<int>("withinMs");          // 0: no bound on the run checked

    // A relative path: the program runs with the app folder as its working directory, and
    // snapshot() resolves the same name against that folder.
    const QStringList out{"-tempname", "out.raw"};
    // The base configuration, one device that sends 4x2 frames. Rows change single keys of it
    // through with().
    const QJsonObject push{{"family", "FakeCam"}, {"devices", QJsonArray{"Fake A"}}, {"mode", 2},
                           {"width", 4}, {"height", 2}, {"intervalMs", 5}};
    // Takes the base by value, so the changes of one row do not reach the next. A key already
    // present is replaced: width 3 over push gives a 3-wide frame and leaves push at 4.
    auto with = [](QJsonObject o, const QJsonObject &more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            o.insert(it.key(), it.value());
        return o;
    };
    // The calls of a complete run at the base size. The "~live" line contains the size, so rows
    // with another size list their calls themselves.
    const QStringList fullRun{"Open Fake A", "Play 1", "SetCallback 1", "~live 1 0 4x2",
                              "Close 1", "Destroyed"};
    const QVariant fakeA(QStringLiteral("Fake A"));

    // Names its configuration file itself; the other rows use the name derived from the library
    // file.
    QTest::newRow("4x2 push frame")
        << QJsonArray{plugin("libfakecam.so", push, "fakecam.json")} << fakeA << out << 0
        << QByteArray() << true << QSize(4, 2) << "RGB24" << 0 << false << fullRun
        << QStringList() << 0;
    // Three pixels make a row of 9 bytes, which is no multiple of four, so row padding in the
    // written file would show up here.
    QTest::newRow("mode 1, gray frame shown as RGB")
        << QJsonArray{plugin("libfakecam.so",
                             with(push, {{"mode", 1}, {"type", "GRAY8"}, {"width", 3},
                                         {"height", 3}, {"seed", 4}}))}
        << fakeA << out << 0 << QByteArray() << true << QSize(3, 3) << "GRAY8" << 4 << false
        << QStringList{"Open Fake A", "~live 1 0 3x3", "Close 1"} << QStringList() << 0;
    QTest::newRow("16-bit gray through the display levels")
        << QJsonArray{plugin("libfakecam.so", with(push, {{"type", "GRAY16"}, {"seed", 1}}))}
        << fakeA << out << 0 << QByteArray() << true << QSize(4, 2) << "GRAY16" << 1 << false
        << fullRun << QStringList() << 0;
    // The whole file is compared, so nothing of the earlier text may remain before or after the
    // new 32 bytes.
    QTest::newRow("earlier file replaced")
        << QJsonArray{plugin("libfakecam.so", push)} << fakeA << out << 0
        << QByteArray("earlier content") << true << QSize(4, 2) << "RGB24" << 0 << false
        << fullRun << QStringList() << 0;
    // The camera runs its full sequence and a frame does arrive, so the run must fail without the
    // "no frame from" message and leave the old file as it was.
    QTest::newRow("no display buffer keeps the earlier file")
        << QJsonArray{plugin("libfakecam.so", with(push, {{"type", "RGBA32"}}))} << fakeA << out
        << 0 << QByteArray("earlier content") << false << QSize() << "" << 0 << false << fullRun
        << QStringList() << 0;
    // The short bound of 500 ms keeps the row quick. The camera must be closed and destroyed after
    // the wait has run out, too.
    QTest::newRow("camera never sends a frame")
        << QJsonArray{plugin("libfakecam.so", with(push, {{"frames", 0}}))} << fakeA << out << 500
        << QByteArray() << false << QSize() << "" << 0 << true
        << QStringList{"Open Fake A", "Play 1", "SetCallback 1", "Close 1", "Destroyed"}
        << QStringList{"~live 1 0 4x2"} << 0;
    QTest::newRow("null frame of a lost camera is ignored")
        << QJsonArray{plugin("libfakecam.so", with(push, {{"unplugAfter", 0}}))} << fakeA << out
        << 500 << QByteArray() << false << QSize() << "" << 0 << true
        << QStringList{"Open Fake A", "SetCallback 1", "~unplug 1", "Close 1", "Destroyed"}
        << QStringList() << 0;
    // With mode 0 the frame has to be asked for: the trigger call must come before the live line.
    QTest::newRow("pull camera gives its frame")
        << QJsonArray{plugin("libfakecam.so", with(push, {{"mode", 0}}))} << fakeA << out << 0
        << QByteArray() << true << QSize(4, 2) << "RGB24" << 0 << false
        << QStringList{"Open Fake A", "Play 1", "GetTriggerMode 1", "Trigger 1", "~live 1 0 4x2",
                       "Close 1", "Destroyed"}
        << QStringList() << 0;
    QTest::newRow("pull camera without frames ends at the bound")
        << QJsonArray{plugin("libfakecam.so", with(push, {{"mode", 0}, {"frames", 0}}))} << fakeA
        << out << 500 << QByteArray() << false << QSize() << "" << 0 << true
        << QStringList{"Open Fake A", "Trigger 1", "Close 1", "Destroyed"}
        << QStringList{"~live 1 0 4x2"} << 0;
    // The wanted "Open " is an open call with an empty name. The camera refuses it, so the run
    // ends at once instead of waiting for a frame, and timesOut is false.
    QTest::newRow("no last camera, own names only")
        << QJsonArray{plugin("libfakecam.so", push)} << QVariant() << out << 0 << QByteArray()
        << false << QSize() << "" << 0 << false << QStringList{"GetName", "Open "}
        << QStringList{"Play 1", "Close 1"} << 0;
    QTest::newRow("empty last camera, any name accepted")
        << QJsonArray{plugin("libfakecam.so", with(push, {{"acceptAnyName", true}}))}
        << QVariant(QString()) << out << 0 << QByteArray() << true << QSize(4, 2) << "RGB24" << 0
        << false << QStringList{"Open ", "Play 2", "~live 2 0 4x2", "Close 2", "Destroyed"}
        << QStringList() << 0;
    QTest::newRow("another camera's name")
        << QJsonArray{plugin("libfakecam.so", push)} << QVariant("Fake Z") << out << 0
        << QByteArray() << false << QSize() << "" << 0 << false << QStringList{"Open Fake Z"}
        << QStringList{"Play 1", "Close 1"} << 0;
    // With a device count of zero neither an open call nor a question for the name may follow.
    QTest::newRow("plug-in without devices is not asked")
        << QJsonArray{plugin("libfakecam.so", with(push, {{"devices", QJsonArray()}}))} << fakeA
        << out << 0 << QByteArray() << false << QSize() << "" << 0 << false
        << QStringList{"ValidDeviceCount"} << QStringList{"Open Fake A", "GetName"} << 0;
    // The camera still goes through its full run; the missing path shows in the exit code and the
    // error text.
    QTest::newRow("no output path")
        << QJsonArray{plugin("libfakecam.so", push)} << fakeA << QStringList{"-tempname"} << 0
        << QByteArray() << false << QSize() << "" << 0 << false << fullRun << QStringList() << 0;
    QTest::newRow("output folder missing")
        << QJsonArray{plugin("libfakecam.so", push)} << fakeA
        << QStringList{"-tempname", "nowhere/out.raw"} << 0 << QByteArray() << false << QSize()
        << "" << 0 << false << fullRun << QStringList() << 0;
    // Both open the camera; the later family in name order writes last.
    QTest::newRow("last family in key order decides")
        << QJsonArray{plugin("libbeta.so",
                             with(push, {{"family", "Beta"}, {"width", 2}, {"seed", 2}})),
                      plugin("libalpha.so", with(push, {{"family", "Alpha"}, {"seed", 1}}))}
        << fakeA << out << 0 << QByteArray() << true << QSize(2, 2) << "RGB24" << 2 << false
        << QStringList{"Open Fake A", "~live 1 0 4x2", "Close 1", "Destroyed", "Open Fake A",
                       "~live 1 0 2x2", "Close 1", "Destroyed"}
        << QStringList() << 0;
    // Three families that never send: the bound holds for the whole run, not
    // per family (which took three times the bound).
    QTest::newRow("one bound for three families")
        << QJsonArray{plugin("liba.so", with(push, {{"family", "A"}, {"frames", 0}})),
                      plugin("libb.so", with(push, {{"family", "B"}, {"frames", 0}})),
                      plugin("libc.so", with(push, {{"family", "C"}, {"frames", 0}}))}
        << fakeA << out << 3000 << QByteArray() << false << QSize() << "" << 0 << true
        << QStringList{"Open Fake A", "Close 1", "Destroyed"} << QStringList() << 6000;
    // "a_cam" sorts before "B_cam" only when case is ignored; the later file
    // replaces the earlier one of the same family.
    QTest::newRow("same family, later file ignoring case wins")
        << QJsonArray{plugin("a_cam.so", with(push, {{"family", "Same"}, {"seed", 1}})),
                      plugin("B_cam.so",
                             with(push, {{"family", "Same"}, {"width", 2}, {"seed", 3}}))}
        << fakeA << out << 0 << QByteArray() << true << QSize(2, 2) << "RGB24" << 3 << false
        << QStringList{"Open Fake A", "~live 1 0 2x2", "Close 1", "Destroyed"}
        << QStringList{"~live 1 0 4x2"} << 0;
}

void TestSnapshotMode::snapshot()
{
    QFETCH(QJsonArray, plugins);
    QFETCH(QVariant, lastName);
    QFETCH(QStringList, args);
    QFETCH(int, timeoutMs);
    QFETCH(QByteArray, existing);
    QFETCH(bool, writes);
    QFETCH(QSize, size);
    QFETCH(QString, type);
    QFETCH(int, seed);
    QFETCH(bool, timesOut);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, forbidden);
    QFETCH(int, withinMs);

    // A new folder for each row keeps the output, the plug-ins and fakecam.log of one row out of
    // the next. It is removed when the row ends, also after a failed check.
    QTemporaryDir app(QDir::current().filePath(QStringLiteral("app-XXXXXX")));
    QVERIFY(app.isValid());
    QVERIFY(TvTest::copyProgramTo(app.path()));
    const QString pluginDir = app.filePath(QStringLiteral("Plugins"));
    for (const QJsonValue &value : plugins) {
        const QJsonObject p = value.toObject();
        const QString file = p.value("file").toString();
        // The same fake library is copied under each file name of the row, and the configuration
        // beside it makes each copy a different family.
        QVERIFY(!TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), pluginDir, file).isEmpty());
        // The default is the library's name with another ending: "B_cam.so" reads "B_cam.json".
        const QString configName =
            p.value("configName").toString(QFileInfo(file).completeBaseName() + ".json");
        QVERIFY(TvTest::writeJsonFile(pluginDir + '/' + configName, p.value("config").toObject()));
    }
    // Files that are no plug-ins are passed over.
    QVERIFY(TvTest::writeTextFile(pluginDir + "/0junk.so", QByteArray("not a library")));
    QVERIFY(TvTest::writeSettings({{"camera/last_camere_name", lastName}}));

    // Stays empty when the arguments carry no path, as in the "no output path" row.
    const QString output = args.size() > 1 ? app.filePath(args.at(1)) : QString();
    if (!existing.isNull())
        QVERIFY(TvTest::writeTextFile(output, existing));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display at all: the mode must not need one.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Without a bound of its own the row removes the variable, since a value inherited from the
    // caller's environment would change the program's bound.
    if (timeoutMs > 0)
        env.insert(QStringLiteral("TV_SNAPSHOT_TIMEOUT_MS"), QString::number(timeoutMs));
    else
        env.remove(QStringLiteral("TV_SNAPSHOT_TIMEOUT_MS"));

    QProcess program;
    program.setProcessEnvironment(env);
    QElapsedTimer run;
    run.start();
    program.setWorkingDirectory(app.path());
    program.start(app.filePath(QStringLiteral("Tessaview")), args);
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // The second wait collects the killed process before QFAIL leaves the function and destroys
    // the QProcess.
    if (!program.waitForFinished(kProcessBoundMs)) {
        program.kill();
        program.waitForFinished();
        QFAIL("Tessaview did not end");
    }
    const qint64 runMs = run.elapsed();
    // Reading empties the buffer, so the bytes are kept for all the checks below.
    const QByteArray stderrBytes = program.readAllStandardError();
    TvTest::failOnConnectWarnings(stderrBytes);
    const QString errors = QString::fromLocal8Bit(stderrBytes);
    // Comes before the exit code check, because the code means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // Nothing written is a failure, with a line that says why.
    QVERIFY2(program.exitCode() == (writes ? 0 : 1), qPrintable(errors));
    if (!writes) {
        static const QRegularExpression why(QStringLiteral(
            "snapshot: .*(nothing written|no frame from|cannot write|not written|failed)"));
        QVERIFY2(errors.contains(why), qPrintable(errors));
    }
    if (withinMs > 0) {
        // One bound for the run: the program stops before it asks the next
        // family (a bound per family would ask them all, each its full bound).
        // The run's length measures the loaded machine as much as the bound.
        QVERIFY2(errors.contains(QStringLiteral("bound ended before")), qPrintable(QString::number(runMs) + errors));
    }
    // Compared in both directions: a row that fails for another reason must not report a missing
    // frame.
    QCOMPARE(errors.contains(QStringLiteral("no frame from")), timesOut);
    QVERIFY2(errors.contains(QStringLiteral("load plugin ")) || plugins.isEmpty(),
             qPrintable(errors));

    // The log lies beside the plug-ins and is shared by them, so with two families both call
    // sequences are found in one file.
    QFile log(pluginDir + QStringLiteral("/fakecam.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
    QString missing;
    QVERIFY2(containsInOrder(lines, calls, &missing),
             qPrintable(QStringLiteral("missing '%1' in:\n%2").arg(missing, lines.join('\n'))));
    for (const QString &line : forbidden)
        QVERIFY2(!lines.contains(line), qPrintable(line));

    // Nothing but the output, or nothing at all, is left beside the program
    // (no temporary file of the write).
    QStringList expectedFiles{"Tessaview"};
    // The output name is expected after a write and also when an earlier file had to survive a
    // failed one.
    if (writes || !existing.isNull())
        expectedFiles.append(QFileInfo(output).fileName());
    // Lists plain files of the top folder, so the Plugins folder does not count. The libraries
    // copied with the program are taken out next, and any name still left over is a stray file.
    QStringList files = QDir(app.path()).entryList(QDir::Files);
    files.removeAll(QStringLiteral("libOrvikAlgorithmDllLite.so"));
    files.removeAll(QStringLiteral("Setting.ini")); // orvikcamera's shipped defaults, copied with the program
    for (const QString &f : QDir(TvTest::binDir()).entryList({"*.so", "*.so.*"}, QDir::Files))
        files.removeAll(f);
    expectedFiles.sort();
    files.sort();
    QCOMPARE(files, expectedFiles);

    if (!writes) {
        if (!existing.isNull()) {
            QFile kept(output);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), existing);
        }
        return;
    }

    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Checked before the header is read: a failed comparison returns, so the two reads below stay
    // inside the buffer. For 4x2 the size is 8 + 4 * 2 * 3 = 32.
    QCOMPARE(bytes.size(), 8 + size.width() * size.height() * 3);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData()), size.width());
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 4), size.height());
    Frame frame;
    frame.size = size;
    frame.type = type;
    frame.seed = seed;
    QCOMPARE(bytes, snapshotFile(frame));
    // The first row in the file is the frame's bottom row.
    const int rowBytes = size.width() * 3;
    // Checks the row order without the loop in snapshotFile(), so an error in that helper cannot
    // hide a picture written top row first.
    QCOMPARE(bytes.mid(8, rowBytes), displayRows(frame).right(rowBytes));

    // An independent reader of the header.
    if (m_od.isEmpty())
        QSKIP("od not found");
    QProcess od;
    // Prints the first 8 bytes as two signed 4-byte decimals without offsets. od uses the host's
    // byte order, so the values match on a little-endian machine; simplified() turns its padded
    // columns into "4 2".
    od.start(m_od, {"-A", "n", "-t", "d4", "-N", "8", output});
    QVERIFY(od.waitForFinished(kProcessBoundMs));
    QCOMPARE(QString::fromLatin1(od.readAllStandardOutput()).simplified(),
             QStringLiteral("%1 %2").arg(size.width()).arg(size.height()));
}

TV_TEST_MAIN(TestSnapshotMode)
#include "tst_snapshotmode.moc"
