// Firmware upgrade end to end: qlink-cli's "upgrade" and "status_upgrade"
// requests through libq_link.so against wlpp-fakecam's upgrade receiver on
// 127.0.0.1 (which writes the file and logs the block sizes and sha256).

#include "peerprocess.h"
#include "qlinktestsupport.h"
#include "testkit.h"

#include "regkey.h"
#include "wintext.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using QlinkTest::readLog;
using QlinkTest::Run;
using QlinkTest::runProgram;

// Each test makes its own camera, whose log and received file lie in its own temporary folder, so
// no test reads another's events. Members are destroyed in reverse order: the peer goes before the
// folder it writes to.
struct Camera {
    QTemporaryDir dir;
    TvTest::PeerProcess peer;
    QString log() const { return dir.filePath("camera.log"); }
    QString received() const { return dir.filePath("received.bin"); }
    // The knobs go after the two fixed options, so a test can add behaviour but the log and the
    // received file are set up in every case. The reason for a failed start goes out as a warning,
    // because the caller's QVERIFY sees only the bool.
    bool start(const QStringList &knobs = QStringList())
    {
        QString why;
        const bool started = peer.start(QStringLiteral(TV_WLPP_FAKECAM),
                                        QStringList{"--log", log(), "--upgrade-file", received()} + knobs, &why);
        if (!started)
            qWarning() << why;
        return started;
    }
    QString port() const { return QString::number(peer.port()); }
    // The log is read anew on each call, so the result is what had been written by then. The tests
    // call closeInput() on the peer before they ask for events or commands.
    QList<QJsonObject> events(const QString &name) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &line : readLog(log()))
            if (line.value("event").toString() == name)
                out.append(line);
        return out;
    }
    // The commands of the texts the camera received.
    QStringList commands() const
    {
        QStringList out;
        // A logged text is JSON held inside a JSON string, so it is parsed a second time here. A
        // text that is not a JSON object still adds an empty string to the list, which keeps one
        // entry per logged text.
        for (const QJsonObject &line : readLog(log()))
            if (line.contains("text"))
                out.append(QJsonDocument::fromJson(line.value("text").toString().toUtf8()).object().value("cmd").toString());
        return out;
    }
};

// Returns the path of a new file of exactly this many bytes, or an empty path if it cannot be
// opened. The QFile is closed as the function returns, so buffered bytes are on disk before a
// caller hands the path to the program.
QString firmware(const QTemporaryDir &dir, qint64 size)
{
    const QString path = dir.filePath(QStringLiteral("fw-%1.bin").arg(size));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray bytes(int(size), '\0');
    // The size is the seed: the same size gives the same bytes in every run, so a failure can be
    // repeated.
    QRandomGenerator generator{quint32(size)};
    for (char &byte : bytes)
        byte = char(generator.generate());
    file.write(bytes);
    return path;
}

// Lowercase hex, the form in which the camera's logged sha256 is compared. A file that cannot be
// opened gives an empty result, not the hash of no bytes.
QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                          : QByteArray();
}

// Every upload in this file goes through here, to give runProgram a limit of its own;
// statusBeforeAnyUpload calls it without one. The limit has to outlast the slowest row of
// endings(), which waits for the 60 s bound on the scaled clock.
Run upgrade(const QStringList &arguments)
{
    return runProgram(QStringLiteral(TV_QLINK_CLI), arguments, 180000);
}

// Finds the first line that begins with the step's name, such as "upgrade status=0" or "again
// status=1". With no such line the result is -100, which matches none of the statuses expected
// here, so missing output fails the comparison. The step goes into the pattern unescaped and must
// stay plain text.
int firstStatus(const QString &out, const QString &step)
{
    const QRegularExpression pattern(QStringLiteral("^%1 status=(-?\\d+)").arg(step), QRegularExpression::MultilineOption);
    const auto match = pattern.match(out);
    return match.hasMatch() ? match.captured(1).toInt() : -100;
}

