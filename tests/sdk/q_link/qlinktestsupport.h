#pragma once

// Helpers of the link's tests: running a program to its end, and the fake
// camera's JSON-lines log.

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QList>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <signal.h>

namespace QlinkTest {

struct Run {
    int exitCode = -1; // -1: killed after the bound, or crashed
    QString out;
    QString err;
};

inline Run runWithEnvironment(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                              int timeoutMs = 180000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline Run runProgram(const QString &program, const QStringList &arguments, int timeoutMs = 120000)
{
    return runWithEnvironment(program, arguments, QProcessEnvironment::systemEnvironment(), timeoutMs);
}

// The names a shared library exports (nm -D --defined-only), versions and
// the version node left out, sorted; empty when nm fails or a line is odd.
inline QStringList exportedNames(const QString &library, const QString &versionNode)
{
    const Run nm = runProgram(QStringLiteral("nm"), {"-D", "--defined-only", library});
    QStringList names;
    if (nm.exitCode != 0)
        return names;
    for (const QString &line : nm.out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        if (fields.size() != 3)
            return {};
        names.append(fields.at(2).section('@', 0, 0));
    }
    names.removeAll(versionNode);
    names.sort();
    return names;
}

inline QList<QJsonObject> readLog(const QString &path)
{
    QFile file(path);
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    return lines;
}

// Starts tshark writing a pcap capture of lo with the capture filter; true
// once it says it captures (then waits 300 ms, as packets are kept from
// there on). Otherwise *why holds what it said and nothing runs.
inline bool startCapture(QProcess &capture, const QString &tshark, const QString &filter, const QString &pcap,
                         QString *why)
{
    capture.setProcessChannelMode(QProcess::MergedChannels);
    capture.start(tshark, {"-F", "pcap", "-i", "lo", "-f", filter, "-w", pcap});
    capture.waitForStarted(10000);
    QByteArray said;
    const QDeadlineTimer deadline(20000);
    while (capture.state() == QProcess::Running && !deadline.hasExpired() && !said.contains("Capturing on")) {
        capture.waitForReadyRead(100);
        said += capture.readAll();
    }
    if (capture.state() != QProcess::Running || !said.contains("Capturing on")) {
        if (capture.state() != QProcess::NotRunning && capture.processId() > 0)
            ::kill(pid_t(capture.processId()), SIGKILL);
        capture.waitForFinished(10000);
        *why = QString::fromLocal8Bit(said + capture.readAll()).trimmed();
        return false;
    }
    QThread::msleep(300);
    return true;
}

// Ends the capture (SIGTERM, so it writes its last packets); true when it ended.
inline bool stopCapture(QProcess &capture)
{
    QThread::msleep(500); // lets the last packets reach it
    ::kill(pid_t(capture.processId()), SIGTERM);
    return capture.waitForFinished(20000);
}

} // namespace QlinkTest

namespace QlinkTest {

// The environment of the stock lua5.3 running this build's Lua modules:
// LUA_CPATH with <build>/bin and <build>/tests/bin, LUA_PATH with luaDir;
// under the sanitizers their run-times are preloaded into the interpreter.
// Without checkLeaks the leak check is off: for runs that unload a library
// holding memory for the process's life before the check (Mesa's software
// renderer, libq_link.so's context state), which no suppression can match.
inline QProcessEnvironment stockLuaEnvironment(const QString &binDir, const QString &testBinDir, const QString &luaDir,
                                               bool checkLeaks = true)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUA_CPATH"), binDir + QStringLiteral("/lib?.so;") + testBinDir + QStringLiteral("/lib?.so;;"));
    env.insert(QStringLiteral("LUA_PATH"), luaDir + QStringLiteral("/?.lua;;"));
#ifdef TV_SANITIZER_PRELOAD
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TV_SANITIZER_PRELOAD));
    // Slow unwinds in malloc deadlock inside llvmpipe's JIT (the unwinder's lock).
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS"))
                                                   + QStringLiteral(":verify_asan_link_order=0:fast_unwind_on_malloc=1")
                                                   + (checkLeaks ? QString() : QStringLiteral(":detect_leaks=0")));
#else
    Q_UNUSED(checkLeaks)
#endif
    return env;
}

} // namespace QlinkTest

namespace QlinkTest {

// An Xvfb of the test's own (1920x1080x24) on a display number the server
// picks itself; ended by its pid when the object goes.
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // False with *why when Xvfb is missing (*missing set) or did not start.
    bool start(QString *why, bool *missing)
    {
        *missing = false;
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            *missing = true;
            *why = QStringLiteral("Xvfb (xvfb) is not installed");
            return false;
        }
        // -displayfd 1: the server prints the number of the free display it took.
        m_process.start(xvfb, {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && waited.elapsed() < 30000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            number += m_process.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            *why = QStringLiteral("Xvfb did not start: ") + QString::fromUtf8(m_process.readAllStandardError());
            return false;
        }
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

} // namespace QlinkTest
