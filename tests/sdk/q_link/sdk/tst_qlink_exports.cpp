// libq_link.so end to end: its exported names, every export from a C
// program over q_link.h, the Lua module from the stock interpreter, and
// logins and requests through qlink-cli against wlpp-fakecam on 127.0.0.1.

#include "peerprocess.h"
#include "qlinktestsupport.h"
#include "testkit.h"

#include "regkey.h"
#include "wintext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using QlinkTest::readLog;
using QlinkTest::Run;
using QlinkTest::runProgram;

Run cli(const QStringList &arguments)
{
    return runProgram(QStringLiteral(TV_QLINK_CLI), arguments);
}

// The texts the camera received, decoded.
QList<QJsonObject> receivedTexts(const QString &logPath)
{
    // The camera's log holds each text as a JSON string, so it is parsed a second time here. A
    // text that is not a JSON object still adds an empty object.
    QList<QJsonObject> texts;
    for (const QJsonObject &line : readLog(logPath))
        if (line.contains("text"))
            texts.append(QJsonDocument::fromJson(line.value("text").toString().toUtf8()).object());
    return texts;
}

QStringList events(const QString &logPath)
{
    // Events keep the order of the log. login() relies on that when it looks for the close right
    // after the accept, at index 1.
    QStringList out;
    for (const QJsonObject &line : readLog(logPath))
        if (line.contains("event"))
            out.append(line.value("event").toString());
    return out;
}

// A camera process with a log folder of its own, so a test reads only what its own camera saw.
// Members are destroyed in reverse order, so the peer goes before the folder its log lies in.
struct Camera {
    QTemporaryDir dir;
    TvTest::PeerProcess peer;
    QString log() const { return dir.filePath("camera.log"); }
    bool start(const QStringList &knobs)
    {
        QString why;
        const bool started =
            peer.start(QStringLiteral(TV_WLPP_FAKECAM), QStringList{"--log", log()} + knobs, &why);
        if (!started)
            qWarning() << why;
        return started;
    }
    QString port() const { return QString::number(peer.port()); }
};

// "status=S id=N ms=T" lines of qlink-cli.
struct LoginLine {
    // The -1 defaults are what value(0) gives for an empty list, so a run that printed no login
    // line cannot pass for status 0 or 2.
    int status = -1;
    int id = -1;
    long ms = -1;
};

QList<LoginLine> loginLines(const QString &out)
{
    // Multiline mode lets ^ and $ match at each line of the output. Only the status may be
    // negative; lines of another form are skipped, so callers compare the number of lines found.
    static const QRegularExpression pattern(QStringLiteral("^status=(-?\\d+) id=(\\d+) ms=(\\d+)$"),
                                            QRegularExpression::MultilineOption);
    QList<LoginLine> lines;
    for (auto it = pattern.globalMatch(out); it.hasNext();) {
        const auto match = it.next();
        lines.append({match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toLong()});
    }
    return lines;
}

} // namespace

// Tests that need a camera start their own, and each qlink-cli run is a new process, which is why
// the first accepted login is expected to get id 1000 every time.
class TstQlinkExports : public QObject
{
    Q_OBJECT

private slots:
    void exportsExactlyTheLinksNames();
    void everyExportFromC();
    void luaModuleFromTheStockInterpreter();
    void login_data();
    void login();
    void sessionValueFromTheRegistry();
    void nothingListening();
    void sessions_data();
    void sessions();
};

void TstQlinkExports::exportsExactlyTheLinksNames()
{
    // The comparison below is for equality, so a name exported by accident fails the test just as
    // a missing one does.
    const QStringList names = QlinkTest::exportedNames(QStringLiteral(TV_QLINK_LIBRARY), QStringLiteral("Q_LINK_1"));
    QStringList wanted{"luaopen_q_link"};
    for (const char *name : {"init", "quit", "login", "logout", "request", "free", "discover_open", "discover_close",
                             "discover_run", "discover_get_devs", "discover_request", "md_add_listener",
                             "md_remove_listener", "md_clear", "md_get", "md_buf_add", "md_buf_sub", "dec_open",
                             "dec_close", "dec_bind", "dec_unbind", "dec_get_md_data", "dec_free_md_data"})
        wanted.append(QStringLiteral("q_link_") + name);
    // Lists compare position by position, so the wanted names are sorted to match the order of the
    // names read.
    wanted.sort();
    // 23 names with the q_link_ prefix plus luaopen_q_link. A new export needs both the list and
    // this number changed.
    QCOMPARE(wanted.size(), 24);
    QCOMPARE(names, wanted);
}

