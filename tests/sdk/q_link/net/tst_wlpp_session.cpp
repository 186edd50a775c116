// The socket driver and net instance end to end: qlua-run (the C host over
// the library) against wlpp-fakecam on 127.0.0.1, each row with its own
// camera, ended by its pid. The Lua side's events and the camera's JSON-lines
// log are both checked.

#include "peerprocess.h"
#include "qlinktestsupport.h"
#include "testkit.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using QlinkTest::readLog;
using QlinkTest::Run;

// qlua-run with session.lua; "PORT,SUB,MODE" as its argument.
Run runSession(quint16 port, int sub, const QString &mode, const QStringList &options = {})
{
    return QlinkTest::runProgram(
        QStringLiteral(TV_QLUA_RUN),
        options + QStringList{"--root", QStringLiteral(TV_QLINK_TEST_DIR "/lua"), "--net", "--arg",
                              QStringLiteral("%1,%2,%3").arg(port).arg(sub).arg(mode), "session"});
}

QList<QJsonObject> framesOf(const QList<QJsonObject> &log)
{
    QList<QJsonObject> frames;
    for (const QJsonObject &line : log) {
        if (line.contains("header"))
            frames.append(line);
    }
    return frames;
}

const QString kConnected = QStringLiteral("connect\ttrue\n"
                                          "connect again\tfalse\n"
                                          "connect key 20 + (2 << 16)\tfalse\n"
                                          "event\t3584\t\t1\t20\t%1\n");
const QString kSent = QStringLiteral("send\ttrue\n");
const QString kAnswer = QStringLiteral("event\t0\t{\"cmd\":\"hello\",\"result\":0}\t1\t20\t%1\n");
const QString kClosed = QStringLiteral("event\t3\t\t1\t20\t%1\n");

QString eventLine(int code, const QString &text, int sub)
{
    return QStringLiteral("event\t%1\t%2\t1\t20\t%3\n").arg(code).arg(text).arg(sub);
}

} // namespace

class TestWlppSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // Every row: connect (3584 first, a used id 7, key 20 + (2 << 16) 256),
    // then {"cmd":"hello"} sent; the camera's knobs decide the rest.
    void session_data()
    {
        QTest::addColumn<QStringList>("knobs");
        QTest::addColumn<int>("sub");
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("media");

        const QStringList closeAfterHello{"--close-after", "1"};
        QTest::newRow("answer, camera closes") << closeAfterHello << 0 << kSent + kAnswer + kClosed << 0;
        QTest::newRow("silent camera closes") << (closeAfterHello + QStringList{"--silent"}) << 0 << kSent + kClosed
                                              << 0;
        for (const char *bad : {"version2", "kind4", "type14-length"}) {
            QTest::newRow(bad) << QStringList{"--bad-header", bad} << 0 << kSent + eventLine(6, "", 0) << 0;
        }
        QTest::newRow("kind1 on upgrade") << QStringList{"--bad-header", "kind1", "--sub", "1"} << 1
                                          << kSent + eventLine(6, "", 1) << 0;
        QTest::newRow("kind1 on media dropped")
            << (closeAfterHello + QStringList{"--bad-header", "kind1", "--text-size", "20"}) << 0
            << kSent + eventLine(0, "{\"pad\":\"xxxxxxxxxx\"}", 0) + kAnswer + kClosed << 0;
        QTest::newRow("keep-alive consumed")
            << (closeAfterHello + QStringList{"--keepalive"}) << 0 << kSent + kAnswer + kClosed << 0;
        QTest::newRow("text 4091") << (closeAfterHello + QStringList{"--text-size", "4091"}) << 0
                                   << kSent + eventLine(0, "(4091 bytes)", 0) + kAnswer + kClosed << 0;
        QTest::newRow("text 4092 byte by byte")
            << (closeAfterHello + QStringList{"--text-size", "4092", "--byte-by-byte"}) << 0
            << kSent + eventLine(0, "(4092 bytes)", 0) + kAnswer + kClosed << 0;
        QTest::newRow("text 2097148") << QStringList{"--text-size", "2097148"} << 0 << kSent + eventLine(5, "", 0) << 0;
        QTest::newRow("media x3") << (closeAfterHello + QStringList{"--media", "1000", "--count", "3"}) << 0
                                  << kSent + kAnswer + kClosed << 3;
        QTest::newRow("media byte by byte")
            << (closeAfterHello + QStringList{"--media", "200", "--sub-code", "66", "--byte-by-byte"}) << 0
            << kSent + kAnswer + kClosed << 1;
        QTest::newRow("media claiming 0x7FFFFFFF")
            << (closeAfterHello + QStringList{"--media", "100", "--data-length", "2147483647"}) << 0
            << kSent + kAnswer + kClosed << 1;
        QTest::newRow("upgrade block") << (closeAfterHello + QStringList{"--media", "500", "--sub", "1"}) << 1
                                       << kSent + kAnswer + kClosed << 1;
    }

    void session()
    {
        QFETCH(QStringList, knobs);
        QFETCH(int, sub);
        QFETCH(QString, events);
        QFETCH(int, media);

        const QString log = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".jsonl");
        TvTest::PeerProcess camera;
        QString why;
        QVERIFY2(camera.start(QStringLiteral(TV_WLPP_FAKECAM), knobs + QStringList{"--log", log}, &why),
                 qPrintable(why));
        const Run run = runSession(camera.port(), sub, "hello");
        QVERIFY(camera.closeInput());
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, kConnected.arg(sub) + QString(events).replace("%1", QString::number(sub)) + QStringLiteral("media\t%1\n").arg(media));
        QCOMPARE(run.exitCode, 0);

        // The camera saw one connection and {"cmd":"hello"} as one text frame
        // with the connection's sub-protocol. A connection that failed first
        // may have stopped before sending it.
        const QList<QJsonObject> lines = readLog(log);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first().value("event").toString(), QStringLiteral("accept"));
        // The refused connects (a used id, an unknown protocol key) never dialled.
        int accepts = 0;
        for (const QJsonObject &line : lines)
            accepts += line.value("event").toString() == QLatin1String("accept") ? 1 : 0;
        QCOMPARE(accepts, 1);
        const QList<QJsonObject> frames = framesOf(lines);
        if (frames.isEmpty() && !events.endsWith(kClosed))
            return;
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first().value("header").toString(),
                 QStringLiteral("5f5afa010f0000020000%1").arg(sub == 1 ? "0100" : "0000"));
        QCOMPARE(frames.first().value("text").toString(), QStringLiteral("{\"cmd\":\"hello\"}"));
    }

    // A silent camera receives exactly one keep-alive frame, 10 to 11 s of
    // the camera's clock after the connection (the driver's sweep runs once
    // a second; the upper bound allows for a loaded machine).
    void keepAlive()
    {
        const QString log = m_dir.filePath("keepalive.jsonl");
        TvTest::PeerProcess camera;
        QString why;
        QVERIFY2(camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--silent", "--log", log}, &why), qPrintable(why));
        const Run run = runSession(camera.port(), 0, "idle:13000");
        QVERIFY(camera.closeInput());
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, kConnected.arg(0) + QStringLiteral("media\t0\n"));
        const QList<QJsonObject> frames = framesOf(readLog(log));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first().value("header").toString(), QStringLiteral("5f5afa010000000e00000000"));
        const double ms = frames.first().value("ms").toDouble();
        QVERIFY2(ms >= 9900 && ms < 12500, qPrintable(QString::number(ms)));
    }

    // A camera whose accept queue is full drops the SYN: the connect never
    // completes and the sweep fails it with 4 after more than 20000 ms of the
    // clock, run ten times faster; the bound comes from the time measured.
    void neverCompletes()
    {
        TvTest::PeerProcess camera;
        QString why;
        QVERIFY2(camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--full-backlog"}, &why), qPrintable(why));
        QElapsedTimer real;
        real.start();
        const Run run = runSession(camera.port(), 0, "wait", {"--clock-scale", "0.1"});
        const qint64 realMs = real.elapsed();
        QVERIFY(camera.closeInput());
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, kConnected.arg(0) + eventLine(4, "", 0) + QStringLiteral("media\t0\n"));
        QVERIFY2(realMs >= 2000, qPrintable(QString::number(realMs)));
    }

    // With 1100 spare descriptors open in qlua-run (inherited), its
    // connection lies above descriptor 1024 and still works.
    void manyDescriptors()
    {
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1200)
            QSKIP("the descriptor limit is below 1200");
        const rlimit saved = limit;
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 2048)
            limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= 2048 ? 2048 : limit.rlim_max;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        QList<int> spare;
        for (int i = 0; i < 1100; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY); // inherited: no close-on-exec
            if (fd < 0)
                break;
            spare.append(fd);
        }
        // Children inherit them: a shell started the same way counts its own.
        QProcess shell;
        shell.start("sh", {"-c", "ls /proc/$$/fd | wc -l"});
        shell.waitForFinished(30000);
        const bool enough = spare.size() == 1100 && spare.last() > 1024 &&
                            shell.readAllStandardOutput().trimmed().toInt() > 1100;

        TvTest::PeerProcess camera;
        QString why;
        const bool started =
            camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--close-after", "1", "--media", "64"}, &why);
        Run run;
        if (started)
            run = runSession(camera.port(), 0, "hello");
        for (int fd : spare)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        QVERIFY(enough);
        QVERIFY2(started, qPrintable(why));
        QVERIFY(camera.closeInput());
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, kConnected.arg(0) + kSent + kAnswer.arg(0) + kClosed.arg(0) + QStringLiteral("media\t1\n"));
    }

    // The camera refuses bad knobs with a clear message and no ready line.
    void badKnobs_data()
    {
        QTest::addColumn<QStringList>("knobs");
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "1"};
        QTest::newRow("port out of range") << QStringList{"--port", "70000"};
        QTest::newRow("bad header name") << QStringList{"--bad-header", "version3"};
        QTest::newRow("missing value") << QStringList{"--media"};
        QTest::newRow("answers not JSON") << QStringList{"--answers", QStringLiteral(TV_QLINK_TEST_DIR "/lua/net.lua")};
    }

    void badKnobs()
    {
        QFETCH(QStringList, knobs);
        TvTest::PeerProcess camera;
        QString why;
        QVERIFY(!camera.start(QStringLiteral(TV_WLPP_FAKECAM), knobs, &why));
        QVERIFY2(why.contains("wlpp-fakecam:"), qPrintable(why));
    }

private:
    QTemporaryDir m_dir;
};

TV_TEST_MAIN(TestWlppSession)
#include "tst_wlpp_session.moc"
