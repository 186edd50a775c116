#pragma once

// A peer process of a test (a simulated camera, Aravis's tools), ended by
// its own pid when the test ends.

#include <QProcess>

#include <csignal>

struct Peer {
    QProcess process;
    ~Peer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};

// tshark capturing on lo with the filter into file. Returns what it printed
// on standard error, which holds "Capturing on" once it captures (bounded wait).
inline QByteArray startCapture(Peer &capture, const QString &filter, const QString &file)
{
    capture.process.start("tshark", {"-i", "lo", "-f", filter, "-w", file});
    QByteArray said;
    for (int i = 0; i < 200 && !said.contains("Capturing on"); ++i) {
        capture.process.waitForReadyRead(100);
        said += capture.process.readAllStandardError();
    }
    return said;
}

// SIGINT: the capture file is completed (SIGTERM may leave it empty).
inline bool stopCapture(Peer &capture)
{
    ::kill(pid_t(capture.process.processId()), SIGINT);
    return capture.process.waitForFinished(20000);
}