void TstQlinkExports::everyExportFromC()
{
    Camera camera;
    QFile answers(camera.dir.filePath("answers.json"));
    QVERIFY(answers.open(QIODevice::WriteOnly));
    // The answers are keyed by command, and the camera reads them from this file, so it is written
    // and closed before the camera starts.
    answers.write(R"({"hello": {"cmd": "hello", "result": 0}, "alpha": {"cmd": "alpha"}, "beta": {"cmd": "beta"},
                     "logout": {"cmd": "logout"}, "open_stream": {"cmd": "open_stream", "code": 0}})");
    answers.close();
    // A small JPEG-like still: only its first bytes are looked at.
    QFile still(camera.dir.filePath("still.jpg"));
    QVERIFY(still.open(QIODevice::WriteOnly));
    still.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(5000, 'j') + QByteArray("\xFF\xD9", 2));
    still.close();
    QVERIFY(camera.start({"--answers", answers.fileName(), "--answer-delay", "200", "--still", still.fileName()}));
    const Run run = runProgram(QStringLiteral(TV_QLINK_EXPORTS_CHECK), {camera.port(), still.fileName()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // Exit code 0 alone would also cover a program that ended early; the "done" line shows that it
    // reached its end.
    QVERIFY2(run.out.contains(QRegularExpression("^done \\d+$", QRegularExpression::MultilineOption)),
             qPrintable(run.out));
    // Both logins carried the default session value and credentials.
    int logins = 0;
    for (const QJsonObject &text : receivedTexts(camera.log())) {
        // The log also holds the other commands the program sent; only the login texts carry the
        // credentials checked here.
        if (text.value("cmd").toString() != QLatin1String("login"))
            continue;
        ++logins;
        QCOMPARE(text.value("llssid").toString(), QStringLiteral("807391"));
        QCOMPARE(text.value("llauth").toString(), QStringLiteral("807391"));
        QCOMPARE(text.value("login").toObject().value("username").toString(), QStringLiteral("vesko"));
    }
    // Without this count the loop above would pass on a log with no login in it.
    QCOMPARE(logins, 2);
}

void TstQlinkExports::luaModuleFromTheStockInterpreter()
{
    // The module is loaded by an interpreter from the system, so the test is skipped where there
    // is none.
    if (QStandardPaths::findExecutable(QStringLiteral("lua5.3")).isEmpty())
        QSKIP("lua5.3 is not installed");
    Camera camera;
    QVERIFY(camera.start({}));
    // Prints one tab-separated line per step, which the checks below read by position. arg[1] is
    // the library and arg[2] the camera's port. discover_run goes through pcall because it is
    // expected to raise, which would otherwise end the script before the save, logout and quit
    // steps.
    const QString script = QStringLiteral(
        "local q = assert(package.loadlib(arg[1], 'luaopen_q_link'))()\n"
        "local names = {}\n"
        "for k in pairs(q) do names[#names + 1] = k end\n"
        "table.sort(names)\n"
        "print('functions', #names)\n"
        "print('init', q.init(), q.init('again'))\n"
        "local status, id = q.login('{\"ip\":\"127.0.0.1\",\"port\":' .. arg[2] .. "
        "',\"login\":{\"username\":\"vesko\",\"passwd\":\"807391\"}}')\n"
        "print('login', status, id)\n"
        "print('hello', q.request(id, '{\"cmd\":\"hello\"}'))\n"
        "print('upgrade', q.request(0, '{\"cmd\":\"upgrade\"}'))\n"
        "print('devs', q.discover_get_devs())\n"
        "print('run', pcall(q.discover_run, 1))\n"
        "print('save', q.save(id, 0, 0, 0, os.tmpname()))\n"
        "print('logout', q.logout(id))\n"
        "q.quit()\n"
        "print('after', q.login('{}'))\n");
    QFile file(camera.dir.filePath("module.lua"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    file.close();
    const Run run = QlinkTest::runWithEnvironment(QStringLiteral("lua5.3"),
                                                  {file.fileName(), QStringLiteral(TV_QLINK_LIBRARY), camera.port()},
                                                  QlinkTest::stockLuaEnvironment(QString(), QString(), QString(), false));
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // Counts the entries of the module's table, so a function added to the module changes this
    // line.
    QCOMPARE(lines.value(0), QStringLiteral("functions\t12"));
    // The first init gives 0; the second, made while the link is already up, gives 1.
    QCOMPARE(lines.value(1), QStringLiteral("init\t0\t1"));
    QCOMPARE(lines.value(2), QStringLiteral("login\t0\t1000"));
    QVERIFY2(lines.value(3).startsWith(QStringLiteral("hello\t0\t{")), qPrintable(lines.value(3)));
    // Everything after the second tab is the answer. It is compared as an object because the order
    // of its members is not fixed.
    QCOMPARE(QJsonDocument::fromJson(lines.value(3).section('\t', 2).toUtf8()).object(),
             (QJsonObject{{"cmd", "hello"}, {"result", 0}}));
    // No login returned id 0, and the request gives status 1 with an empty object instead of a Lua
    // error.
    QCOMPARE(lines.value(4), QStringLiteral("upgrade\t1\t{}"));
    QCOMPARE(lines.value(5), QStringLiteral("devs\t{}"));
    // Only the failure is checked, since the error's wording follows on the same line.
    QVERIFY2(lines.value(6).startsWith(QStringLiteral("run\tfalse\t")), qPrintable(lines.value(6)));
    // This camera was given no still and no stream was opened, so there is nothing to save.
    QCOMPARE(lines.value(7), QStringLiteral("save\tfalse"));
    QCOMPARE(lines.value(8), QStringLiteral("logout\t0"));
    // After quit, a login must come back with status 1 and id 0.
    QCOMPARE(lines.value(9), QStringLiteral("after\t1\t0"));
}

void TstQlinkExports::login_data()
{
    QTest::addColumn<QStringList>("knobs");
    QTest::addColumn<QStringList>("credentials");
    QTest::addColumn<QString>("port"); // empty: the camera's
    // One status per login attempt; the length of the list is also the number of logins qlink-cli
    // is asked to make.
    QTest::addColumn<QList<int>>("statuses");
    // Whether the camera must log that the link closed the connection.
    QTest::addColumn<bool>("closed");
    // Whether the camera must see a connection at all.
    QTest::addColumn<bool>("dialled");

    const QStringList good{"vesko", "807391"};
    QTest::newRow("accepted twice, ids count up") << QStringList{} << good << QString() << QList<int>{0, 0} << false
                                                   << true;
    // The camera's own code comes through unchanged as the login status.
    QTest::newRow("refused with the camera's code") << QStringList{"--refuse-login", "4101"} << good << QString()
                                                    << QList<int>{4101} << true << true;
    QTest::newRow("wrong password") << QStringList{} << QStringList{"vesko", "123"} << QString() << QList<int>{4099}
                                    << true << true;
    // login() replaces @nologin with the path of an answers file, because the folder for it exists
    // only once the test's Camera does.
    QTest::newRow("answer without login") << QStringList{"--answers", "@nologin"} << good << QString()
                                          << QList<int>{1} << true << true;
    // The port is rejected before any connection is made: status 1, and no accept in the camera's
    // log.
    QTest::newRow("port as a text") << QStringList{} << good << QStringLiteral("x80") << QList<int>{1} << false
                                    << false;
    // Unanswered: the link logs the session out (the camera sees it during
    // the second login's wait), so a late answer leaves none behind.
    QTest::newRow("unanswered login is logged out") << QStringList{"--ignore-login"} << good << QString()
                                                    << QList<int>{2, 2} << false << true;
}

void TstQlinkExports::login()
{
    QFETCH(QStringList, knobs);
    QFETCH(QStringList, credentials);
    QFETCH(QString, port);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, closed);
    QFETCH(bool, dialled);

    Camera camera;
    const int answersAt = knobs.indexOf(QStringLiteral("@nologin"));
    if (answersAt >= 0) {
        // A login answer that neither authorises nor gives a code.
        QFile answers(camera.dir.filePath("answers.json"));
        QVERIFY(answers.open(QIODevice::WriteOnly));
        answers.write("{\"login\": {\"cmd\": \"login\", \"result\": \"ok\"}}");
        answers.close();
        // The path has to replace the marker before the camera starts, as the knobs become its
        // command line.
        knobs[answersAt] = answers.fileName();
    }
    QVERIFY(camera.start(knobs));
    // Lingering after a refusal, so the link's own close reaches the camera.
    const Run run = cli({"login", "127.0.0.1", port.isEmpty() ? camera.port() : port, credentials.at(0),
                         credentials.at(1), QString::number(statuses.size()), closed ? "3000" : "0"});
    // qlink-cli ends with 0 even when a login is refused; the outcome is in the lines it prints.
    QCOMPARE(run.exitCode, 0);
    const QList<LoginLine> lines = loginLines(run.out);
    QCOMPARE(lines.size(), statuses.size());
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines.at(i).status, statuses.at(i));
        // Accepted logins count up from 1000, so statuses {0, 0} must give ids 1000 and 1001. A
        // login that fails for whatever reason has id 0.
        QCOMPARE(lines.at(i).id, statuses.at(i) == 0 ? 1000 + i : 0);
    }
    // The camera may still be reading the close when qlink-cli has ended.
    if (closed)
        QTRY_VERIFY_WITH_TIMEOUT(events(camera.log()).value(1) == QLatin1String("closed by peer"), 10000);
    camera.peer.closeInput();
    const QStringList seen = events(camera.log());
    // Checked in both directions: the row with the bad port fails if the camera did see a
    // connection.
    QCOMPARE(seen.contains(QStringLiteral("accept")), dialled);
    // A session that was not authorised is never told to log out; an open one is.
    QStringList commands;
    for (const QJsonObject &text : receivedTexts(camera.log()))
        commands.append(text.value("cmd").toString());
    // Statuses 0 and 2 must lead to a logout, and 1, 4099 and 4101 must not. An unanswered login
    // counts as open because the camera may still accept it after the wait.
    QCOMPARE(commands.contains(QStringLiteral("logout")), statuses.contains(0) || statuses.contains(2));
}