// The progress lines, as "P status".
QStringList progress(const QString &out)
{
    // Both ends are anchored to a line, so only a complete progress line counts: "progress=29
    // status=doing" becomes "29 doing".
    static const QRegularExpression pattern(QStringLiteral("^progress=(\\d+) status=(\\w+)$"),
                                            QRegularExpression::MultilineOption);
    QStringList lines;
    // Matches come in output order, so last() on the result is the final state the program
    // printed.
    for (auto it = pattern.globalMatch(out); it.hasNext();) {
        const auto match = it.next();
        lines.append(match.captured(1) + " " + match.captured(2));
    }
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data supplies the rows for the
// slot of the same name. The usual upload test starts a Camera, runs the program to its end,
// closes the camera's input and then compares the program's output with the camera's log.
class TestQlinkUpgrade : public QObject
{
    Q_OBJECT

private slots:
    // No camera is started: the answer has to come without an upload. Both numbers are read with a
    // default of -1, so a missing key fails instead of passing as the expected 0.
    void statusBeforeAnyUpload()
    {
        const Run run = runProgram(QStringLiteral(TV_QLINK_CLI), {"upgrade-status"});
        QCOMPARE(run.exitCode, 0);
        // Everything after the first "text=" is taken, so the JSON stays whole even if it contains
        // "text=" itself.
        const QJsonObject answer =
            QJsonDocument::fromJson(run.out.section("text=", 1).trimmed().toUtf8()).object();
        QCOMPARE(answer.value("cmd").toString(), QStringLiteral("status_upgrade"));
        const QJsonObject status = answer.value("status_upgrade").toObject();
        QCOMPARE(status.value("code").toInt(-1), 0);
        QCOMPARE(status.value("percentage").toInt(-1), 0);
        QCOMPARE(status.value("status").toString(), QStringLiteral("done"));
    }

    void wholeFile()
    {
        Camera camera;
        QVERIFY(camera.start());
        QTemporaryDir dir;
        // 100000 bytes make three full blocks of 32768 (98304 in all) and a last one of 1696, so
        // both a full and a short block are covered.
        const QString path = firmware(dir, 100000);
        // With --twice the output also has an "again" line, the result of the second start, which
        // is checked separately below.
        const Run run = upgrade({"upgrade", "--twice", "127.0.0.1", camera.port(), path});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(firstStatus(run.out, "upgrade"), 0);
        // A second start while one runs is refused; the first goes on.
        QCOMPARE(firstStatus(run.out, "again"), 1);
        // Progress only grows, through the block steps, to 100 and "done".
        const QStringList seen = progress(run.out);
        // The middle steps equal the bytes sent times 90 over the size, rounded down: 32768 gives
        // 29, 65536 gives 58, 98304 gives 88 and the whole 100000 gives 90. A change of the file
        // size or the block size changes this list.
        const QStringList steps{"0 doing", "29 doing", "58 doing", "88 doing", "90 doing", "100 doing", "100 done"};
        int at = 0;
        for (const QString &line : seen) {
            // The search begins after the previous match, so steps may be missing from the output
            // but none may repeat or go back. After "0 doing" and "58 doing" the search starts at
            // index 3, and a late "29 doing" is not found.
            const int found = steps.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(seen.join(", ")));
            at = found + 1;
        }
        // The loop also accepts a list that stops early, so the end state needs its own check.
        QCOMPARE(seen.last(), QStringLiteral("100 done"));
        camera.peer.closeInput();
        QStringList sizes;
        for (const QJsonObject &block : camera.events("upgrade block"))
            sizes.append(QString::number(block.value("size").toInt()));
        QCOMPARE(sizes.join(' '), QStringLiteral("32768 32768 32768 1696"));
        const QList<QJsonObject> files = camera.events("upgrade file");
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().value("sha256").toString().toLatin1(), sha256Of(path));
        // Four packs are 100000 / 32768 rounded up; all_bits is compared with the size in bytes.
        QCOMPARE(files.first().value("all_packs").toInt(), 4);
        QCOMPARE(files.first().value("all_bits").toInt(), 100000);
        QCOMPARE(sha256Of(camera.received()), sha256Of(path));
        // The start carries the SDK's login and session value.
        const QStringList commands = camera.commands();
        // A count of one shows that the refused second start never reached the camera.
        // "upgrade_packs" is only checked for presence, as it may be sent more than once.
        QCOMPARE(commands.count("upgrade"), 1);
        QVERIFY(commands.contains("upgrade_packs"));
        QCOMPARE(commands.count("upgrade_ok"), 1);
        QVERIFY2(!run.err.contains("807391") && !run.out.contains("807391"), qPrintable(run.err));
    }

    // The login and session value are the SDK's settings; the password
    // reaches the camera and no output of the program.
    void loginFromTheSettings()
    {
        auto key = RegKey::create(RegRoot::CurrentUser, "Software\\OrvikOptical\\q_link");
        QVERIFY(key);
        QVERIFY(key->set("session", RegValue::fromString(Win::toUtf16("13579"))));
        QVERIFY(key->set("upgrade_user", RegValue::fromString(Win::toUtf16("tess"))));
        QVERIFY(key->set("upgrade_passwd", RegValue::fromString(Win::toUtf16("pw-Secret-42"))));
        Camera camera;
        // The camera is given the same three values as the settings, so code 0 in its "upgrade"
        // event below ties the login it received to what was stored.
        QVERIFY(camera.start({"--session", "13579", "--user", "tess", "--passwd", "pw-Secret-42"}));
        QTemporaryDir dir;
        const Run run = upgrade({"upgrade", "127.0.0.1", camera.port(), firmware(dir, 1000)});
        // The values are removed before the run's results are checked: a failing QCOMPARE leaves
        // the function at once, and the settings would then stay behind for later tests.
        QVERIFY(key->remove("session"));
        QVERIFY(key->remove("upgrade_user"));
        QVERIFY(key->remove("upgrade_passwd"));
        QCOMPARE(firstStatus(run.out, "upgrade"), 0);
        QCOMPARE(progress(run.out).last(), QStringLiteral("100 done"));
        QVERIFY(!run.out.contains("pw-Secret-42") && !run.err.contains("pw-Secret-42"));
        camera.peer.closeInput();
        // value(0) gives an empty object when no such event was logged, and the default of -1 then
        // fails the comparison instead of reading past the end of the list.
        QCOMPARE(camera.events("upgrade").value(0).value("code").toInt(-1), 0);
    }

    // Starts that fail answer 1 and leave nothing running.
    void refusedStarts_data()
    {
        // The request is a file size in bytes or one of the words "missing", "folder" and
        // "closed-port". "dialled" says whether the camera's log must hold an "upgrade" command,
        // which separates starts refused locally from those the camera turned down.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("knobs");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dialled");
        // The size limits are inclusive at both ends: 512 and 33554432 (32 x 1024 x 1024) are
        // accepted, and one byte less or more is refused without contacting the camera.
        QTest::newRow("511 bytes") << "511" << QStringList() << 1 << false;
        QTest::newRow("512 bytes") << "512" << QStringList() << 0 << true;
        QTest::newRow("33554432 bytes") << "33554432" << QStringList() << 0 << true;
        QTest::newRow("33554433 bytes") << "33554433" << QStringList() << 1 << false;
        QTest::newRow("no file") << "missing" << QStringList() << 1 << false;
        QTest::newRow("a folder") << "folder" << QStringList() << 1 << false;
        QTest::newRow("camera refuses") << "1000" << QStringList{"--refuse-upgrade", "5"} << 1 << true;
        QTest::newRow("wrong login") << "1000" << QStringList{"--passwd", "other"} << 1 << true;
        QTest::newRow("nothing listening") << "closed-port" << QStringList() << 1 << false;
        // Answers from the camera's table instead of its receiver.
        QTest::newRow("answer not JSON") << "1000" << QStringList{"@answers", "{\"upgrade\": \"not json {\"}"} << 1 << true;
        QTest::newRow("answer without cmd") << "1000"
                                            << QStringList{"@answers", "{\"upgrade\": {\"upgrade\": {\"code\": 0}}}"} << 1
                                            << true;
    }

    void refusedStarts()
    {
        QFETCH(QString, request);
        QFETCH(QStringList, knobs);
        QFETCH(int, status);
        QFETCH(bool, dialled);
        Camera camera;
        QStringList arguments = knobs;
        // "@answers" is a marker of this test and not an option of the camera. The JSON after it
        // is written to a file, and the camera gets --answers with that file's name. value(0) is
        // an empty string for rows without knobs.
        if (knobs.value(0) == QLatin1String("@answers")) {
            QFile answers(camera.dir.filePath("answers.json"));
            QVERIFY(answers.open(QIODevice::WriteOnly));
            answers.write(knobs.at(1).toUtf8());
            // Closing flushes the table to disk before the camera is started with it.
            answers.close();
            arguments = QStringList{"--answers", answers.fileName()};
        }
        // The camera also runs for the rows that must not dial; its log is what proves that no
        // "upgrade" command arrived.
        QVERIFY(camera.start(arguments));
        QTemporaryDir dir;
        QString path;
        QString port = camera.port();
        if (request == QLatin1String("missing")) {
            path = dir.filePath("missing.bin");
        } else if (request == QLatin1String("folder")) {
            path = dir.path();
        } else if (request == QLatin1String("closed-port")) {
            path = firmware(dir, 1000);
            // The camera keeps listening on its own port while the program is sent to port 1, so
            // the start fails and the camera's log stays without a command.
            port = QStringLiteral("1");
        } else {
            path = firmware(dir, request.toLongLong());
        }
        const Run run = upgrade({"upgrade", "127.0.0.1", port, path});
        QCOMPARE(firstStatus(run.out, "upgrade"), status);
        // A refused start also has to end in "done". The percentage is cut off, so "0 done" and
        // "100 done" both pass here.
        QCOMPARE(progress(run.out).last().section(' ', 1), QStringLiteral("done"));
        camera.peer.closeInput();
        QCOMPARE(camera.commands().contains("upgrade"), dialled);
        // An accepted file must arrive unchanged; after a refusal not one block may have been
        // sent, even where the camera was dialled.
        if (status == 0)
            QCOMPARE(sha256Of(camera.received()), sha256Of(path));
        else
            QVERIFY(camera.events("upgrade block").isEmpty());
    }

    // Counts that never match: "upgrade_packs" every 100 ms (the clock runs
    // four times as fast) and never "upgrade_ok", until the bound of 60 s ends
    // the upload at 90. A withheld confirmation ends it at 100 after the
    // same bound; a camera closing mid-upload ends it at once.
    void endings_data()
    {
        QTest::addColumn<QStringList>("knobs");
        QTest::addColumn<QStringList>("last"); // any of these
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("wrong counts") << QStringList{"--wrong-counts"} << QStringList{"90 done"} << false;
        // "confirmed" means that the camera received "upgrade_ok", not that it replied. That is
        // why it is true in this row, where the reply is what is held back.
        QTest::newRow("confirmation withheld") << QStringList{"--withhold-ok"} << QStringList{"100 done"} << true;
        // Blocks already queued when the close arrives count as sent.
        QTest::newRow("camera closes after 2 blocks") << QStringList{"--close-after-blocks", "2"}
                                                      << QStringList{"58 done", "88 done", "90 done"} << false;
    }

    void endings()
    {
        QFETCH(QStringList, knobs);
        QFETCH(QStringList, last);
        QFETCH(bool, confirmed);
        Camera camera;
        QVERIFY(camera.start(knobs));
        QTemporaryDir dir;
        // At a scale of 0.25 the 60 s bound passes in about 15 s of real time.
        const Run run = upgrade({"--clock-scale", "0.25", "upgrade", "127.0.0.1", camera.port(), firmware(dir, 100000)});
        QCOMPARE(firstStatus(run.out, "upgrade"), 0);
        // The row lists every acceptable end. With two blocks taken, 58 is the share of 65536
        // bytes; 88 and 90 follow if the third or also the fourth block was already queued.
        QVERIFY2(last.contains(progress(run.out).last()), qPrintable(run.out));
        camera.peer.closeInput();
        const QStringList commands = camera.commands();
        QCOMPARE(commands.contains("upgrade_ok"), confirmed);
        if (knobs.contains("--wrong-counts")) {
            // 60 s of repeats every 100 ms: many, and about 600 at most.
            const int repeats = commands.count("upgrade_packs");
            // 60 s at one repeat per 100 ms gives 600, and 620 leaves a little room above it. The
            // low bound of 50 only has to show that the command really was repeated.
            QVERIFY2(repeats >= 50 && repeats <= 620, qPrintable(QString::number(repeats)));
        }
    }
};

TV_TEST_MAIN(TestQlinkUpgrade)
#include "tst_qlink_upgrade.moc"
