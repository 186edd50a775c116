#pragma once

// Helpers of the link's tests: running a program to its end, and the fake
// camera's JSON-lines log.

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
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

inline Run runProgram(const QString &program, const QStringList &arguments, int timeoutMs = 120000)
{
    QProcess process;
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