void TstQlinkExports::sessionValueFromTheRegistry()
{
    auto key = RegKey::create(RegRoot::CurrentUser, "Software\\OrvikOptical\\q_link");
    QVERIFY(key);
    // The value is written before qlink-cli starts, so the link finds it in the registry when it
    // logs in.
    QVERIFY(key->set("session", RegValue::fromString(Win::toUtf16("246810"))));
    Camera camera;
    // The camera is given the same session value as the registry.
    QVERIFY(camera.start({"--session", "246810"}));
    const Run run = cli({"login", "127.0.0.1", camera.port(), "vesko", "807391"});
    // Removed before the checks on the run, because a failing check returns from the test at once
    // and would leave the value behind for later logins.
    QVERIFY(key->remove("session"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(loginLines(run.out).value(0).status, 0);
    camera.peer.closeInput();
    const QList<QJsonObject> texts = receivedTexts(camera.log());
    QVERIFY(!texts.isEmpty());
    // Every text the link sent has to carry the value, not only the login.
    for (const QJsonObject &text : texts) {
        QCOMPARE(text.value("llssid").toString(), QStringLiteral("246810"));
        QCOMPARE(text.value("llauth").toString(), QStringLiteral("246810"));
    }
}

void TstQlinkExports::nothingListening()
{
    // A port that was free a moment ago: nothing listens on it.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(probe >= 0);
    // The port stays 0, so bind picks a free one and getsockname reads back which it was. listen
    // is never called, so once the socket is closed a connection to that port finds no listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    ::close(probe);
    const QString port = QString::number(ntohs(address.sin_port));
    const Run run = cli({"login", "127.0.0.1", port, "vesko", "807391"});
    QCOMPARE(run.exitCode, 0);
    const LoginLine line = loginLines(run.out).value(0);
    // A camera that cannot be reached gives the same status 2 as one that does not answer, and
    // only after the full wait.
    QCOMPARE(line.status, 2);
    QCOMPARE(line.id, 0);
    // The wait is 6000 ms of the command thread's clock, which trails the
    // tick count by up to one of its passes (longer on a loaded machine); the
    // upper bound only rules out a second wait.
    QVERIFY2(line.ms >= 5000 && line.ms < 12000, qPrintable(run.out));
}

void TstQlinkExports::sessions_data()
{
    QTest::addColumn<QStringList>("knobs");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("answers");

    const QString hello = QStringLiteral("{\"cmd\":\"hello\"}");
    const QString helloAnswer = QStringLiteral("status=0 text={\"cmd\":\"hello\",\"result\":0}");
    // Asks for the state of session 1000, the id of the login each row makes first. It is sent
    // last, to show whether the session outlived the requests before it.
    const QString status = QStringLiteral("0:{\"cmd\":\"status_connect\",\"status_connect\":[\"1000\"]}");
    // "doing" is the state expected while the session is up; "none" below is the state once it is
    // gone.
    const QString doing = QStringLiteral("status=0 text={\"cmd\":\"status_connect\",\"status_connect\":{\"code\":0,\"1000\":\"doing\"}}");
    const QString none = QStringLiteral("status=0 text={\"cmd\":\"status_connect\",\"status_connect\":{\"code\":0,\"1000\":\"none\"}}");
    QTest::newRow("two requests in order") << QStringList{} << QStringList{hello, hello, status}
                                           << QStringList{helloAnswer, helloAnswer, doing};
    // The camera's extra message must neither be taken for the answer to hello nor end the
    // session.
    QTest::newRow("unsolicited message dropped") << QStringList{"--unsolicited", "{\"cmd\":\"noise\"}"}
                                                 << QStringList{hello, status} << QStringList{helloAnswer, doing};
    // The request caught by the close gets status 2 and no text, and the session is then no longer
    // known.
    QTest::newRow("camera closed") << QStringList{"--close-after", "1"} << QStringList{hello, status}
                                   << QStringList{"status=2 text=(none)", none};
    // Has the same outcome as a closed connection: one unreadable body ends the session, not just
    // the request.
    QTest::newRow("body not JSON fails the session") << QStringList{"--non-json"} << QStringList{hello, status}
                                                     << QStringList{"status=2 text=(none)", none};
    // The answer is a JSON string rather than an object, and the caller gets its content without
    // the quotes.
    QTest::newRow("JSON text answers with its content")
        << QStringList{"--answers", "@text"} << QStringList{hello} << QStringList{"status=0 text=plain words"};
}

void TstQlinkExports::sessions()
{
    QFETCH(QStringList, knobs);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, answers);
    Camera camera;
    const int answersAt = knobs.indexOf(QStringLiteral("@text"));
    if (answersAt >= 0) {
        QFile file(camera.dir.filePath("answers.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Once the C++ escapes are resolved, the value still has quotes inside it, so it is a
        // complete JSON text by itself.
        file.write("{\"hello\": \"\\\"plain words\\\"\"}");
        file.close();
        knobs[answersAt] = file.fileName();
    }
    QVERIFY(camera.start(knobs));
    // The requests follow the login arguments and go out in order over that one session.
    const Run run = cli(QStringList{"request", "127.0.0.1", camera.port(), "vesko", "807391"} + requests);
    QCOMPARE(run.exitCode, 0);
    QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // The first line reports the login. It is checked and removed, so that the remaining lines
    // pair up with the answers by index.
    QVERIFY2(lines.value(0).startsWith(QStringLiteral("status=0 id=1000")), qPrintable(run.out + run.err));
    lines.removeFirst();
    // The counts are compared first, as the loop indexes both lists with the same i.
    QCOMPARE(lines.size(), answers.size());
    for (int i = 0; i < lines.size(); ++i) {
        // JSON answers compare as objects (the scripts' encoder keeps no member order).
        const QString prefix = QStringLiteral("status=0 text={");
        // Both lines must hold an object to be parsed. Otherwise they are compared as they stand,
        // so a line such as "status=2 text=(none)" appears in full when it differs.
        if (answers.at(i).startsWith(prefix) && lines.at(i).startsWith(prefix)) {
            const auto json = [](const QString &line) {
                // The text starts after the second = sign: "status=0 text={...}" splits into
                // "status", "0 text" and the JSON. The section runs to the end of the line, so a
                // later = stays in it.
                return QJsonDocument::fromJson(line.section('=', 2).toUtf8()).object();
            };
            QCOMPARE(json(lines.at(i)), json(answers.at(i)));
        } else {
            QCOMPARE(lines.at(i), answers.at(i));
        }
    }
}

TV_TEST_MAIN(TstQlinkExports)
#include "tst_qlink_exports.moc"
